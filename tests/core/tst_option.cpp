/*
 * Holds Option to its contract: the property list with its construction values, the exchange with
 * JSON through prop, setProp and setLabelProp, and what reset, the setters and calls from other
 * threads do. The expected values are written by hand, so a changed default or a new property has
 * to be entered here too. Before each test init puts a new Config into the shared objectRegistry,
 * and the tests create their Option after that. The helpers compare two JSON snapshots and collect
 * the change signals, both as sorted name lists that can be compared directly.
 */
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <iterator>

namespace {
// The 18 keys that setLabelProp may change. The test demands exactly this set, so a key added to
// the label rules must be added here as well.
const QStringList labelKeys{
    QStringLiteral("slotPickGap"),          QStringLiteral("slotPickStableTime"),
    QStringLiteral("slotPlaceGap"),         QStringLiteral("slotPlacePuffTime"),
    QStringLiteral("slotPlaceStableTime"),  QStringLiteral("socketPickGap"),
    QStringLiteral("socketPickStableTime"), QStringLiteral("socketPlaceGap"),
    QStringLiteral("socketPlacePuffTime"),  QStringLiteral("socketPlaceStableTime"),
    QStringLiteral("icOpTimeout"),          QStringLiteral("clampOffWaitTime"),
    QStringLiteral("clampOnWaitTime"),      QStringLiteral("reelinWaitTime"),
    QStringLiteral("autoMultiPick"),        QStringLiteral("multiPickXError"),
    QStringLiteral("multiPickYError"),      QStringLiteral("cvThreshold"),
};

// Every property in declaration order with its type and construction value, written
// out here rather than taken from the class's own table.
struct Expected {
    // QCOMPARE compares the text of two const char pointers, not their addresses, so literals do
    // for both name and type.
    const char *name;
    const char *type;
    QVariant value;
};
// The order counts: entry i is checked against the property at propertyOffset() + i, so a property
// inserted in the class needs its entry at the same place. The 63 entries less the three
// transientKeys make the 60 keys of the JSON.
const Expected expectedProperties[] = {
    {"version", "int", QVariant(9)},
    {"speed", "int", QVariant(0)},
    {"alarmBuzz", "bool", QVariant(true)},
    {"slotPickGap", "double", QVariant(1.0)},
    {"slotPickStableTime", "int", QVariant(100)},
    {"slotPlaceGap", "double", QVariant(-1.0)},
    {"slotPlacePuffTime", "int", QVariant(100)},
    {"slotPlaceStableTime", "int", QVariant(100)},
    {"socketPickGap", "double", QVariant(1.0)},
    {"socketPickStableTime", "int", QVariant(100)},
    {"socketPlaceGap", "double", QVariant(-1.0)},
    {"socketPlacePuffTime", "int", QVariant(100)},
    {"socketPlaceStableTime", "int", QVariant(100)},
    {"emptySocketCheck", "bool", QVariant(true)},
    {"emptyVisualCheck", "bool", QVariant(true)},
    {"icSocketCorrection", "int", QVariant(3)},
    {"icOpTimeout", "int", QVariant(300)},
    {"maxFailInRow", "int", QVariant(4)},
    {"maxFailInRowOnDevice", "int", QVariant(8)},
    {"stopAtFailInRow", "bool", QVariant(true)},
    {"stopAtFailInRowOnDevice", "bool", QVariant(true)},
    {"stopAtNgFull", "bool", QVariant(true)},
    {"dryRun", "bool", QVariant(false)},
    {"ioInput", "int", QVariant(2)},
    {"ioOutput", "int", QVariant(2)},
    {"ioAux", "int", QVariant(1)},
    {"ioNg", "int", QVariant(7)},
    {"autoUseSessionQty", "bool", QVariant(false)},
    {"autoUseProjectQty", "bool", QVariant(false)},
    {"autoUseJobQty", "bool", QVariant(true)},
    {"cameraStableTime", "int", QVariant(200)},
    {"autoUpdateHwInfo", "bool", QVariant(true)},
    {"autoCvForInpick", "bool", QVariant(true)},
    {"skipReadyCheck", "int", QVariant(9)},
    {"clampOffWaitTime", "int", QVariant(1000)},
    {"clampOnWaitTime", "int", QVariant(1000)},
    {"reelinWaitTime", "int", QVariant(1000)},
    {"autoMultiPick", "int", QVariant(2)},
    {"multiPickXError", "double", QVariant(1.0)},
    {"multiPickYError", "double", QVariant(1.0)},
    {"autoStartProbe", "bool", QVariant(false)},
    {"defaultDev", "int", QVariant(0)},
    {"defaultSkt", "int", QVariant(0)},
    {"defaultNozzle", "int", QVariant(0)},
    {"pin3dCheck", "bool", QVariant(true)},
    {"pin3dHost", "QString", QVariant(QStringLiteral("localhost"))},
    {"pin3dPort", "int", QVariant(8000)},
    {"progHost", "QString", QVariant(QStringLiteral("localhost"))},
    {"progPort", "int", QVariant(8080)},
    {"pin3dStabilizationTime", "int", QVariant(200)},
    {"machStatusUpdateInterval", "int", QVariant(1000)},
    {"machIoWaitInterval", "int", QVariant(200)},
    {"tubeOutInterval", "int", QVariant(1000)},
    {"tubeInInterval", "int", QVariant(1000)},
    {"autoOutputRetryInterval", "int", QVariant(1000)},
    {"devNetworkTimeout", "int", QVariant(10000)},
    {"isAutoTray", "bool", QVariant(true)},
    {"isAdapterMatchChecked", "bool", QVariant(false)},
    {"isAdapterMatchUsed", "bool", QVariant(false)},
    {"isLoggingCv", "bool", QVariant(false)},
    {"isReeloutDumb", "bool", QVariant(false)},
    {"isTrayDumb", "bool", QVariant(false)},
    {"cvThreshold", "double", QVariant(1.0)},
};

// Real properties that prop leaves out of the JSON. reset keeps their current values too, as
// resetKeepsTheKeptOnes checks.
const QStringList transientKeys{QStringLiteral("machStatusUpdateInterval"),
                                QStringLiteral("machIoWaitInterval"),
                                QStringLiteral("autoOutputRetryInterval")};

// Every value of prop() changed to something else of the same JSON type.
QJsonObject changedCopy(const QJsonObject &json)
{
    QJsonObject changed;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QJsonValue v = it.value();
        // The new value has to differ and still pass the type rules. Adding the whole number 7
        // keeps whole numbers whole (100 becomes 107), because some keys refuse a fraction.
        if (v.isBool())
            changed.insert(it.key(), !v.toBool());
        else if (v.isString())
            changed.insert(it.key(), v.toString() + QStringLiteral(".example"));
        else
            changed.insert(it.key(), v.toDouble() + 7);
    }
    return changed;
}

