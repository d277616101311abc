#include "AutoScript.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/QmlEdge.h"
#include "core/VisionHub.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "head/Clamp.h"
#include "head/Door.h"
#include "head/Head.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQmlError>

AutoScript::AutoScript(QObject *owner, const QString &quitText)
    // A child of its mode, so that it moves with it to the mode's thread.
    : m_engine(new QQmlEngine(owner))
{
    QObject::connect(m_engine, &QQmlEngine::quit, m_engine,
                     [quitText] { qCWarning(lcX).noquote() << quitText; });
    QObject::connect(m_engine, &QQmlEngine::warnings, m_engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            qCWarning(lcX) << "warning" << warning;
    });
    // A halt or a stop cuts a running script short, also one that never calls into the
    // machine; the flag is atomic, so the requesting thread sets it directly. A request
    // made while no script runs is withdrawn by the next start.
    if (ActiveObject *active = objectRegistry.activeObject) {
        QQmlEngine *engine = m_engine;
        const auto interrupt = [engine, active] {
            if (active->isHalting() || active->isStopping())
                engine->setInterrupted(true);
        };
        QObject::connect(active, &ActiveObject::isHaltingChanged, m_engine, interrupt, Qt::DirectConnection);
        QObject::connect(active, &ActiveObject::isStoppingChanged, m_engine, interrupt, Qt::DirectConnection);
    }
}

AutoScript::~AutoScript()
{
    delete m_engine;
}

void AutoScript::install(const char *name, QObject *object)
{
    // The machine objects have no parent; the engine must never collect them.
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    m_engine->globalObject().setProperty(QLatin1String(name), object ? m_engine->newQObject(object)
                                                                     : QJSValue(QJSValue::NullValue));
}

void AutoScript::installMachine()
{
    install("activeObject", objectRegistry.activeObject);
    install("config", objectRegistry.config);
    install("head", objectRegistry.head);
    install("option", objectRegistry.option);
    install("vision", dynamic_cast<QObject *>(objectRegistry.imageVision));
    install("door", objectRegistry.door);
    for (int i = 0; i < 8; ++i)
        install(qPrintable(QStringLiteral("clamp%1").arg(i)), clampList.value(i));
    for (int i = 0; i < 8; ++i)
        install(qPrintable(QStringLiteral("p%1").arg(i)), deviceList.value(i));
    install("ray", objectRegistry.xray);
}

QString AutoScript::Uncaught::report() const
{
    return QStringLiteral("Uncaught exception at line") + QString::number(line) + QLatin1Char(':') + text;
}

AutoScript::Outcome AutoScript::run(const QString &script)
{
    const ActiveObject *active = objectRegistry.activeObject;
    const auto halting = [active] { return active && active->isHalting(); };
    const auto stopping = [active] { return active && active->isStopping(); };
    // The last run's interruption is over; a request that is still made stands.
    m_engine->setInterrupted(halting() || stopping());
    QJSValue result;
    {
        const ScriptEdge edge(m_engine);
        result = m_engine->evaluate(script, QString(), 1);
    }
    if (halting())
        EX_THROW(Exx::EX_USER_HALT,
                 QObject::tr("User Halting, aborted at (%01)").arg(QStringLiteral("script")));
    // Only the interruption says the script was cut short: one that ended by itself on
    // the stop request (or before it came) ends as it would have.
    if (stopping() && m_engine->isInterrupted()) {
        qCInfo(lcX) << "script stopped";
        return Outcome{true, std::nullopt};
    }
    if (!result.isError())
        return {};
    return Outcome{false, Uncaught{result.property(QStringLiteral("lineNumber")).toInt(), result.toString()}};
}
