#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

// A window of the program's own that shows what an item of another window drops down (a
// menu, a choice's list) in front of every window of the program: Qt Quick draws a popup in
// its parent's window, where it would lie under the windows the program keeps above that
// one. What drops down is parented to this window's content, which stands where it drops.
// The window stands above the item's window (its owner, as a transient) and says when that
// window goes (minimised, hidden): what it shows closes then.
class OverlayWindow : public QObject {
    Q_OBJECT

public:
    OverlayWindow(const QString &name, Qt::WindowFlags flags, QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window.get(); }
    QQuickWindow *owner() const { return m_owner; }
    void setOwner(QQuickWindow *owner);
    // Draws the popup (a Menu, a Popup) here, shown and gone at once as the window comes
    // and goes with it.
    void adopt(QObject *popup) const;
    // The notify signal of an object's property, to connect by the property's name.
    static QMetaMethod notifierOf(const QObject *object, const char *property);

signals:
    void ownerGone();

private:
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickWindow> m_owner;
};