// Walks the keys of after only: a key that is new there counts as changed, since before yields an
// undefined value for it, while a key that has disappeared goes unreported. Hence the separate
// checks of size and contents.
QStringList changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    QStringList keys;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            keys << it.key();
    }
    keys.sort();
    return keys;
}

// Counts change signals of every property, by name.
class ChangeCounter : public QObject {
public:
    explicit ChangeCounter(Option *option)
    {
        const QMetaObject *mo = option->metaObject();
        // Starting at propertyOffset() leaves out inherited properties such as QObject's
        // objectName.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.hasNotifySignal())
                m_spies.emplace(QString::fromLatin1(p.name()),
                                std::make_unique<QSignalSpy>(option, p.notifySignal()));
        }
    }
    // Names each property once, however often its signal came. The spies record from construction
    // on, so a test creates the counter after its preparing setter calls to keep those out of the
    // result.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0)
                names << name;
        }
        names.sort();
        return names;
    }
    int count(const QString &name) const { return int(m_spies.at(name)->count()); }

private:
    // Held by pointer because a QSignalSpy, being a QObject, cannot be copied or moved.
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own. Whoever installs captureInfo clears the list first.
QStringList infoLines;
void captureInfo(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // While this handler is installed, messages of other types are dropped rather than printed.
    if (type == QtInfoMsg)
        infoLines << message;
}
} // namespace

