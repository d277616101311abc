/*
 * Prints a QML item's properties as "name: value" text for debugging.
 */
#include "QMLDebugger.h"

#include <QHash>
#include <QMetaProperty>
#include <QQuickItem>
#include <QVariant>

QMLDebugger::QMLDebugger(QObject *parent) : QObject(parent) {}

QString QMLDebugger::properties(QQuickItem *item, bool linebreak)
{
    if (!item)
        return QStringLiteral("empty");
    // A hash has no fixed order, so the properties do not come out in declaration order.
    QHash<QString, QVariant> values;
    const QMetaObject *meta = item->metaObject();
    // Counting from 0 includes inherited properties; dynamic ones are not in the meta-object and
    // do not appear.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char *name = meta->property(i).name();
        values.insert(QString::fromLatin1(name), item->property(name));
    }
    QString text;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!text.isEmpty()) {
            text += QStringLiteral(", ");
            if (linebreak)
                text += QLatin1Char('\n');
        }
        // A value with no string conversion, such as an object pointer, leaves only its name and
        // the colon.
        text += it.key() + QStringLiteral(": ") + it.value().toString();
    }
    return text;
}

QString QMLDebugger::properties(QQuickItem *item)
{
    return properties(item, true);
}
