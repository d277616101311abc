#pragma once

#include <QObject>
#include <QRect>
#include <QVariantList>
#include <QVariantMap>
#include <QPoint>

#include <optional>
#include <QtQml/qqmlregistration.h>

class QWindow;
struct xcb_connection_t;

// How the platform stacks the program's windows on the screen, where it tells it: on X11
// the X server's order of the screen's top windows (a window manager's frames included).
// What stands in front there is what the operator sees, whatever the program raised last:
// a click into the main window may have put it over the others. A window the manager
// iconified (its title-bar button) is told and brought back the same way: a station has
// no task bar to bring it back from.
class WindowStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False where the platform keeps or tells no order (offscreen and the others).
    Q_PROPERTY(bool known READ known CONSTANT)
    // The program's window that has the keyboard (null while none has it). A window's
    // Escape is its own only while it does: the platform counts a transient as active
    // whenever its main window is, and the other way round, and a window may have the
    // keyboard with nothing in it that takes keys (a click on its title bar).
    Q_PROPERTY(QObject *keyboardWindow READ keyboardWindow NOTIFY keyboardWindowChanged)

public:
    explicit WindowStack(QObject *parent = nullptr);

    bool known() const;
    QObject *keyboardWindow() const;
    // Qt's own connection to the X server; null off X11.
    static xcb_connection_t *connection();
    // Where the window's top left stands on the screen as the X server has it now (Qt hears
    // of a move a moment later); none off X11 or for a window not made.
    static std::optional<QPoint> onScreen(QWindow *window);
    // The level of each window on the screen, counted from the bottom; -1 for one the
    // platform has not made yet, for anything else than a window, and for all where the
    // order is not known.
    Q_INVOKABLE QVariantList levels(const QVariantList &windows) const;
    // The levels as the screen stands once the program has restored its windows' order
    // (WindowOrder): what the operator saw before a click into the main window, which a
    // manager answers by raising it and its windows in an order of its own for a moment.
    // As levels where the order is not kept (no manager, or one that insists on its own).
    Q_INVOKABLE QVariantList settledLevels(const QVariantList &windows) const;
    // Whether the window manager keeps the window iconified (its ICCCM state), whatever
    // the toolkit has heard of it; false where the platform tells nothing.
    Q_INVOKABLE bool iconified(QObject *window) const;
    // Asks the window manager to show an iconified window again, in both ways managers
    // listen to: the window is mapped (ICCCM's request for the normal state) and its
    // activation asked for as a task bar does (EWMH), which managers take to de-iconify.
    Q_INVOKABLE void deiconify(QObject *window) const;
    // Whether the running window manager iconifies a transient window's whole family
    // with it, the main window included, whichever of them is minimised: openbox does
    // (named on its check window). False where the platform tells nothing.
    Q_INVOKABLE bool iconifiesFamilies() const;
    // Whether a window manager runs (names itself on its check window): without one the
    // X server stacks the windows as the program asks, and nothing else restacks them.
    bool managed() const;
    // Names the window a transient of its group rather than of the main window (ICCCM's
    // transient for the root window), once the window manager has taken the window on (at
    // its exposure; at once when it is on the screen). Such a manager keeps it above the
    // group's other windows as well, and iconifies it alone.
    Q_INVOKABLE void belongToGroup(QObject *window) const;
    // Raises the window over the program's others, and keeps it there (WindowOrder)
    // whatever the window manager makes of the request or of a click into the main window.
    Q_INVOKABLE void raise(QObject *window) const;
    // Asks for the window on top of the screen's stacking, as a pager asks (EWMH's
    // _NET_RESTACK_WINDOW) where the manager takes that: openbox keeps a window that asks
    // for itself below the one with the keyboard, a pager's request it follows. Else as
    // the window itself asks. Nothing more (WindowOrder does not hear of it).
    static void lift(QWindow *window);
    // Asks for the keyboard for the window (as the operator's choice of it does), counted.
    Q_INVOKABLE void activate(QObject *window) const;
    // How many times the program asked for the keyboard for one of its windows.
    static quint64 activations();
    // The X server's time of the operator's last key or click in the program (0: none yet).
    static quint64 inputTime();
    // Gives the keyboard from one of the program's windows to another, where the X server
    // has it in the first (it goes elsewhere otherwise: another program, a window the
    // manager made active), at the time of the operator's last key or click, or at
    // notBefore where that is later. Never at the X server's now: the X server refuses it
    // where the keyboard went elsewhere since, another program clicked into among them.
    // Straight to the window, not through the window manager, which would raise it.
    static void handKeyboard(QWindow *from, QWindow *to, quint64 notBefore = 0);
    // Gives the keyboard to a window no manager gives it to (a pop-up of the program's) at
    // the X server's now, and tells that time (0 where the X server did not tell it within
    // a second): a later change of the keyboard's window must outrank it.
    static quint64 keyboardNow(QWindow *window);
    // The window is going (hidden) with the keyboard: it goes back to the window of the
    // program that had it before this one, where that one is still on the screen, else to
    // the window's main window. Called as the window goes, before the X server hides it
    // (which would hand the keyboard to no window of the program). Nothing elsewhere.
    Q_INVOKABLE void handBack(QObject *window) const;
    // Keeps the keyboard where it is while the window shows (withheld) until the operator
    // presses into the window, which then takes it; not withheld, the window may take it
    // at once. On X11 the window refuses the keyboard until then (ICCCM's input hint):
    // icewm gives the keyboard to a new window of the one that has it and jwm to every new
    // window, whatever the program asked (_NET_WM_USER_TIME 0). Nothing elsewhere.
    Q_INVOKABLE void withholdKeyboard(QObject *window, bool withheld) const;
    // Puts the window at x, y, and makes it height tall where one is given. A window about
    // to be shown is put there on the X server even where Qt takes it to stand there
    // already: a window manager that let the window go may have left it elsewhere, and Qt
    // would send nothing.
    Q_INVOKABLE void placeAt(QObject *window, int x, int y, int height = 0) const;
    // The frame the window manager draws around the window, as it tells it
    // (_NET_FRAME_EXTENTS): {left, top, right, bottom, known}. For a window not on the
    // screen, another of the same main window's that is tells it (they are framed alike),
    // else the main window's; known is false where none tells it.
    Q_INVOKABLE QVariantMap frameMargins(QObject *window) const;
    // The part of the window's screen that windows may take (without the panels a window
    // manager keeps); empty where the platform shows no screen (offscreen), whose windows
    // may lie anywhere.
    Q_INVOKABLE QRect screenRoom(QObject *window) const;

signals:
    void keyboardWindowChanged();
};
