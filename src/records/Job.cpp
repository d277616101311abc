/*
 * Packs the window's values and the current project's name into one configuration and passes it to
 * newConfig inside XRAY_CATCH.
 */
#include "records/Job.h"

#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/Project.h"

Job::Job(QObject *parent) : Statistics(QStringLiteral("job9"), parent) {}

void Job::newConfUi(QString name, int qty, bool isTotal)
{
    // With no project registered the name is empty, but the "project" key is still written.
    const QString project = objectRegistry.project ? objectRegistry.project->name() : QString();
    XRAY_CATCH(newConfig({{QStringLiteral("name"), name},
                          {QStringLiteral("qty"), qty},
                          {QStringLiteral("is_total"), isTotal},
                          {QStringLiteral("project"), project}}));
}
