#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The rule every pop-up window of the program keeps, whatever it shows (a menu of the menu
// bar, a choice's list, a question): it stands over the window it came from (its origin),
// so it ends when that window moves, is resized, minimised, hidden or left behind on a
// desktop the operator left; when the keyboard leaves it, to another program or to another
// of the program's windows; and at a press into the program's windows outside it. However
// it ends (so, by a choice, by Escape, or by the program), the keyboard goes back to the
// window that had it when it opened (the origin, where that one is gone), unless what was
// chosen asked for the keyboard for a window of its own.
//
// A pop-up that holds the keyboard itself (a menu, a question) takes it as it opens; one
// whose keys its control answers (a list) leaves the keyboard in its origin, and ends when
// the origin loses it. The keyboard goes back at the time of the operator's last key or
// click, or of the pop-up's taking it where that is later (a pop-up the program closed),
// never at the X server's now: the X server refuses it where the keyboard went elsewhere
// since, another program clicked into among them. The host of the pop-up says when it
// opens and closes (open) and closes it when the rule says it ends (end).
class PopupRule : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    QML_ELEMENT
    // The pop-up's own window.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The window it came from, over which it stands.
    Q_PROPERTY(QWindow *origin READ origin WRITE setOrigin NOTIFY originChanged)
    // Whether the pop-up holds the keyboard itself (else its origin keeps it).
    Q_PROPERTY(bool holdsKeyboard READ holdsKeyboard WRITE setHoldsKeyboard NOTIFY holdsKeyboardChanged)
    // Shown: set by the host as the pop-up opens and closes.
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)

public:
    explicit PopupRule(QObject *parent = nullptr);
    ~PopupRule() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QWindow *origin() const { return m_origin; }
    void setOrigin(QWindow *origin);
    bool holdsKeyboard() const { return m_holdsKeyboard; }
    void setHoldsKeyboard(bool holds);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // A press into one of the program's windows that the pop-up's host answers itself (on a
    // menu's title, on a list's choice); every other press outside the pop-up ends it.
    void setOwnPress(std::function<bool(QWindow *, QPointF)> own) { m_ownPress = std::move(own); }
    // A window of the program the keyboard may go to without ending the pop-up, because the
    // host answers it (the menu bar's window at a press on the bar).
    void setOwnKeyboard(std::function<bool(QWindow *)> own) { m_ownKeyboard = std::move(own); }
    // Takes the keyboard for the pop-up's window (again: a manager's late answer to the
    // press that opened it gave it away).
    void takeKeyboard();

signals:
    void windowChanged();
    void originChanged();
    void holdsKeyboardChanged();
    void openChanged();
    // The pop-up is to end now: its host closes it (and says so through open).
    void end();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void listen(bool listening);
    void opened();
    void closed();
    void keyboardMoved(QWindow *focus);
    void originMoved();
    bool originOnItsDesktop() const;
    void giveKeyboardBack();
    void touchClock();
    void ends();

    QPointer<QWindow> m_window;
    QPointer<QWindow> m_origin;
    bool m_holdsKeyboard = false;
    bool m_open = false;
    bool m_listening = false;
    std::function<bool(QWindow *, QPointF)> m_ownPress;
    std::function<bool(QWindow *)> m_ownKeyboard;
    // The window that had the keyboard when the pop-up opened.
    QPointer<QWindow> m_keyboardWasIn;
    // The program's requests for the keyboard (WindowStack::activate) once it had taken it.
    quint64 m_activations = 0;
    // The X server's time once the pop-up had the keyboard (0: not yet).
    quint64 m_tookAt = 0;
    // The origin's place and size when the pop-up opened.
    QRect m_originAt;
    // The atoms read: the property touched for the clocks, the desktops'.
    quint32 m_clock = 0;
    quint32 m_currentDesktop = 0;
    quint32 m_windowDesktop = 0;
    quint32 m_wmState = 0;
};