class TstOption : public QObject {
    Q_OBJECT

private:
    // Declared before m_config, so that on destruction the Config goes first and its folder
    // afterwards.
    QTemporaryDir m_dir;
    std::unique_ptr<Config> m_config;

    // Replaces the shared Config. The registry pointer is cleared before the old object is
    // destroyed, so it never points to a dead one. The environment variable is set only around the
    // constructor, so a test sees its effect through this Config alone and later ones do not
    // inherit it.
    void useConfig(bool forcedCv)
    {
        objectRegistry.config = nullptr;
        m_config.reset();
        qputenv("tovra_is_forced_cv", forcedCv ? "true" : "false");
        m_config = std::make_unique<Config>(m_dir.filePath(QStringLiteral("config.ini")));
        qunsetenv("tovra_is_forced_cv");
        objectRegistry.config = m_config.get();
    }

private slots:
    // Qt Test calls this before every test function and every data row, which also undoes the
    // forced setting that setPropEmptyAndForcedCv leaves behind.
    void init() { useConfig(false); }
    // Runs once after the last test and takes the pointer out of the global registry before the
    // Config it refers to is destroyed.
    void cleanupTestCase()
    {
        objectRegistry.config = nullptr;
        m_config.reset();
    }

    void propHasTheSixtyKeys();
    void propKeepsOtherKeys();
    void setPropTypeRules_data();
    void setPropTypeRules();
    void setPropRoundTrip();
    void setPropEmptyAndForcedCv();
    void setLabelPropOnlyLabelKeys();
    void resetKeepsTheKeptOnes();
    void settersLogAndCompare();
    void changeFromAnotherThread();
    void setterNeverWaitsForAStoppedLoop();
};

void TstOption::propHasTheSixtyKeys()
{
    Option option;
    QJsonObject json;
    QCOMPARE(option.prop(json), 0);
    QCOMPARE(json.size(), 60);
    QCOMPARE(json.value(QStringLiteral("version")).toInt(), 9);
    for (const QString &key : transientKeys)
        QVERIFY(!json.contains(key));

    // The properties, their types and values, against the list above; every one but the
    // transient three is in the JSON under its own name with its value.
    const QMetaObject *mo = option.metaObject();
    // Comes before the loop because the loop trusts the two lists to be equally long; an added
    // property would otherwise pass unnoticed.
    QCOMPARE(mo->propertyCount() - mo->propertyOffset(), int(std::size(expectedProperties)));
    for (int i = 0; i < int(std::size(expectedProperties)); ++i) {
        const Expected &expected = expectedProperties[i];
        const QMetaProperty property = mo->property(mo->propertyOffset() + i);
        QCOMPARE(property.name(), expected.name);
        QCOMPARE(property.typeName(), expected.type);
        const QVariant value = property.read(&option);
        QVERIFY2(value == expected.value, expected.name);
        const QString name = QString::fromLatin1(expected.name);
        // Works in both directions: a transient key must be missing and every other one present.
        QCOMPARE(json.contains(name), !transientKeys.contains(name));
        // A JSON number may come back as a different numeric type than the int in the table;
        // QVariant's comparison converts between them, so 9 still equals 9.
        if (json.contains(name))
            QVERIFY2(json.value(name).toVariant() == expected.value, expected.name);
    }
    QCOMPARE(json.value(QStringLiteral("alarmBuzz")), QJsonValue(true));
    QCOMPARE(json.value(QStringLiteral("slotPlaceGap")), QJsonValue(-1.0));
    QCOMPARE(json.value(QStringLiteral("maxFailInRowOnDevice")), QJsonValue(8));
    QCOMPARE(json.value(QStringLiteral("ioNg")), QJsonValue(7));
    QCOMPARE(json.value(QStringLiteral("progPort")), QJsonValue(8080));
    QCOMPARE(json.value(QStringLiteral("progHost")), QJsonValue(QStringLiteral("localhost")));
    QCOMPARE(option.machIoWaitInterval(), 200);
}

void TstOption::propKeepsOtherKeys()
{
    Option option;
    // prop writes into the object it is given instead of replacing it: "foreign" survives, making
    // 60 + 1 = 61 keys, while the stale speed 3 is overwritten with the current 0.
    QJsonObject json{{QStringLiteral("foreign"), 1}, {QStringLiteral("speed"), 3}};
    option.prop(json);
    QCOMPARE(json.size(), 61);
    QCOMPARE(json.value(QStringLiteral("speed")).toInt(), 0);
}

