#pragma once

#include "records/ScopeReportModel.h"

#include <QtQml/qqmlregistration.h>

// The stored jobs, newest update first; a name narrows it to that job's row.
class DataJobReportModel : public ScopeReportModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    explicit DataJobReportModel(QObject *parent = nullptr);

    QString name() const { return scopeName(); }
    void setName(const QString &name);

signals:
    void nameChanged();
};
