/*
 * Evaluates expressions in small QML documents to show that the core types, their properties and
 * their enum values can be reached from QML. The types are registered once, before the tests run.
 * Each document then creates a holder object whose value property is bound to the expression, and
 * the test reads that property back in C++. One test feeds values in as context properties, the
 * other declares the types inside the document.
 */
#include "core/Ack.h"
#include "core/CoreTypes.h"
#include "core/SpeedPattern.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTest>

// A root object of the test's own, so the documents need no module beyond "tovra"
// (named apart from the places' Holder, which the library holds).
class ValueHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value MEMBER m_value)
    Q_PROPERTY(SpeedPattern ownPattern READ ownPattern CONSTANT)

public:
    using QObject::QObject;
    SpeedPattern ownPattern() const { return m_pattern; }

private:
    // A QVariant, so the one property takes the integers, fractions and strings of the data rows
    // alike.
    QVariant m_value;
    SpeedPattern m_pattern{1, 2, 3};
};

class TstCoreTypes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerCoreQmlTypes();
        // QML knows the class as Holder, the name the test documents use.
        qmlRegisterType<ValueHolder>("tovratest", 1, 0, "Holder");
    }
    void qmlSeesCodesAndValues_data();
    void qmlSeesCodesAndValues();
    void qmlImportsTheModule();
};

void TstCoreTypes::qmlSeesCodesAndValues_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("code") << "Exx.EX_ADLINK" << QVariant(9);
    // The last of the 39 codes that tst_ex.cpp counts from 0; a code inserted before it would
    // shift this value.
    QTest::newRow("last code") << "Exx.EX_AUTO_PARTS_LEFT" << QVariant(38);
    QTest::newRow("ack property") << "ack.q" << QVariant(0.25);
    QTest::newRow("ack identifier") << "ack.cvId" << QVariant(QStringLiteral("Ring"));
    QTest::newRow("ack nozzle") << "ack.nozzleId" << QVariant(2);
    QTest::newRow("pattern") << "pattern.acc" << QVariant(20);
    QTest::newRow("record") << "ex.code" << QVariant(QStringLiteral("VISION"));
    QTest::newRow("activity id") << "ActiveObject.ACT_AUTOPROG" << QVariant(900);
    QTest::newRow("first activity id") << "ActiveObject.ACT_INIT" << QVariant(-3);
}

void TstCoreTypes::qmlSeesCodesAndValues()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import tovra 1.0\nimport tovratest 1.0\nHolder { value: " + expression.toUtf8() + " }",
                      QUrl());
    Ack ack;
    ack.setQ(0.25);
    ack.setCvId(QStringLiteral("Ring"));
    ack.setNozzleId(2);
    // The names must be in the root context before create(), which evaluates the binding.
    engine.rootContext()->setContextProperty(QStringLiteral("ack"), QVariant::fromValue(ack));
    engine.rootContext()->setContextProperty(QStringLiteral("pattern"),
                                             QVariant::fromValue(SpeedPattern(10, 20, 30)));
    // Only the enum value is passed in, so the "VISION" expected from ex.code is derived from it.
    engine.rootContext()->setContextProperty(
        QStringLiteral("ex"),
        QVariant::fromValue(exMake(Exx::EX_VISION, QStringLiteral("x"), {}, __FILE__, __LINE__)));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("value"), expected);
}

void TstCoreTypes::qmlImportsTheModule()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The sum is 1: ownPattern.acc is 2, the second of {1, 2, 3}, so the defaults of nozzleId and
    // vel must add up to -1.
    component.setData(
        "import tovra 1.0\nimport tovratest 1.0\n"
        "Holder { property ack a; property speedRatio r; value: ownPattern.acc + a.nozzleId + r.vel }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("value").toInt(), 1);
}

QTEST_MAIN(TstCoreTypes)
#include "tst_coretypes.moc"
