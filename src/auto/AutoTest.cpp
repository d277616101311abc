#include "AutoTest.h"
#include "RunStart.h"

#include "core/Ex.h"

AutoTest::AutoTest(QObject *parent)
    : Auto(ActiveObject::ACT_AUTOTEST, parent),
      m_engine(std::make_unique<AutoScript>(this, QStringLiteral("hi there.")))
{
    m_engine->installMachine();
    m_engine->install("test", this);
}

AutoTest::~AutoTest()
{
    {
        QMutexLocker lock(&m_scriptLock);
        m_script.clear();
    }
    m_engine.reset();
}

void AutoTest::setScript(const QString &script)
{
    // Handed over on the window's thread while a run may be taking its copy.
    QMutexLocker lock(&m_scriptLock);
    m_script = script;
}

QString AutoTest::script() const
{
    QMutexLocker lock(&m_scriptLock);
    return m_script;
}

std::optional<RunStart::Mode> AutoTest::startMode() const
{
    return RunStart::Mode::SelfTest;
}

void AutoTest::_start()
{
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);
    emit info(QStringLiteral("========================== Auto Test =========================="));
    emit info(QStringLiteral("\n"));
    const QString script = this->script();
    qCInfo(lcX).noquote() << "script:" << script;
    if (script.isEmpty())
        return;
    const AutoScript::Outcome outcome = m_engine->run(script);
    if (outcome.stopped) {
        emit info(QStringLiteral("Cancelled."));
        emit info(QStringLiteral("\n"));
        return;
    }
    if (!outcome.uncaught)
        return;
    // The window shows plain text.
    emit info(outcome.uncaught->report());
    emit info(QStringLiteral("\n"));
    qCCritical(lcX).noquote() << QStringLiteral("script:\n") + script;
}
