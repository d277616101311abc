#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWindow;

// Keeps the program's secondary windows (its windows with a transient parent) above their
// main window on X11, in the order they were last raised. The platform asks the window
// manager for it (a transient stays above its parent), and managers break it: jwm, raising
// the main window at a click, lifts its transients in a mixed order and leaves some below
// it; icewm gives a minimised family back upside down; openbox stacks a window that does
// not take the keyboard below the others. After each change of the screen's stacking
// (told by the X server) the order is checked and, where it differs, the windows are
// raised again in it. The program's popups (the menus) stand over all of them.
class WindowOrder : public QObject, public QAbstractNativeEventFilter {
public:
    // The application's one keeper, made at the first call; null off X11.
    static WindowOrder *instance();
    // The program raised the window: it goes over the others.
    void raised(QWindow *window);
    // Whether the order is kept: a window manager runs and has not insisted on its own.
    bool keeps() const;
    // The windows kept, bottom first, as the screen shows them once the order is restored.
    QList<QWindow *> order() const;

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    WindowOrder(QObject *parent, bool consumeRootEvents);
    void check();
    // Reads the order a while after a change of the screen's stacking.
    void settleAgain();

    // Bottom first; windows minimised keep their place in it, hidden ones leave it.
    QList<QPointer<QWindow>> m_order;
    QTimer m_settle;
    // Restackings in a row that the screen did not keep, since the first of them: a
    // manager that insists wins.
    int m_restacks = 0;
    QElapsedTimer m_undoing;
    bool m_insists = false;
    // The window the program raised last has stood in its place since: a focused window
    // found over it afterwards was raised there by the operator (a click), not stacked
    // there by the manager as the raised window came (openbox keeps a window that does not
    // take the keyboard below the one that has it).
    bool m_raiseSeen = true;
    // The window that is to stand in its place for that, once the manager has taken it on.
    QPointer<QWindow> m_lastRaised;
    // The root's substructure events are the keeper's alone (Qt asked for none of them).
    bool m_consumeRootEvents;
    // ICCCM's WM_STATE, which the manager sets as it iconifies or restores a window.
    quint32 m_wmState = 0;
    // The requests clients make of the manager by the root window (EWMH's, ICCCM's).
    QList<quint32> m_managerRequests;
};
