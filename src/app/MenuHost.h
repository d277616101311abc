#pragma once

#include "app/OverlayWindow.h"

#include <QList>
#include <QPointer>
#include <QTimer>

class QWindow;

// Shows the drop-down menus of a menu bar in a window of their own, over every window of
// the program: drawn inside the bar's window, a menu would lie under the windows the
// program keeps above that window (its secondary windows), and a click meant for a hidden
// entry would land in the window over it. Qt Quick draws a menu in its parent's window, so
// each menu of the bar is parented to this window's content, which stands where the menu
// drops down while it is open (a popup window, which no window manager frames or stacks).
// The window keeps the rule of the program's pop-ups (PopupRule): it takes the keyboard
// while a menu is open and gives it back to the window that had it, and the menu ends as
// the rule says (the bar's window moved or gone, the keyboard elsewhere, a press beside the
// menu), but for what the bar answers itself: a press on a title (it closes the menu or
// opens another) and the bar's window taking the keyboard at a press on the bar. A menu
// closes through its title, as a click there closes it, so that the bar leaves its open
// state, and leaves no title drawn highlighted nor the keyboard on the bar. Left and Right
// in a menu open the menu beside it. A key in the menu tells the title the pointer resting
// on it has left: the bar keeps its open state when a menu closes under a title the pointer
// is on (an entry chosen with the keys), and would spend the next click on a title on
// closing a menu no longer shown.
class MenuHost : public OverlayWindow {
    Q_OBJECT
    QML_ELEMENT
    // The MenuBar whose menus drop down here.
    Q_PROPERTY(QQuickItem *bar READ bar WRITE setBar NOTIFY barChanged)

public:
    explicit MenuHost(QObject *parent = nullptr);
    ~MenuHost() override;

    QQuickItem *bar() const { return m_bar; }
    void setBar(QQuickItem *bar);

signals:
    void barChanged();
    // A menu of the bar came or went, opened, closed or changed its size.
    void menusChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adoptMenus();
    bool keyboardToTheBar(QWindow *focus);
    void follow();
    void goAway();
    void place();
    void closeMenu();
    void openBeside(int step);
    void triggerTitle(QQuickItem *title);
    void leaveTitle();
    void leaveTheBar();
    // The bar's titles shown (and enabled, or all).
    QList<QQuickItem *> titles(bool enabledOnly = true) const;
    QQuickItem *barItemOf(QObject *menu) const;
    bool onTitle(QPointF global) const;

    QPointer<QQuickItem> m_bar;
    QList<QPointer<QObject>> m_menus;
    // The open menu, while the window shows it.
    QPointer<QObject> m_open;
    QTimer m_closed;
    // What had the keyboard in the bar's window when the menu opened.
    QPointer<QQuickItem> m_focusWas;
    // The keyboard was taken back from the bar's window.
    bool m_retaken = false;
};
