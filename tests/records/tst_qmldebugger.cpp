// The property dump of a visual item.
#include "records/QMLDebugger.h"

#include <QQuickItem>
#include <QTest>

class TstQmlDebugger : public QObject {
    Q_OBJECT

private slots:
    void noItemIsEmpty();
    void pairsWithAndWithoutLineBreaks();
};

void TstQmlDebugger::noItemIsEmpty()
{
    QMLDebugger debugger;
    QCOMPARE(debugger.properties(nullptr, false), QStringLiteral("empty"));
    QCOMPARE(debugger.properties(nullptr), QStringLiteral("empty"));
}

void TstQmlDebugger::pairsWithAndWithoutLineBreaks()
{
    QQuickItem item;
    item.setObjectName(QStringLiteral("probe"));
    item.setWidth(12.5);
    QMLDebugger debugger;
    const int count = item.metaObject()->propertyCount();

    const QString oneLine = debugger.properties(&item, false);
    QVERIFY(!oneLine.contains(QLatin1Char('\n')));
    const QStringList pairs = oneLine.split(QStringLiteral(", "));
    QCOMPARE(pairs.size(), count);
    QVERIFY(pairs.contains(QStringLiteral("objectName: probe")));
    QVERIFY(pairs.contains(QStringLiteral("width: 12.5")));
    // A value without a text form shows as nothing after the name.
    QVERIFY(pairs.contains(QStringLiteral("parent: ")));

    // The same pairs, each after the first on a line of its own.
    const QString broken = debugger.properties(&item);
    QCOMPARE(broken.count(QStringLiteral(", \n")), count - 1);
    QCOMPARE(QString(broken).remove(QLatin1Char('\n')), oneLine);
    QVERIFY(!broken.startsWith(QLatin1Char('\n')));
}

QTEST_MAIN(TstQmlDebugger)
#include "tst_qmldebugger.moc"