// Each row applies one key to a new Option. "Kept" in a row's name means that the value is refused
// and the construction value stays. Numbers follow different rules by key: speed refuses 2.5 and
// stays 0, whereas slotPickStableTime cuts 150.9 to 150 and defaultNozzle cuts -1.9 to -1, toward
// zero.
void TstOption::setPropTypeRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("whole: fraction kept") << "speed" << QJsonValue(2.5) << QVariant(0);
    QTest::newRow("whole: whole number") << "speed" << QJsonValue(3.0) << QVariant(3);
    QTest::newRow("whole: text kept") << "progPort" << QJsonValue(QStringLiteral("81")) << QVariant(8080);
    QTest::newRow("truncated") << "slotPickStableTime" << QJsonValue(150.9) << QVariant(150);
    QTest::newRow("truncated negative") << "defaultNozzle" << QJsonValue(-1.9) << QVariant(-1);
    QTest::newRow("number") << "cvThreshold" << QJsonValue(0.35) << QVariant(0.35);
    QTest::newRow("number: bool kept") << "slotPickGap" << QJsonValue(true) << QVariant(1.0);
    QTest::newRow("bool: number kept") << "alarmBuzz" << QJsonValue(0) << QVariant(true);
    QTest::newRow("bool") << "dryRun" << QJsonValue(true) << QVariant(true);
    QTest::newRow("host: number kept")
        << "progHost" << QJsonValue(1) << QVariant(QStringLiteral("localhost"));
    QTest::newRow("host") << "pin3dHost" << QJsonValue(QStringLiteral("10.0.0.7"))
                          << QVariant(QStringLiteral("10.0.0.7"));
    QTest::newRow("version never read") << "version" << QJsonValue(3) << QVariant(9);
    QTest::newRow("transient never read") << "machIoWaitInterval" << QJsonValue(5) << QVariant(200);
}

void TstOption::setPropTypeRules()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QVariant, expected);
    Option option;
    // The result is 0 even when the value is refused or the key is ignored, so a caller cannot
    // learn from it whether anything was applied.
    QCOMPARE(option.setProp(QJsonObject{{key, value}}), 0);
    QCOMPARE(option.property(key.toLatin1().constData()), expected);
}

void TstOption::setPropRoundTrip()
{
    Option source;
    QJsonObject defaults;
    source.prop(defaults);
    const QJsonObject changed = changedCopy(defaults);
    source.setProp(changed);
    QJsonObject applied;
    source.prop(applied);
    // Every key but version takes the new value.
    QStringList expected = changedKeys(defaults, changed);
    // changedCopy also alters version, from 9 to 16, but setProp ignores that key, which leaves 59
    // of the 60.
    expected.removeOne(QStringLiteral("version"));
    QCOMPARE(changedKeys(defaults, applied), expected);
    QCOMPARE(expected.size(), 59);

    // The second Option still has its construction values, and all 59 applied values differ from
    // them. Each must therefore fire its own signal, which shows a setter wired to the wrong
    // signal or to none.
    Option target;
    ChangeCounter counter(&target);
    target.setProp(applied);
    QJsonObject copied;
    target.prop(copied);
    QCOMPARE(copied, applied);
    QCOMPARE(counter.fired().size(), 59);
}

void TstOption::setPropEmptyAndForcedCv()
{
    {
        // The inner block ends this Option's life before useConfig below destroys the Config it
        // was created under.
        Option option;
        option.setAutoCvForInpick(false);
        ChangeCounter counter(&option);
        option.setProp(QJsonObject());
        QVERIFY(counter.fired().isEmpty());
    }
    useConfig(true);
    Option option;
    // The construction value is already true, so it is turned off first; otherwise forcing it on
    // would change nothing and fire no signal.
    option.setAutoCvForInpick(false);
    ChangeCounter counter(&option);
    option.setProp(QJsonObject());
    QCOMPARE(counter.fired(), QStringList{QStringLiteral("autoCvForInpick")});
    QCOMPARE(option.autoCvForInpick(), true);
    // An explicit false in the JSON does not win over the forced setting either.
    option.setProp(QJsonObject{{QStringLiteral("autoCvForInpick"), false}});
    QCOMPARE(option.autoCvForInpick(), true);
    // A label file never touches it.
    option.setAutoCvForInpick(false);
    option.setLabelProp(QJsonObject());
    QCOMPARE(option.autoCvForInpick(), false);
}

