#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

class PopupRule;

// A window of the program's own that shows what an item of another window drops down (a
// menu, a choice's list) in front of every window of the program: Qt Quick draws a popup in
// its parent's window, where it would lie under the windows the program keeps above that
// one. What drops down is parented to this window's content, which stands where it drops.
// The window stands above the item's window (its owner, as a transient) and keeps the rule
// of the program's pop-ups (PopupRule) over it: its host closes what it shows when the rule
// says it ends.
class OverlayWindow : public QObject {
    Q_OBJECT

public:
    OverlayWindow(const QString &name, Qt::WindowFlags flags, bool holdsKeyboard, QObject *parent = nullptr);
    ~OverlayWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    QQuickWindow *owner() const { return m_owner; }
    PopupRule *rule() const { return m_rule; }
    // Stands over the window of the item (the menu bar, the choice), whichever it is.
    void standOver(QQuickItem *item);
    // Draws the popup (a Menu, a Popup) here, shown and gone at once as the window comes
    // and goes with it.
    void adopt(QObject *popup) const;
    // Shows the window in front of every window of the program, the rule watching it.
    void open();
    // Hides it, the keyboard given back.
    void close();
    // The notify signal of an object's property, to connect by the property's name.
    static QMetaMethod notifierOf(const QObject *object, const char *property);

private:
    void setOwner(QQuickWindow *owner);

    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickWindow> m_owner;
    QPointer<QQuickItem> m_item;
    PopupRule *m_rule;
};
