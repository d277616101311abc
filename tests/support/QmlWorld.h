#pragma once

// The simulated machine of MachineWorld with the QML engine that the program builds over
// it: the same set-up code, every registration, offscreen with Qt Quick drawing in
// software. The main window is loaded only when a test asks for it.
#include "app/AccountsBringUp.h"
#include "app/QmlShell.h"
#include "core/About.h"
#include "core/ObjectRegistry.h"
#include "core/QmlEdge.h"
#include "core/Sys.h"
#include "MachineWorld.h"
#include "UsersDb.h"
#include "records/Users.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

class QmlWorld {
public:
    explicit QmlWorld(const QUrl &mainUrl = QmlShell::urlOf(QmlShell::mainWindowPath()))
    {
        // TOVRA_TEST_GL draws as a station does on X11 (OpenGL, a render thread a window),
        // for a stress by hand; the suite draws in software.
        if (!qEnvironmentVariableIsSet("TOVRA_TEST_GL"))
            qputenv("QT_QUICK_BACKEND", "software");
        machine = std::make_unique<MachineWorld>();
        if (!objectRegistry.sys)
            objectRegistry.sys = new QmlEdge<Sys>;
        if (!objectRegistry.about)
            objectRegistry.about = new QmlEdge<About>;
        // The accounts as the program opens them, on a users.db of this world's own: an
        // "admin" account, and the start-up user the configuration gives.
        if (!objectRegistry.users) {
            usersDb = std::make_unique<UsersDb>();
            AccountsBringUp::open(*machine->config, machine->dir.filePath(QStringLiteral("config.ini")));
        }
        shell = std::make_unique<QmlShell>(mainUrl);
        shell->registerAll(machine->initializer, machine->graph->daemon());
    }

    QQmlApplicationEngine &engine() const { return *shell->engine(); }

    // Loads the main window as the program does; its completion brings the machine up.
    QQuickWindow *loadMainWindow()
    {
        shell->load();
        const QList<QObject *> roots = engine().rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    }

    // build/screenshots/<test>-<window>.png
    static QString saveScreenshot(QQuickWindow *window, const QString &name)
    {
        const QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        const QString test = QFileInfo(QString::fromLocal8Bit(QTest::currentAppName())).fileName();
        const QString path = dir.filePath(QStringLiteral("%1-%2.png").arg(test, name));
        window->grabWindow().save(path);
        return path;
    }

    std::unique_ptr<UsersDb> usersDb;
    std::unique_ptr<MachineWorld> machine;
    std::unique_ptr<QmlShell> shell;
};
