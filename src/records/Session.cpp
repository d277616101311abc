#include "records/Session.h"

#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/Job.h"
#include "records/Project.h"

Session::Session(QObject *parent) : Statistics(QStringLiteral("session9"), parent) {}

void Session::sessionBegin()
{
    // Two runs started within one second share the name: the second resumes the row.
    const QJsonObject conf{
        {QStringLiteral("name"),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("project"), objectRegistry.project ? objectRegistry.project->name() : QString()},
        {QStringLiteral("job"), objectRegistry.job ? objectRegistry.job->name() : QString()}};
    XRAY_CATCH(applyOnOwnerThread(conf));
    Statistics::sessionBegin();
}
