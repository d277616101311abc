/*
 * Tests the error record Ex: how its code name is formed, what the throwing macro fills in, and
 * how the record compares, converts to and from JSON and prints to the log. It also tests the
 * trace that a scope writes on entry and exit. The tests are independent, except that the trace
 * test swaps the process-wide message handler and logging rules and has to put them back.
 */
#include "core/Ex.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QTest>
#include <QThread>
#include <cstring>

class TstEx : public QObject {
    Q_OBJECT

private slots:
    void codeNames_data();
    void codeNames();
    void allCodesLoseTheirPrefix();
    void throwFillsTheRecord();
    void whatFromManyThreads();
    void equalityIsByTimeOnly();
    void jsonRoundTrip();
    void jsonMissingKeys();
    void logForm();
    void scopeTrace();
};

void TstEx::codeNames_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("code");
    QTest::newRow("generic") << int(Exx::EX_GENERIC) << "GENERIC";
    // Only the leading EX_ is dropped; the underscores inside the name stay.
    QTest::newRow("no probed") << int(Exx::EX_ADLINK_NO_PROBED) << "ADLINK_NO_PROBED";
    QTest::newRow("halt") << int(Exx::EX_USER_HALT) << "USER_HALT";
    QTest::newRow("unknown") << int(Exx::EX_UNKNOWN) << "UNKNOWN";
    QTest::newRow("none") << int(Exx::EX_NONERROR) << "NONERROR";
}

void TstEx::codeNames()
{
    QFETCH(int, error);
    QFETCH(QString, code);
    QCOMPARE(Exx::codeName(Exx::EX_ERROR(error)), code);
}

void TstEx::allCodesLoseTheirPrefix()
{
    const QMetaEnum e = QMetaEnum::fromType<Exx::EX_ERROR>();
    // The count has to be raised with every code added. Together with the value check in the loop
    // it keeps the codes running from 0 to 38 in order, with no gaps and no two names for one
    // value.
    QCOMPARE(e.keyCount(), 39);
    for (int i = 0; i < e.keyCount(); ++i) {
        QCOMPARE(e.value(i), i);
        const QString code = Exx::codeName(Exx::EX_ERROR(i));
        QVERIFY(!code.isEmpty());
        QVERIFY2(!code.contains(QLatin1String("EX_")) && !code.contains(QLatin1Char(':')), qPrintable(code));
    }
}

void TstEx::throwFillsTheRecord()
{
    // The record must carry the line on which EX_THROW begins, two lines below this one. A line
    // added or removed in between, even a comment, breaks the comparison.
    const int line = __LINE__ + 2;
    try {
        EX_THROW(Exx::EX_ADLINK, QStringLiteral("ADLINK ERROR! CODE: %1").arg(-2031),
                 QJsonObject{{QStringLiteral("code"), -2031}});
        QFAIL("no throw");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_ADLINK);
        QCOMPARE(ex.code(), QStringLiteral("ADLINK"));
        QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -2031"));
        QCOMPARE(ex.attachedObject().value(QStringLiteral("code")).toInt(), -2031);
        // The bare file name is expected, without its directory.
        QCOMPARE(ex.file(), QStringLiteral("tst_ex.cpp"));
        QCOMPARE(ex.line(), line);
        QVERIFY(ex.time().isValid());
    }
}

// One record read by several threads at once, as a record shared by the sink is.
void TstEx::whatFromManyThreads()
{
    const Ex shared(Exx::EX_ADLINK, QStringLiteral("ADLINK"), QStringLiteral("card lost"), {},
                    QDateTime::currentDateTime(), QStringLiteral("t.cpp"), 1);
    // The workers only count mismatches, 20000 reads in each of four threads, and the result is
    // compared in the test's own thread once they have ended. The counter is atomic because they
    // may raise it at the same time.
    std::atomic<int> wrong{0};
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([&shared, &wrong] {
            for (int i = 0; i < 20000; ++i)
                if (std::strcmp(shared.what(), "ADLINK: card lost") != 0)
                    ++wrong;
        });
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        // The thread must have finished before it is deleted, since destroying a running QThread
        // aborts the program. The workers also hold references to this function's locals.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(wrong.load(), 0);
}