void TstOption::setLabelPropOnlyLabelKeys()
{
    Option option;
    QJsonObject defaults;
    option.prop(defaults);
    ChangeCounter counter(&option);
    // Offers a changed value for all 60 keys, so any key outside labelKeys that got through would
    // show up in both comparisons.
    option.setLabelProp(changedCopy(defaults));
    QJsonObject after;
    option.prop(after);
    QStringList expected = labelKeys;
    expected.sort();
    QCOMPARE(changedKeys(defaults, after), expected);
    QCOMPARE(counter.fired(), expected);

    // Timing keys take whole numbers only here; autoMultiPick still truncates.
    Option other;
    // setProp would turn the same 150.9 into 150; here it is refused and 100 stays. The two
    // functions need separate rules for this key.
    other.setLabelProp(QJsonObject{{QStringLiteral("slotPickStableTime"), 150.9},
                                   {QStringLiteral("autoMultiPick"), 3.9},
                                   {QStringLiteral("icOpTimeout"), 600},
                                   {QStringLiteral("speed"), 3}});
    QCOMPARE(other.slotPickStableTime(), 100);
    QCOMPARE(other.autoMultiPick(), 3);
    QCOMPARE(other.icOpTimeout(), 600);
    QCOMPARE(other.speed(), 0);
}

void TstOption::resetKeepsTheKeptOnes()
{
    Option option;
    // The values up to the counter all differ from the construction values, so a property that
    // reset wrongly touched, or wrongly left alone, becomes visible.
    option.setSkipReadyCheck(3);
    option.setIsLoggingCv(true);
    option.setIsReeloutDumb(true);
    option.setIsTrayDumb(true);
    option.setMachStatusUpdateInterval(1);
    option.setMachIoWaitInterval(2);
    option.setAutoOutputRetryInterval(3);
    option.setSpeed(3);
    option.setProgHost(QStringLiteral("elsewhere"));
    ChangeCounter counter(&option);
    QCOMPARE(option.reset(), 0);

    QCOMPARE(option.skipReadyCheck(), 3);
    QCOMPARE(option.isLoggingCv(), true);
    QCOMPARE(option.isReeloutDumb(), true);
    QCOMPARE(option.isTrayDumb(), true);
    QCOMPARE(option.machStatusUpdateInterval(), 1);
    QCOMPARE(option.machIoWaitInterval(), 2);
    QCOMPARE(option.autoOutputRetryInterval(), 3);

    QCOMPARE(option.speed(), 0);
    // reset does not simply return to the construction values: alarmBuzz goes from true to false,
    // the stable and puff times from 100 to 200, and maxFailInRowOnDevice from 8 to 6.
    QCOMPARE(option.alarmBuzz(), false);
    QCOMPARE(option.slotPickStableTime(), 200);
    QCOMPARE(option.socketPlacePuffTime(), 200);
    QCOMPARE(option.maxFailInRowOnDevice(), 6);
    QCOMPARE(option.progHost(), QStringLiteral("localhost"));
    QCOMPARE(option.version(), 9);
    // Only real changes signal: the kept properties are absent, and so are those that already had
    // their reset value.
    QCOMPARE(counter.fired(),
             (QStringList{"alarmBuzz", "maxFailInRowOnDevice", "progHost", "slotPickStableTime",
                          "slotPlacePuffTime", "slotPlaceStableTime", "socketPickStableTime",
                          "socketPlacePuffTime", "socketPlaceStableTime", "speed"}));
}

