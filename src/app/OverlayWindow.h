#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

class PopupRule;

// What shows the pop-ups an item of a window drops down (a menu bar's menus, a choice's
// list) in a window of the program's own, in front of every window of the program: Qt
// Quick draws a popup in its parent's window, where it would lie under the windows the
// program keeps above that one. What drops down is parented to this window's content,
// which stands where it drops. The window stands above the item's window (its owner, as a
// transient) and keeps the rule of the program's pop-ups (PopupRule) over it: the host
// (MenuHost, PopupHost) closes what it shows when the rule says it ends.
class OverlayWindow : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // Where the pop-ups are drawn: shown while one of them is open.
    Q_PROPERTY(QQuickWindow *window READ window CONSTANT)

public:
    ~OverlayWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    // The notify signal of an object's property, to connect by the property's name.
    static QMetaMethod notifierOf(const QObject *object, const char *property);

protected:
    OverlayWindow(const QString &name, Qt::WindowFlags flags, bool holdsKeyboard, QObject *parent);

    QQuickItem *item() const { return m_item; }
    QQuickWindow *owner() const { return m_owner; }
    PopupRule *rule() const { return m_rule; }
    // Stands over the window of the item (the menu bar, the choice), whichever it is, and
    // hears of the item's property (its menus, its popup) by told; nothing of the item
    // before.
    void standOver(QQuickItem *item, const char *property, const QMetaMethod &told);
    // Draws the popup (a Menu, a Popup) here, shown and gone at once as the window comes
    // and goes with it.
    void adopt(QObject *popup) const;
    // Shows the window in front of every window of the program, the rule watching it.
    void showWindow();
    // Hides it, the keyboard given back.
    void hideWindow();

private:
    void setOwner(QQuickWindow *owner);

    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickWindow> m_owner;
    QPointer<QQuickItem> m_item;
    PopupRule *m_rule;
};
