#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class OverlayWindow;
class QWindow;

// Shows the drop-down menus of a menu bar in a window of their own, over every window of
// the program: drawn inside the bar's window, a menu would lie under the windows the
// program keeps above that window (its secondary windows), and a click meant for a hidden
// entry would land in the window over it. Qt Quick draws a menu in its parent's window, so
// each menu of the bar is parented to this window's content, which stands where the menu
// drops down while it is open (a popup window, which no window manager frames or stacks).
// It takes the keyboard while the menu is open, as a popup menu does, and tells the
// window managers' clocks that it did (their own later change of the keyboard's window
// must outrank it), and gives it back to the window that had it when the menu closes
// (unless the entry chosen asked for it), at the time of the key or click that closed it:
// the X server refuses either where the keyboard went elsewhere since. The menu closes
// whenever the keyboard leaves it, to another program or to another of the program's
// windows (a manager's focus that follows the pointer), but for the bar's window taking it
// at a press on the bar, which the bar answers itself. A press anywhere but on the menu or
// the bar's titles closes the menu (a window manager passes a click into a window on to
// it), and so does the bar's window going (minimised, hidden). A menu closes through its
// title, as a click there closes it, so that the bar leaves its open state. A key in the menu
// tells the title the pointer resting on it has left: the bar keeps its open state when a
// menu closes under a title the pointer is on (an entry chosen with the keys), and would
// spend the next click on a title on closing a menu no longer shown.
class MenuHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The MenuBar whose menus drop down here.
    Q_PROPERTY(QQuickItem *bar READ bar WRITE setBar NOTIFY barChanged)
    // Where the menus are drawn: shown while one of them is open.
    Q_PROPERTY(QQuickWindow *window READ window CONSTANT)

public:
    explicit MenuHost(QObject *parent = nullptr);
    ~MenuHost() override;

    QQuickItem *bar() const { return m_bar; }
    void setBar(QQuickItem *bar);
    QQuickWindow *window() const;

signals:
    void barChanged();
    // A menu of the bar came or went, opened, closed or changed its size.
    void menusChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adoptMenus();
    void takeKeyboard();
    void keyboardMoved(QWindow *focus);
    void triggerTitle(QQuickItem *title);
    void follow();
    void goAway();
    void place();
    void closeMenu();
    void leaveTitle();
    void giveKeyboardBack();
    QQuickItem *barItemOf(QObject *menu) const;
    bool onTitle(QPointF global) const;

    QPointer<QQuickItem> m_bar;
    // Where the menus are drawn, above the bar's window.
    OverlayWindow *m_host;
    QList<QPointer<QObject>> m_menus;
    // The open menu, while the window shows it.
    QPointer<QObject> m_open;
    QTimer m_closed;
    // The window that had the keyboard when the menu opened.
    QPointer<QWindow> m_keyboardWasIn;
    // The program's requests for the keyboard (WindowStack::activate) when the menu opened.
    quint64 m_activations = 0;
    // The X server's time of the operator's last key or click (0: none yet).
    quint64 m_inputTime = 0;
    // The keyboard was taken back from the bar's window.
    bool m_retaken = false;
    // The property touched for the managers' clocks.
    quint32 m_clock = 0;
};
