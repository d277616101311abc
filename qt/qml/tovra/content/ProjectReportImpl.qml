import QtQuick
import tovra

ScopeReport {
    scope: "projectReport"
    jobStyle: false
    lookUpProject: false
    confHeight: 120
    reportModel: DataProjectReportModel {}
}
