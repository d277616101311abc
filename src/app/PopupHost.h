#pragma once

#include "app/OverlayWindow.h"

#include <QPointer>

// Shows the popup of a control (a choice's list of entries) in a window of its own, in front
// of every window of the program: drawn inside the control's window, it would lie under the
// windows the program keeps above that window, its entries hidden and a click meant for one
// landing in the window over it. The window is one no window manager frames, stacks or gives
// the keyboard: the keyboard stays with the control, which answers the list's keys (arrows,
// Return, Escape) as it does with the list in its own window. It drops down under the
// control, or above where the screen has no room below. The list ends as the rule of the
// program's pop-ups says (PopupRule): its window moved, resized or gone, the keyboard gone
// from it, a press anywhere but on the list or on the control (which answers a press on
// itself); and a key for the list reaches it only where it stands under the control: one
// that does not is closed instead.
class PopupHost : public OverlayWindow {
    Q_OBJECT
    QML_ELEMENT
    // The control whose popup (its "popup" property) is shown here.
    Q_PROPERTY(QQuickItem *control READ control WRITE setControl NOTIFY controlChanged)

public:
    explicit PopupHost(QObject *parent = nullptr);
    ~PopupHost() override;

    QQuickItem *control() const { return m_control; }
    void setControl(QQuickItem *control);

signals:
    void controlChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void follow();

private:
    void adoptPopup();
    QRect placeFor() const;
    void closeList();
    bool listShown() const;

    QPointer<QQuickItem> m_control;
    QPointer<QObject> m_popup;
};
