import QtQuick
import tovra

ScopeReport {
    scope: "sessionReport"
    jobStyle: false
    lookUpProject: true
    confHeight: 360
    reportModel: DataSessionReportModel {}
}
