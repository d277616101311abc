#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QEvent;
class QWindow;

// Keys typed right after a click into another of the program's windows go to that window.
// On X11 the window manager gives a window the keyboard when the operator clicks into it,
// and holds the click until it has: keys typed meanwhile (on a loaded station, or by a fast
// hand) reach the window that had the keyboard before, one the operator has just left (a
// click on the main window's Start, then straight on typing into the Job window). Where the
// window with the keyboard took it a moment ago and the pointer stands over another window
// of the program, its keys wait a little for a click there, and go there if one comes (else
// where they were typed).
class TypeAhead : public QObject {
public:
    // Made once for the application, on X11 under a window manager; null elsewhere.
    static TypeAhead *instance();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TypeAhead(QObject *parent);
    bool shouldHold(QWindow *typedInto) const;
    void giveTo(QWindow *window);

    QPointer<QWindow> m_keyboard;
    QElapsedTimer m_keyboardSince;
    // Held: the window they were typed into, the keys in order.
    QPointer<QWindow> m_typedInto;
    QList<std::shared_ptr<QEvent>> m_held;
    QTimer m_waited;
};
