#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// How the platform stacks the program's windows on the screen, where it tells it: on X11
// the X server's order of the screen's top windows (a window manager's frames included).
// What stands in front there is what the operator sees, whatever the program raised last:
// a click into the main window may have put it over the others.
class WindowStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False where the platform keeps or tells no order (offscreen and the others).
    Q_PROPERTY(bool known READ known CONSTANT)

public:
    using QObject::QObject;

    bool known() const;
    // The level of each window on the screen, counted from the bottom; -1 for one the
    // platform has not made yet, for anything else than a window, and for all where the
    // order is not known.
    Q_INVOKABLE QVariantList levels(const QVariantList &windows) const;
};