void TstEx::equalityIsByTimeOnly()
{
    const QDateTime t = QDateTime::currentDateTime();
    const Ex a(Exx::EX_GENERIC, "GENERIC", "a", {}, t, "a.cpp", 1);
    const Ex b(Exx::EX_ADLINK, "ADLINK", "b", {{"k", 1}}, t, "b.cpp", 2);
    const Ex c(Exx::EX_GENERIC, "GENERIC", "a", {}, t.addMSecs(1), "a.cpp", 1);
    // The two differ in code, brief, attachment, file and line, yet count as equal because they
    // share one time; a and c differ by a single millisecond and are unequal.
    QVERIFY(a == b);
    QVERIFY(a != c);
    // QVariant must reach the same operator, so records wrapped for QML or signals compare alike.
    QVERIFY(QVariant::fromValue(a) == QVariant::fromValue(b));
}

void TstEx::jsonRoundTrip()
{
    const QDateTime t = QDateTime::fromString("Sun Dec 13 10:11:12 2026", Qt::TextDate);
    const Ex empty(Exx::EX_GENERIC, "GENERIC", "brief", {}, t.addMSecs(345), "f.cpp", 42);
    const QJsonObject json = exToJson(empty);
    QCOMPARE(json.keys().size(), 7);
    // The attachment travels as indented JSON text inside a string, not as a nested object, so an
    // empty one is still a brace pair with line breaks.
    QCOMPARE(json.value("attached").toString(), QStringLiteral("{\n}\n"));
    const Ex back = exFromJson(json);
    QVERIFY(back.attachedObject().isEmpty());
    // The record was made at t plus 345 ms and comes back as t.
    QCOMPARE(back.time(), t); // milliseconds are lost
    QCOMPARE(back.line(), 42);
    QCOMPARE(back.file(), QStringLiteral("f.cpp"));
    QCOMPARE(back.error(), Exx::EX_GENERIC);

    const QJsonObject att{{"code", -1}, {"string", "ERR_NoCardFound"}};
    const Ex withAtt(Exx::EX_ADLINK, "ADLINK", "x", att, t, "g.cpp", 7);
    QCOMPARE(exToJson(withAtt).value("attached").toString(),
             QString::fromUtf8(QJsonDocument(att).toJson(QJsonDocument::Indented)));
    QCOMPARE(exFromJson(exToJson(withAtt)).attachedObject(), att);
}

void TstEx::jsonMissingKeys()
{
    const Ex ex = exFromJson(QJsonObject{{"error", 9}, {"attached", "not json"}, {"line", "text"}});
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.line(), 0);
    QVERIFY(ex.time().isNull());
    QVERIFY(ex.attachedObject().isEmpty());
    QVERIFY(ex.code().isEmpty());
    const Ex none = exFromJson(QJsonObject{});
    QCOMPARE(none.error(), Exx::EX_NONERROR);
    QCOMPARE(none.line(), 0);
}

void TstEx::logForm()
{
    const Ex ex(Exx::EX_ADLINK, "ADLINK", "bad", {}, QDateTime::currentDateTime(), "a.cpp", 12);
    QString text;
    // The temporary QDebug writes its buffer to the string when it is destroyed at the end of the
    // statement, so the text is complete on the next line.
    QDebug(&text) << ex;
    QVERIFY2(text.startsWith(QStringLiteral("\"a.cpp\" 12 code( 9 ) \"bad\" \n {\n}\n")), qPrintable(text));
    QString list;
    QDebug(&list) << QList<Ex>{ex};
    QVERIFY(list.startsWith(QLatin1String("QList(\"a.cpp\"")));
}

// Static because a Qt message handler is a plain function and cannot carry state of its own.
static QStringList s_messages;
static void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    s_messages << msg;
}

// The function's name is part of the test, which looks for it in the entry message.
static void traced(bool fail)
{
    ENTRY_TRACE();
    if (fail)
        throw std::runtime_error("leaving");
}

void TstEx::scopeTrace()
{
    const QtMessageHandler old = qInstallMessageHandler(collect);
    s_messages.clear();
    // With the category's debug output still off, a traced scope must write nothing.
    traced(false);
    QVERIFY(s_messages.isEmpty());

    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true"));
    traced(false);
    // The exit message has to come out even when the scope is left by an exception.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, traced(true));
    // Rules and handler are put back before the messages are checked, so a failed check below
    // reports through the usual handler.
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    qInstallMessageHandler(old);

    // Two calls with an entry and an exit each; the last message belongs to the call that threw.
    QCOMPARE(s_messages.size(), 4);
    QVERIFY(s_messages[0].startsWith(QLatin1String("Entered into:")));
    QVERIFY(s_messages[0].contains(QLatin1String("traced")));
    QVERIFY(s_messages[1].startsWith(QLatin1String("Exited from:")));
    QVERIFY(s_messages[3].startsWith(QLatin1String("Exited from:")));
}

QTEST_GUILESS_MAIN(TstEx)
#include "tst_ex.moc"
