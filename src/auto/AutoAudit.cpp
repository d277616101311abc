/*
 * Runs the self-check on the mode's own thread and sends its report as HTML fragments through
 * info. A start is asked once more for a refusal, then the options are copied into m_run, and the
 * script or, when that is empty, the fixed sequence works from this copy. New values from the tool
 * window go into m_options under m_optionsLock, so a handover during a run counts from the next
 * run on. The fixed sequence looks for a stop request between its position checks.
 */
#include "AutoAudit.h"

#include "AutoAuditInternal.h"
#include "AutoAuditOption.h"
#include "RunStart.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"

#include <QThread>

using audit::format;
using audit::lineEnd;

namespace {
// Escaping comes before the pattern is filled, so a less-than sign in a cell's name shows as that
// character and opens no tag. Ready-made HTML passed in here would show as plain text.
QString wrap(const char *pattern, const QString &text)
{
    return QString::fromLatin1(pattern).arg(text.toHtmlEscaped());
}
} // namespace

AutoAudit::AutoAudit(QObject *parent)
    : Auto(ActiveObject::ACT_AUTOAUDIT, parent), m_options(std::make_unique<AutoAuditOption>()),
      m_script(std::make_unique<AutoScript>(this, QStringLiteral("quiting.")))
{
    m_script->installMachine();
    m_script->install("audit", this);
}

// Defined here because the header only forward-declares AutoAuditOption, and unique_ptr needs the
// complete type to delete it.
AutoAudit::~AutoAudit()
{
    m_options.reset();
    m_script.reset();
}

QString AutoAudit::htmlBold(const QString &text)
{
    return wrap("<b>%1</b>", text);
}

QString AutoAudit::htmlGood(const QString &text)
{
    return wrap("<span style='font-size:8pt; font-weight:600; color:#00aa00;'>%1</span>", text);
}

QString AutoAudit::htmlNg(const QString &text)
{
    return wrap(
        "<span style='font-size:8pt; font-weight:600; background-color: #ffff00; color:#aa0000;'>%1</span>",
        text);
}

QString AutoAudit::htmlUnderline(const QString &text)
{
    return wrap("<u>%1</u>", text);
}

void AutoAudit::setOption(AutoAuditOption *option)
{
    if (!option)
        return;
    // The window hands over on its thread while a run may be taking its copy.
    QMutexLocker lock(&m_optionsLock);
    // The setters clamp again and emit their change signals with the lock held. QMutex is not
    // recursive by default, so nothing connected to those signals may call settings() or
    // setOption() directly.
    m_options->setAllowedDiffX(option->allowedDiffX());
    m_options->setAllowedDiffY(option->allowedDiffY());
    m_options->setAllowedDiffNozzle(option->allowedDiffNozzle());
    m_options->setHeightingLowerZ(option->heightingLowerZ());
    m_options->setHeightingUpperZ(option->heightingUpperZ());
    m_options->setAllowedDiffZ(option->allowedDiffZ());
    m_options->setScript(option->script());
}

// The whole copy is made under one lock, so a run cannot mix old and new values of a single
// handover.
AutoAudit::Settings AutoAudit::settings() const
{
    QMutexLocker lock(&m_optionsLock);
    Settings copy;
    copy.script = m_options->script();
    copy.allowedDiffX = m_options->allowedDiffX();
    copy.allowedDiffY = m_options->allowedDiffY();
    copy.allowedDiffNozzle = m_options->allowedDiffNozzle();
    copy.heightingUpperZ = m_options->heightingUpperZ();
    copy.heightingLowerZ = m_options->heightingLowerZ();
    copy.allowedDiffZ = m_options->allowedDiffZ();
    return copy;
}

std::optional<RunStart::Mode> AutoAudit::startMode() const
{
    return RunStart::Mode::SelfCheck;
}

