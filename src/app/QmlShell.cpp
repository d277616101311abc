#include "QmlShell.h"

#include "app/CriticalBox.h"
#include "core/Ex.h"
#include "core/UnsafeVariables.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

constexpr const char *mainWindowVariable = UnsafeVariables::testMainWindow;

} // namespace

QString QmlShell::mainWindowPath()
{
    const QString test = qEnvironmentVariable(mainWindowVariable);
    return test.isEmpty() ? QString::fromLatin1(mainWindowFile) : test;
}

QUrl QmlShell::urlOf(const QString &path)
{
    if (path.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

bool QmlShell::checkMainWindow(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    CriticalBox::show(
        QStringLiteral("Fatal Error!"),
        QStringLiteral("Main (%1) is not found. If you are debugging it, you need to set working "
                       "directory to source root. Or you need to contact DRAVIK.")
            .arg(path));
    return false;
}

QmlShell::QmlShell(const QUrl &mainUrl, QObject *parent) : QObject(parent), m_mainUrl(mainUrl)
{
    // Without a screen there is no graphics device either: Qt Quick draws in software.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The module's directory file (its QML singletons) lies in the resources; this Qt does
    // not look there by itself.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A snapshot: variables changed later are not seen.
    QVariantMap environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    m_engine->rootContext()->setContextProperty(QStringLiteral("ENV"), environment);

    // Queued: both run once the event loop runs, after the load has returned.
    QObject *context = QCoreApplication::instance();
    connect(
        m_engine.get(), &QQmlApplicationEngine::objectCreated, context,
        [this](QObject *object, const QUrl &url) { onObjectCreated(object, url); }, Qt::QueuedConnection);
    connect(
        m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, context,
        [this](const QUrl &url) { onObjectCreationFailed(url); }, Qt::QueuedConnection);
}

QmlShell::~QmlShell() = default;

QString QmlShell::resourceList(const QString &separator)
{
    QString list;
    QDirIterator it(QStringLiteral(":"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        list += it.next() + separator;
    return list;
}

void QmlShell::onObjectCreated(QObject *object, const QUrl &url)
{
    if (object) {
        qCInfo(lcX) << "object" << object->objectName() << url;
        return;
    }
    // The engine reports a failed load twice, here without an object and once more as a
    // failed creation; the box and the end belong to the second.
    qCCritical(lcX) << "object" << url;
}

void QmlShell::onObjectCreationFailed(const QUrl &url)
{
    qCCritical(lcX).noquote()
        << QStringLiteral("creation failed %1 %2\n").arg(m_mainUrl.toString(), url.toString()) +
               resourceList(QStringLiteral("\n"));
    if (m_engine->hasError())
        qCCritical(lcX) << m_engine->catchError().errorType();
    CriticalBox::show(
        QStringLiteral("Error in creation."),
        QStringLiteral("Failed to load url (%1); %2").arg(m_mainUrl.toString(), url.toString()));
    QCoreApplication::exit(-1);
}

void QmlShell::load()
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    m_engine->load(m_mainUrl);
}
