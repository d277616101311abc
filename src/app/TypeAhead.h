#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <optional>
#include <utility>

class QWindow;

// Keys typed right after a click into another of the program's windows go to that window.
// On X11 the window manager gives a window the keyboard when the operator clicks into it,
// and holds the click until it has: keys typed meanwhile (on a loaded station, or by a
// quick hand) reach the window that had the keyboard before, one the operator has just
// left (a click on the main window's Start, then straight on typing into the Job window;
// a click into a window, then Escape). Two cases are told apart:
// - the click has reached the program, the keyboard not yet: the keys go where the click
//   went;
// - the keyboard came to its window a moment ago (or a button is down) and the pointer
//   stands over another of the program's windows, or the keyboard came at a click into
//   this window that has not reached the program yet (keys typed into it meanwhile would
//   miss the field the click presses), or a button is down or the pointer stands where no
//   event the program has had put it (the manager holds clicks the keys came after): the
//   keys wait a little for the click the manager holds back, and go where it went once it
//   has acted there (where the last of several clicks went), else where they were typed.
// Where they go they are typed again (the X server's test extension), with the keyboard
// given to that window first: its shortcuts (Escape) act as on keys typed there. Keys
// typed while those are on their way go behind them, in the order typed; a release goes
// where its press went, so that no key is left down.
class TypeAhead : public QObject {
public:
    // Made once for the application, on X11 under a window manager; null elsewhere.
    static TypeAhead *instance();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TypeAhead(QObject *parent);
    QWindow *clickedElsewhere(QWindow *typedInto) const;
    bool clickAwaited(QWindow *typedInto) const;
    // A key typed again that comes back: it passes, and is counted off.
    bool passes(QEvent::Type type, std::pair<bool, quint32> key);
    void giveTo(QWindow *window);
    void typeAgain();
    // Whether a key's press is still to be typed again or on its way back, its release not.
    bool pressPending(quint32 code) const;
    // Keys typed while others were on their way: typed again once those are back.
    void typeBehind();

    QPointer<QWindow> m_keyboard;
    QElapsedTimer m_keyboardSince;
    // Whether the program asked for the keyboard to come there (see WindowStack::activations).
    bool m_keyboardAsked = false;
    quint64 m_activationsSeen = 0;
    // The operator's last press into a window of the program, and where the keyboard was.
    QPointer<QWindow> m_pressedInto;
    // Where the pointer stood at its last event the program has had.
    std::optional<QPoint> m_pointerSeen;
    QPointer<QWindow> m_keyboardAtPress;
    QElapsedTimer m_pressedSince;
    // Held: the window they were typed into, the keys (their X key codes, pressed or
    // released) in order.
    QPointer<QWindow> m_typedInto;
    QList<std::pair<bool, quint32>> m_held;
    QTimer m_waited;
    // A click the held keys came after, while the pointer went on to another window: where
    // they go if no click comes there.
    QPointer<QWindow> m_clickedBefore;
    // Given: the window, the keys to type again there once it has the keyboard, and how
    // long that may take before they are typed all the same.
    QPointer<QWindow> m_givenTo;
    QList<std::pair<bool, quint32>> m_toType;
    QTimer m_givenWait;
    // Keys typed again, not yet back from the X server: they pass, in this order.
    QList<std::pair<bool, quint32>> m_passing;
    // Keys typed again as pressed and not yet as released: their release, when it comes, is
    // typed again too, else the X server would hold them down.
    QSet<quint32> m_fakedDown;
    QTimer m_passingWait;
};
