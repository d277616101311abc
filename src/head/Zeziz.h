#pragma once

#include "Ups.h"

#include <QList>
#include <QSslError>

// The same status poller, with a slot that logs TLS errors.
class Zeziz : public Ups {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit Zeziz(QObject *parent = nullptr) : Ups(parent) {}

public slots:
    void sslErrors(const QList<QSslError> &errors);
};
