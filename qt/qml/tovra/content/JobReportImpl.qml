import QtQuick
import tovra

ScopeReport {
    scope: "jobReport"
    jobStyle: true
    lookUpProject: true
    confHeight: 360
    reportModel: DataJobReportModel {}
}
