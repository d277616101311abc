#pragma once

#include "records/ScopeReportModel.h"

#include <QtQml/qqmlregistration.h>

// Every stored session, newest update first.
class DataSessionReportModel : public ScopeReportModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DataSessionReportModel(QObject *parent = nullptr);
};