void TstOption::settersLogAndCompare()
{
    Option option;
    QSignalSpy speed(&option, &Option::speedChanged);
    QSignalSpy gap(&option, &Option::slotPickGapChanged);
    QSignalSpy host(&option, &Option::pin3dHostChanged);
    QSignalSpy updated(&option, &Option::updated);

    infoLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureInfo);
    // The second call changes nothing, yet it is logged again: the log line is written whether or
    // not the value differs, the signal only when it does.
    option.setSpeed(2);
    option.setSpeed(2);
    // A difference of 1e-13 counts as equal, so no signal follows, and with six significant digits
    // the log shows plain 1.
    option.setSlotPickGap(1.0 + 1e-13);
    option.setAlarmBuzz(false);
    option.setMultiPickXError(0.1234567);
    // This setter and the next two add no line to the expected log, so not every setter logs.
    option.setPin3dHost(option.pin3dHost());
    option.setDefaultDev(4);
    option.setCvThreshold(0.5);
    qInstallMessageHandler(previous);

    // The inner quotes belong to the message, as QDebug puts them around a QString.
    QCOMPARE(infoLines, (QStringList{"\"newSpeed 2\"", "\"newSpeed 2\"", "\"newSlotPickGap 1\"",
                                     "\"newAlarmBuzz 0\"", "\"newMultiPickXError 0.123457\""}));
    QCOMPARE(speed.count(), 1);
    QCOMPARE(gap.count(), 0);
    QCOMPARE(host.count(), 0);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(option.defaultDev(), 4);
}

void TstOption::changeFromAnotherThread()
{
    Option option;
    QSignalSpy host(&option, &Option::progHostChanged);
    // The direct connection runs the lambda in whichever thread emits, so owner records the
    // emitting thread. A queued one would always report this thread and prove nothing.
    QThread *owner = nullptr;
    connect(
        &option, &Option::progHostChanged, this, [&] { owner = QThread::currentThread(); },
        Qt::DirectConnection);

    // The remote interface's way: a thread of its own applies a received object.
    std::atomic<bool> done = false;
    QThread *remote = QThread::create([&] {
        option.setProp(QJsonObject{{QStringLiteral("progHost"), QStringLiteral("192.168.1.20")},
                                   {QStringLiteral("speed"), 1}});
        option.setPin3dHost(QStringLiteral("192.168.1.21"));
        done = true;
    });
    remote->start();
    // QTRY keeps processing events while it waits, so work that the setters pass to this thread,
    // where the Option lives, can run.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    // done is set shortly before the thread function returns; a QThread must have finished before
    // it is deleted.
    QVERIFY(remote->wait(10000));
    delete remote;

    QCOMPARE(option.progHost(), QStringLiteral("192.168.1.20"));
    QCOMPARE(option.pin3dHost(), QStringLiteral("192.168.1.21"));
    QCOMPARE(option.speed(), 1);
    QCOMPARE(host.count(), 1);
    // The call came from the other thread, but the signal was emitted in the Option's own.
    QCOMPARE(owner, QThread::currentThread());
}

void TstOption::setterNeverWaitsForAStoppedLoop()
{
    Option option;
    // The main event loop runs once and returns, as at shut-down; afterwards this thread
    // runs no queued work while it waits for the late setter.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // The timer of zero length ends the loop as soon as it starts.
    QCoreApplication::exec();
    QThread *late = QThread::create([&option] {
        option.setSpeed(3);
        option.setProp(QJsonObject{{QStringLiteral("progPort"), 9000}});
    });
    late->start();
    // Unlike QTRY, wait() processes no events. A setter that blocked until this thread had run
    // something for it would hang here until the 10 seconds are over and fail the test.
    QVERIFY(late->wait(10000));
    delete late;
    QCOMPARE(option.speed(), 3);
    QCOMPARE(option.progPort(), 9000);

    // An owner thread that has ended runs nothing either.
    QThread owner;
    owner.start();
    // Created here and then moved, so the Option belongs to a thread that no longer runs by the
    // time setSpeed is called.
    auto *onEnded = new Option;
    onEnded->moveToThread(&owner);
    owner.quit();
    QVERIFY(owner.wait(10000));
    onEnded->setSpeed(2);
    QCOMPARE(onEnded->speed(), 2);
    // The Option has no parent, so it is deleted by hand, once its thread has ended and can no
    // longer deliver events to it.
    delete onEnded;
}

QTEST_GUILESS_MAIN(TstOption)
#include "tst_option.moc"
