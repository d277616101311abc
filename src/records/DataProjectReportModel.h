#pragma once

#include "records/ScopeReportModel.h"

#include <QtQml/qqmlregistration.h>

// The stored projects, newest update first; a name narrows it to that project's row.
class DataProjectReportModel : public ScopeReportModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    explicit DataProjectReportModel(QObject *parent = nullptr);

    QString name() const { return scopeName(); }
    void setName(const QString &name);

signals:
    void nameChanged();
};
