#pragma once

// The operator's view of the simulated machine: the main window that the program loads,
// over QmlWorld, with the operator's hands. Controls are found by objectName in every
// window of the process (popups and secondary windows included), the buttons of Qt's own
// dialogs by their text; clicks and typing go through QTest to the control's window.
#include "QmlWorld.h"
#include "RemoteWorld.h"
#include "remote/Daemon.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <functional>

class UiWorld : public QmlWorld {
public:
    UiWorld() { window = loadMainWindow(); }
    // beforeLoad sees the world made, before the main window is loaded.
    explicit UiWorld(const std::function<void(UiWorld &)> &beforeLoad)
    {
        beforeLoad(*this);
        window = loadMainWindow();
    }

    // The object with this objectName in any window of the process, or none.
    QObject *find(const QString &name) const
    {
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick)
                continue;
            if (quick->objectName() == name)
                return quick;
            if (QObject *found = quick->findChild<QObject *>(name))
                return found;
            if (QObject *found = quick->contentItem()->findChild<QObject *>(name))
                return found;
        }
        for (QObject *root : engine().rootObjects())
            if (QObject *found = root->findChild<QObject *>(name))
                return found;
        // Items made by delegates and the contents of open popups hang only in the visual
        // tree of their window.
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick)
                continue;
            if (QQuickItem *found = findItem(quick->contentItem(), name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &name) const { return qobject_cast<QQuickItem *>(find(name)); }

    // What a named object shows; empty, false and false when there is none.
    QString text(const QString &name) const
    {
        QObject *object = find(name);
        return object ? object->property("text").toString() : QString();
    }
    bool visible(const QString &name) const
    {
        QObject *object = find(name);
        return object && object->property("visible").toBool();
    }
    bool enabled(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isEnabled();
    }

    // A visible button whose text is this (the dialogs Qt draws have no names of ours).
    QQuickItem *buttonWithText(const QString &text) const
    {
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick || !quick->isVisible())
                continue;
            QList<QQuickItem *> items = quick->contentItem()->findChildren<QQuickItem *>();
            collectItems(quick->contentItem(), items);
            for (QQuickItem *item : std::as_const(items))
                if (item->isVisible() && item->property("text").toString() == text &&
                    item->metaObject()->indexOfSignal("clicked()") >= 0)
                    return item;
        }
        return nullptr;
    }

    // A visible button with this text among the items below parent; without a parent, in
    // any window.
    QQuickItem *entryWithText(QQuickItem *parent, const QString &text) const
    {
        if (!parent)
            return buttonWithText(text);
        QList<QQuickItem *> items;
        collectItems(parent, items);
        for (QQuickItem *item : std::as_const(items))
            if (item->isVisible() && item->property("text").toString() == text &&
                item->metaObject()->indexOfSignal("clicked()") >= 0)
                return item;
        return nullptr;
    }

    // Opens the menu bar's menu (its button's name) and clicks one of its items.
    bool clickMenu(const QString &menu, const QString &entry) const
    {
        QQuickItem *title = item(menu);
        if (!click(title))
            return false;
        QQuickItem *target = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                target = item(entry);
                return target && target->isVisible() && target->width() > 0;
            },
            5000);
        if (!shown)
            return false;
        // The hand goes from the title to the menu, which drops down in a window of its
        // own: the bar's window hears that the pointer left the title, as a real pointer
        // tells it (a title hovered as its menu closes takes the next click for one closing
        // the menu).
        if (target->window() != title->window())
            QTest::mouseMove(static_cast<QWindow *>(title->window()),
                             title->mapToScene(QPointF(title->width() / 2, title->height() * 3)).toPoint());
        return click(target);
    }

    // The visible item with this name once there is one (content that is built when its
    // window shows, delegates), or none after the limit.
    QQuickItem *shown(const QString &name, int limitMs = 10000) const
    {
        QQuickItem *found = nullptr;
        // The answer is the item itself, checked once more after the wait.
        (void)QTest::qWaitFor(
            [&] {
                found = item(name);
                return found && found->isVisible() && found->window() && found->window()->isVisible();
            },
            limitMs);
        return found && found->isVisible() ? found : nullptr;
    }

    // Opens the combo box and clicks its entry with this text (in its own list: a page may
    // show a button with the same text).
    bool choose(const QString &combo, const QString &entry) const
    {
        QQuickItem *box = item(combo);
        if (!click(box))
            return false;
        QObject *popup = box->property("popup").value<QObject *>();
        QQuickItem *list = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = entryWithText(list, entry)) && target->width() > 0; },
                             5000))
            return false;
        return click(target);
    }

    // Escape (the platform's Cancel key) to a window, made the active one first as the
    // operator's click would.
    static void escape(QQuickWindow *window)
    {
        // Offscreen windows may never get the keyboard; the key goes to the window either way.
        (void)focus(window);
        QTest::keyClick(window, Qt::Key_Escape);
    }

    // Makes the window the one with the keyboard, as the operator's click would; false
    // when it did not get it. Not merely active: the platform counts the main window and
    // its transients as active whenever one of them has the keyboard.
    static bool focus(QQuickWindow *window)
    {
        // A window the machine opened refuses the keyboard until the operator's press
        // into it (on X11), which lifts this first.
        window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        window->requestActivate();
        return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window; }, 5000);
    }

    // Serves events until the condition holds or the limit passes.
    static bool waitFor(const std::function<bool()> &condition, int limitMs = 10000)
    {
        return QTest::qWaitFor(condition, limitMs);
    }

    // Serves events until no pool thread works any more. A click's handler starts the
    // machine's work on the pool before it returns: once the pool is idle, that work has
    // ended, with whatever it commanded.
    static bool poolIdle(int limitMs = 20000)
    {
        return waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, limitMs);
    }

    // A request to the machine's own remote interface.
    HttpAnswer http(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        if (!httpPort) {
            Daemon *daemon = machine->graph->daemon();
            QMetaObject::invokeMethod(
                daemon, [this, daemon] { httpPort = daemon->serverPort(); }, Qt::BlockingQueuedConnection);
        }
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(path)));
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply =
            method == "GET" ? client.get(request) : client.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(20000);
        HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    // A left click in the middle of the item, on its own window.
    static bool click(QQuickItem *item)
    {
        if (!item || !item->window() || !item->isVisible() || !item->isEnabled())
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(static_cast<QWindow *>(item->window()), Qt::LeftButton, Qt::NoModifier,
                          centre.toPoint());
        return true;
    }
    bool click(const QString &name) const { return click(qobject_cast<QQuickItem *>(find(name))); }

    // Focuses the item and types the text into it.
    static void type(QQuickItem *item, const QString &text)
    {
        item->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(static_cast<QWindow *>(item->window()), c.toLatin1());
    }

    // Whether every folder list in the popup has shown its listing. A file dialog's list
    // gives the keyboard to its first entry once the listing arrives, from another thread:
    // a name being typed by then loses its keys to the list.
    static bool folderListed(QQuickItem *popup)
    {
        for (QQuickItem *view : popup->findChildren<QQuickItem *>()) {
            if (!view->inherits("QQuickItemView"))
                continue;
            const QObject *model = view->property("model").value<QObject *>();
            const QVariant status = model ? model->property("status") : QVariant();
            if (!status.isValid())
                continue;
            // 1 is Ready: listed, as opposed to not yet asked or still loading.
            if (status.toInt() != 1 ||
                (view->property("count").toInt() > 0 && !view->property("currentItem").value<QQuickItem *>()))
                return false;
        }
        return true;
    }

    // Replaces what a text field holds, as the operator does: into the field, all of it
    // selected, the text typed. A field in a popup waits for the popup to have opened, since
    // an opening popup takes the keyboard for itself. False when the field did not keep the
    // keyboard or did not select all it held, so that a stray key never passes for the text.
    static bool retype(QQuickItem *field, const QString &text)
    {
        if (!field || !field->window())
            return false;
        for (QQuickItem *up = field; up; up = up->parentItem()) {
            QObject *popup = up->parent();
            if (!up->inherits("QQuickPopupItem") || !popup)
                continue;
            if (!QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 5000))
                return false;
            if (!QTest::qWaitFor([up] { return folderListed(up); }, 5000)) {
                qWarning() << "retype: the dialog's folder was never listed";
                return false;
            }
        }
        // A dialog may still move the keyboard once after it looks settled (a file list
        // given its current entry): as the operator would, the field is taken again and
        // the text typed anew, a few times at most.
        auto *window = static_cast<QWindow *>(field->window());
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (attempt > 1)
                QTest::qWait(200);
            field->forceActiveFocus(Qt::MouseFocusReason);
            if (!QTest::qWaitFor([field] { return field->hasActiveFocus(); }, 5000)) {
                qWarning() << "retype: the field never took the keyboard";
                return false;
            }
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            const QString held = field->property("text").toString();
            if (!held.isEmpty() && field->property("selectedText").toString() != held) {
                qWarning() << "retype: select all took" << field->property("selectedText") << "of" << held;
                continue;
            }
            // Cleared first, so that an empty text replaces what was there too.
            QTest::keyClick(window, Qt::Key_Backspace);
            for (const QChar c : text)
                QTest::keyClick(window, c.toLatin1());
            // What the field made of the keys (a validator's refusal) is the caller's to judge.
            if (field->hasActiveFocus())
                return true;
            qWarning() << "retype: the field lost the keyboard while typing, holding"
                       << field->property("text");
        }
        return false;
    }

    // build/screenshots/<test>-<name>.png of every visible window, the main one as "main".
    void screenshots(const QString &prefix = QString()) const
    {
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick || !quick->isVisible())
                continue;
            const QString name = quick == window ? QStringLiteral("main") : quick->objectName();
            saveScreenshot(quick, prefix.isEmpty() ? name : prefix + QLatin1Char('-') + name);
        }
    }

    QQuickWindow *window = nullptr;
    quint16 httpPort = 0;
    QNetworkAccessManager client;

private:
    static void collectItems(QQuickItem *parent, QList<QQuickItem *> &items)
    {
        if (!parent)
            return;
        for (QQuickItem *child : parent->childItems()) {
            items.append(child);
            collectItems(child, items);
        }
    }
    static QQuickItem *findItem(QQuickItem *parent, const QString &name)
    {
        if (!parent)
            return nullptr;
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
};
