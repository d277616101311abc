#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// A look into the user interface: every property of a visual item, inherited ones
// included, with its value, as one text.
class QMLDebugger : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE(<QQuickItem>)

public:
    explicit QMLDebugger(QObject *parent = nullptr);

    // "name: value" pairs joined by ", " (each after the first on a line of its own with
    // linebreak); "empty" without an item. The order is the hash's.
    Q_INVOKABLE QString properties(QQuickItem *item, bool linebreak);
    Q_INVOKABLE QString properties(QQuickItem *item);
};