void AutoAudit::_start()
{
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);
    // Must come before either branch: the position checks and probes read their tolerances from
    // m_run, also when a script calls them.
    m_run = settings();
    reportOptions(m_run);
    if (m_run.script.isEmpty())
        runFixedSequence();
    else
        runScript(m_run.script);
}

void AutoAudit::reportOptions(const Settings &run)
{
    // allowedDiffZ is left out of the report.
    emit info(QStringLiteral("**** Options Begin ****") + lineEnd);
    emit info(format("Option - allowedDiffX: {}", run.allowedDiffX) + lineEnd);
    emit info(format("Option - allowedDiffY: {}", run.allowedDiffY) + lineEnd);
    emit info(format("Option - allowedDiffNozzle: {}", run.allowedDiffNozzle) + lineEnd);
    emit info(format("Option - heightingUpperZ: {}", run.heightingUpperZ) + lineEnd);
    emit info(format("Option - heightingLowerZ: {}", run.heightingLowerZ) + lineEnd);
    emit info(format("Option - script: {}", !run.script.isEmpty()) + lineEnd);
    emit info(QStringLiteral("**** Options End ****") + lineEnd);
    emit info(lineEnd);
}

// A stop is reported as a cancel and not as an error. An uncaught error goes to the report
// escaped, while the script text goes to the log.
void AutoAudit::runScript(const QString &script)
{
    const AutoScript::Outcome outcome = m_script->run(script);
    if (outcome.stopped) {
        emit info(QStringLiteral("Cancelled. <br/>"));
        return;
    }
    if (!outcome.uncaught)
        return;
    emit info(outcome.uncaught->report().toHtmlEscaped());
    emit info(QStringLiteral("<br />"));
    qCCritical(lcX).noquote() << QStringLiteral("script:\n") + script;
}

bool AutoAudit::isStopping() const
{
    const ActiveObject *active = objectRegistry.activeObject;
    return active && active->isStopping();
}

bool AutoAudit::stopTest()
{
    if (!isStopping())
        return false;
    emit info(QStringLiteral("Cancelled. <br/>"));
    return true;
}

void AutoAudit::pause()
{
    QThread::msleep(100);
}

void AutoAudit::runFixedSequence()
{
    // A missing unit becomes a null entry through value(); checkDeviceSocketOrdXY logs and skips
    // it.
    const auto units = [](std::initializer_list<int> indexes) {
        QList<Device *> list;
        for (const int i : indexes)
            list << deviceList.value(i);
        return list;
    };
    checkDeviceOrdZ();
    pause();
    if (stopTest())
        return;
    // Units 0 and 1, 2 and 3, ... stand side by side: sockets 0 and 1, and 2 and 3, of a
    // pair lie on one row.
    for (const int left : {0, 2, 4, 6}) {
        // With left at 2 this compares sockets 0 and 1 of units 2 and 3, then their sockets 2 and
        // 3. Each call picks its own reference, so rows are not measured against one another.
        for (const QList<int> &row : {QList<int>{0, 1}, QList<int>{2, 3}}) {
            checkDeviceSocketOrdY(units({left, left + 1}), row);
            pause();
            if (stopTest())
                return;
        }
    }
    // Units 0, 2, 4, 6 and 1, 3, 5, 7 form two columns: sockets 0 and 2, and 1 and 3, of
    // a column lie on one line.
    const QList<int> columns[4] = {{0, 2}, {1, 3}, {0, 2}, {1, 3}};
    for (int call = 0; call < 4; ++call) {
        // Calls 0 and 1 take the even units with sockets 0 and 2, then 1 and 3; calls 2 and 3 do
        // the same for the odd units.
        checkDeviceSocketOrdX(call < 2 ? units({0, 2, 4, 6}) : units({1, 3, 5, 7}), columns[call]);
        pause();
        if (call < 3 && stopTest())
            return;
    }
    validateAdapter();
    // Compares the nozzles on one cell first; the probes of autoHeighting then use the default
    // nozzle alone.
    heightingNozzles();
    autoHeighting();
}
