#pragma once

// The operator's view of the simulated machine: the main window that the program loads,
// over QmlWorld, with the operator's hands. Controls are found by objectName in every
// window of the process (popups and secondary windows included), the buttons of Qt's own
// dialogs by their text; clicks and typing go through QTest to the control's window.
#include "QmlWorld.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

class UiWorld : public QmlWorld {
public:
    UiWorld() { window = loadMainWindow(); }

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
        return nullptr;
    }

    // A visible button whose text is this (the dialogs Qt draws have no names of ours).
    QQuickItem *buttonWithText(const QString &text) const
    {
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick)
                continue;
            for (QQuickItem *item : quick->contentItem()->findChildren<QQuickItem *>())
                if (item->isVisible() && item->property("text").toString() == text &&
                    item->metaObject()->indexOfSignal("clicked()") >= 0)
                    return item;
        }
        return nullptr;
    }

    // A left click in the middle of the item, on its own window.
    static bool click(QQuickItem *item)
    {
        if (!item || !item->window() || !item->isVisible() || !item->isEnabled())
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(static_cast<QWindow *>(item->window()), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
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
};
