/*
 * Checks how Config turns the text of an ini file, environment variables and built-in defaults
 * into typed settings, and which texts it rejects, corrects or keeps as written. A test writes its
 * file and sets its variables first and constructs the Config afterwards, since malformed values
 * throw from the constructor. Data-driven tests pair a raw text with the value expected from the
 * getters. Files lie in a numbered folder per case, while variables belong to the whole process
 * and are recorded so that cleanup() can remove them. ConfigIni, the reader of groups and keys, is
 * also tested directly for its key order.
 */
#include "core/Config.h"
#include "core/ConfigIni.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>
#include <functional>

// Each test writes its own config.ini and sets only the variables it names; every
// "tovra_" variable it set is removed again afterwards.
class TstConfig : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_setVariables;
    // Raised by init(), which Qt runs before each data row as well, so two rows of one test don't
    // share a folder.
    int m_case = 0;

    // A folder of its own per test case: Qt caches settings files by path.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("%1/config.ini").arg(m_case)); }
    // The text replaces the whole file and is written byte for byte, so callers control line ends
    // and encoding. A failing check in here marks the test as failed but returns only from this
    // helper.
    void writeIni(const QByteArray &text)
    {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Takes the full name with its "tovra_" prefix. An empty value still sets the variable, which
    // several tests tell apart from leaving it unset.
    void setVariable(const QString &name, const QByteArray &value)
    {
        qputenv(name.toLocal8Bit().constData(), value);
        m_setVariables << name;
    }
    // The brief of the Ex that constructing a Config throws, or empty.
    QString constructionError()
    {
        try {
            Config config(iniPath());
        } catch (const Ex &ex) {
            if (ex.error() != Exx::EX_CONFIG)
                return QStringLiteral("wrong code %1").arg(ex.code());
            return ex.brief();
        }
        return QString();
    }

private slots:
    void init();
    void cleanup();

    void defaultsWithoutFile();
    void precedence_data();
    void precedence();
    void fileOnlyKeysIgnoreEnvironment();
    void commaValuesReadAsWritten();
    void groupKeysInFileOrder();
    void oneRuleForEveryValue_data();
    void oneRuleForEveryValue();
    void pluginArgs_data();
    void pluginArgs();
    void setLangKeepsTheFile_data();
    void setLangKeepsTheFile();
    void booleanAndIntegerText_data();
    void booleanAndIntegerText();
    void triples_data();
    void triples();
    void malformedValue_data();
    void malformedValue();
    void onePortForBothRemoteKeys_data();
    void onePortForBothRemoteKeys();
    void valuesReadOtherwiseAreKeptForTheDayLog_data();
    void valuesReadOtherwiseAreKeptForTheDayLog();
    void board();
    void cvAlgo();
    void setLang();
    void inMemorySetters();
    void conversions_data();
    void conversions();
    void limitsThatAreNotFinite_data();
    void limitsThatAreNotFinite();
    void speedsStayWithinTheirLimits_data();
    void speedsStayWithinTheirLimits();
};

void TstConfig::init()
{
    QVERIFY(m_dir.isValid());
    ++m_case;
    // QFile creates no folders, so the one for this case has to exist before writeIni() is called.
    // The file itself is left out, as some tests need it absent.
    QVERIFY(QDir(m_dir.path()).mkpath(QString::number(m_case)));
}

// Qt calls this after a failed case too, so a variable never reaches the next case.
void TstConfig::cleanup()
{
    for (const QString &name : std::as_const(m_setVariables))
        qunsetenv(name.toLocal8Bit().constData());
    m_setVariables.clear();
}

void TstConfig::defaultsWithoutFile()
{
    Config config(iniPath());
    QCOMPARE(config.lang(), QStringLiteral("system"));
    QCOMPARE(config.alarmStatusError(), QStringLiteral("red,buzz"));
    QCOMPARE(config.alarmStatusProbe(), QStringLiteral("yellow,green"));
    QCOMPARE(config.lowerCameraId(), QStringLiteral("下相机"));
    QCOMPARE(config.upperCameraId(), QStringLiteral("上相机"));
    QCOMPARE(config.cameraLowerUse(), QStringLiteral("Huaray"));
    QCOMPARE(config.shimmedCard(), false);
    QCOMPARE(config.spXLimit(), SpeedPattern(2000000, 2400000, 2400000));
    QCOMPARE(config.spULimit(), SpeedPattern(1000000, 1000000, 1000000));
    QCOMPARE(config.srZMedium(), SpeedRatio(0.8, 0.8, 0.8));
    QCOMPARE(config.srXCrawl(), SpeedRatio(0.1, 0.1, 0.1));
    QCOMPARE(config.sysPosLimit(), QVector3D(334200, 358160, 12533));
    QCOMPARE(config.sysNegLimit(), QVector3D(-11333, -41833, -10));
    // A full turn of 360 degrees is 10000 pulses, about 27.78 pulses a degree.
    QCOMPARE(config.ppdU(), 10000.0 / 360.0);
    QCOMPARE(config.ptLeft(), QPointF(800, 400));
    QCOMPARE(config.trayExchangeTimeOut(), 60000);
    QCOMPARE(config.shimmedRatio(), 1.0);
    QCOMPARE(config.reeloutSteps(), QStringLiteral("H100L100"));
    QCOMPARE(config.pluginArgs(), QStringList{QStringLiteral("a.txt")});
    // No plugin program unless the file names one: empty means none is started.
    QVERIFY(config.pluginExe().isEmpty());
    QCOMPARE(config.logDaysToKeep(), 7);
    QVERIFY(config.endUser().isEmpty());
    QVERIFY(config.user().isEmpty());
    QCOMPARE(config.isAutoTestEnabled(), false);
    // Subtracting the offset leaves out the properties inherited from QObject. The number has to
    // be adapted whenever a property is added to Config or removed from it.
    QCOMPARE(config.metaObject()->propertyCount() - config.metaObject()->propertyOffset(), 75);
    // Reading never creates the file.
    QVERIFY(!QFile::exists(iniPath()));
}

void TstConfig::precedence_data()
{
    QTest::addColumn<QByteArray>("ini");
    // Kept apart from the value, because a variable that is set but empty differs from one that
    // isn't set.
    QTest::addColumn<bool>("setVar");
    QTest::addColumn<QByteArray>("var");
    QTest::addColumn<bool>("expected");
    QTest::newRow("default") << QByteArray() << false << QByteArray() << false;
    QTest::newRow("file") << QByteArray("shimmed_card=true\n") << false << QByteArray() << true;
    QTest::newRow("file under [General]")
        << QByteArray("[General]\nshimmed_card=true\n") << false << QByteArray() << true;
    QTest::newRow("variable beats file")
        << QByteArray("shimmed_card=false\n") << true << QByteArray("1") << true;
    QTest::newRow("variable beats default") << QByteArray() << true << QByteArray("yes") << true;
    // An empty variable is a value like any other: it hides the file's true and reads as false.
    QTest::newRow("empty variable beats file")
        << QByteArray("shimmed_card=true\n") << true << QByteArray() << false;
    // The setting belongs to the top level, so the same name under [ui] is another key and the
    // default stays.
    QTest::newRow("key in another group")
        << QByteArray("[ui]\nshimmed_card=true\n") << false << QByteArray() << false;
}

void TstConfig::precedence()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, setVar);
    QFETCH(QByteArray, var);
    QFETCH(bool, expected);
    writeIni(ini);
    if (setVar)
        setVariable(QStringLiteral("tovra_shimmed_card"), var);
    Config config(iniPath());
    QCOMPARE(config.shimmedCard(), expected);
}

void TstConfig::fileOnlyKeysIgnoreEnvironment()
{
    writeIni("end_user=acme\nlog_days_to_keep=30\n[ui]\nlang=en_US\n[plugin]\nplugin_exe=/bin/true\n"
             "plugin_enabled=true\n");
    // The variables cover the names with and without their group. If one were read, the text would
    // show up in the strings, or as 0 in log_days_to_keep, where the file has 30.
    for (const char *key : {"end_user", "log_days_to_keep", "lang", "ui/lang", "plugin_exe", "plugin_args",
                            "plugin_enabled", "plugin/plugin_exe"})
        setVariable(QStringLiteral("tovra_%1").arg(QLatin1String(key)), "from-environment");
    Config config(iniPath());
    QCOMPARE(config.endUser(), QStringLiteral("acme"));
    QCOMPARE(config.logDaysToKeep(), 30);
    QCOMPARE(config.lang(), QStringLiteral("en_US"));
    QCOMPARE(config.pluginExe(), QStringLiteral("/bin/true"));
    // The file doesn't set this key, so the default has to appear and not the variable's text.
    QCOMPARE(config.pluginArgs(), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(config.isPluginEnabled(), true);
}

// QSettings would split an unquoted value with commas into a list. Here the text comes back whole,
// with or without quotes, and plugin_args alone is then split into items.
void TstConfig::commaValuesReadAsWritten()
{
    writeIni("alarm_status_error=red,green,buzz\nalarm_status_idle=\"yellow,buzz\"\nquick_io=input,output,no-"
             "good\nalarm_status_busy = yellow, buzz\n"
             "[plugin]\nplugin_args=-a,b.txt\n[cv]\nRing=x,y\nOnTheFly=a, b\n");
    Config config(iniPath());
    QCOMPARE(config.alarmStatusError(), QStringLiteral("red,green,buzz"));
    QCOMPARE(config.alarmStatusIdle(), QStringLiteral("yellow,buzz"));
    QCOMPARE(config.quickIo(), QStringLiteral("input,output,no-good"));
    QCOMPARE(config.pluginArgs(), (QStringList{QStringLiteral("-a"), QStringLiteral("b.txt")}));
    QCOMPARE(config.cvAlgo(QStringLiteral("Ring")), QStringLiteral("x,y"));
    // Qt's reader would drop the blanks after the commas
    QCOMPARE(config.alarmStatusBusy(), QStringLiteral("yellow, buzz"));
    QCOMPARE(config.cvAlgo(QStringLiteral("OnTheFly")), QStringLiteral("a, b"));
    QCOMPARE(config.loadValue(QStringLiteral("alarm_status_error"), QString()),
             QStringLiteral("red,green,buzz"));
}

// A camera's group lists its features in the order they are to be applied.
void TstConfig::groupKeysInFileOrder()
{
    // Gain appears twice and the camera's group is opened twice. A repeated key keeps its first
    // place but takes its last value, 5, and the second section continues the first, which puts
    // Omega at the end. The commented line and the key with a backslash in its name are not
    // listed.
    writeIni("[General]\nz=1\n[\xe4\xb8\x8b\xe7\x9b\xb8\xe6\x9c\xba]\nWidth=9\nGain=2\n; Note=1\n"
             "sub\\Key=3\nAlpha=4\nGain=5\n[other]\nB=1\n[\xe4\xb8\x8b\xe7\x9b\xb8\xe6\x9c\xba]\n"
             "Omega=6\n");
    const ConfigIni ini(iniPath());
    const QString group = QStringLiteral("下相机");
    QCOMPARE(ini.keys(group), (QStringList{QStringLiteral("Width"), QStringLiteral("Gain"),
                                           QStringLiteral("Alpha"), QStringLiteral("Omega")}));
    QCOMPARE(ini.text(group, QStringLiteral("Gain")), QStringLiteral("5"));
    QCOMPARE(ini.keys(QString()), QStringList{QStringLiteral("z")});
    QCOMPARE(ini.keys(QStringLiteral("missing")), QStringList());
}

void TstConfig::oneRuleForEveryValue_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");
    // The comment goes together with the blanks before it.
    QTest::newRow("inline comment") << QByteArray("quick_io=red,buzz ; the alarm\n") << "red,buzz";
    QTest::newRow("comment without comma") << QByteArray("quick_io=red ; the alarm\n") << "red";
    QTest::newRow("quoted") << QByteArray("quick_io=\"x, y\"\n") << "x, y";
    // Inside quotes a semicolon starts no comment. The quotes are dropped and the rest of the
    // value is joined on: "red;x",buzz gives red;x,buzz.
    QTest::newRow("quoted semicolon") << QByteArray("quick_io=\"red;x\",buzz\n") << "red;x,buzz";
    QTest::newRow("escaped backslash") << QByteArray("quick_io=C:\\\\tools,x\n") << "C:\\tools,x";
    QTest::newRow("escaped quotes") << QByteArray("quick_io=say \\\"hi\\\",x\n") << "say \"hi\",x";
    // A backslash at the line end joins the next line to the value without the line break. The
    // line after that is a key of its own again.
    QTest::newRow("continued line") << QByteArray("quick_io=red,\\\ngreen\nfast_forward=2\n") << "red,green";
    QTest::newRow("blanks after commas") << QByteArray("quick_io = yellow, buzz  \n") << "yellow, buzz";
    QTest::newRow("last one wins") << QByteArray("quick_io=1,2\nquick_io=3,4\n") << "3,4";
    // [General] stands for the top level, so the later quick_io under [cv] doesn't replace this
    // one.
    QTest::newRow("under [General]") << QByteArray("[General]\nquick_io=1,2\n[cv]\nquick_io=5\n") << "1,2";
    QTest::newRow("comment line") << QByteArray("; quick_io=1,2\nquick_io=3\n") << "3";
    QTest::newRow("utf-8") << QByteArray("quick_io=上相机,下\n") << "上相机,下";
    QTest::newRow("empty") << QByteArray("quick_io=\n") << "";
}

void TstConfig::oneRuleForEveryValue()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    writeIni(ini);
    Config config(iniPath());
    QCOMPARE(config.quickIo(), expected);
    // Getter and loadValue() must agree on each text. The default "absent" also proves that an
    // empty value counts as present: the row "empty" expects an empty string, not the default.
    QCOMPARE(config.loadValue(QStringLiteral("quick_io"), QStringLiteral("absent")), expected);
}

void TstConfig::pluginArgs_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("expected");
    // An empty value means no arguments at all. It is not the same as a missing key, which gives
    // the default a.txt.
    QTest::newRow("empty") << QByteArray("") << QStringList();
    QTest::newRow("blank") << QByteArray("   ") << QStringList();
    QTest::newRow("one") << QByteArray("run.txt") << QStringList{"run.txt"};
    QTest::newRow("two") << QByteArray("-a,b.txt") << QStringList{"-a", "b.txt"};
    QTest::newRow("blanks around") << QByteArray(" -a , b.txt ") << QStringList{"-a", "b.txt"};
    // The split respects quotes, so this comma belongs to the first item.
    QTest::newRow("quoted comma") << QByteArray("\"x,y\",z") << QStringList{"x,y", "z"};
    QTest::newRow("comment") << QByteArray("-a,b.txt ; the job") << QStringList{"-a", "b.txt"};
    // An empty item between two commas is passed on as an empty argument, although a wholly empty
    // value gives no item.
    QTest::newRow("empty item kept") << QByteArray("-a,,b") << QStringList{"-a", "", "b"};
}

void TstConfig::pluginArgs()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, expected);
    writeIni("[plugin]\nplugin_args=" + value + "\n");
    Config config(iniPath());
    QCOMPARE(config.pluginArgs(), expected);
}

void TstConfig::setLangKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Holds a comment line, a trailing comment and blanks around signs, all of which a rewrite
    // through QSettings would lose. The result must repeat it byte for byte.
    const QByteArray head = "; machine settings\nfast_forward=1 ; fast\nalarm_status_busy = yellow, buzz\n";
    QTest::newRow("changed in place")
        << head + "[ui]\n; chosen in the main window\nlang=en_US ; the operator's\n[cv]\nRing=x,y\n"
        << head + "[ui]\n; chosen in the main window\nlang=zh_CN ; the operator's\n[cv]\nRing=x,y\n";
    // The new key goes to the end of its own group and not to the end of the file, where it would
    // fall under [cv].
    QTest::newRow("added to its group") << head + "[ui]\nscale=2\n[cv]\nRing=x,y\n"
                                        << head + "[ui]\nscale=2\nlang=zh_CN\n[cv]\nRing=x,y\n";
    // The text before has no final line break, so one is added to keep the new group header on a
    // line of its own.
    QTest::newRow("group added") << head + "[cv]\nRing=x,y" << head + "[cv]\nRing=x,y\n[ui]\nlang=zh_CN\n";
    QTest::newRow("no file") << QByteArray() << QByteArray("[ui]\nlang=zh_CN\n");
}

void TstConfig::setLangKeepsTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // An empty text stands for no file at all, which setLang() then has to create.
    if (!before.isEmpty())
        writeIni(before);
    {
        // Destroyed at the end of this block, so the file is read after the writer is gone.
        Config config(iniPath());
        config.setLang(QStringLiteral("zh_CN"));
    }
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    Config again(iniPath());
    QCOMPARE(again.lang(), QStringLiteral("zh_CN"));
}

void TstConfig::booleanAndIntegerText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<int>("integer");
    // Booleans don't follow the word's meaning: "no" is true. Of the texts here only an empty one,
    // 0 and false in any letter case read as false.
    QTest::newRow("no") << QByteArray("no") << true << 0;
    QTest::newRow("FALSE") << QByteArray("FALSE") << false << 0;
    QTest::newRow("False") << QByteArray("False") << false << 0;
    QTest::newRow("0") << QByteArray("0") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("1") << QByteArray("1") << true << 1;
    QTest::newRow("-25") << QByteArray("-25") << true << -25;
    // A whole number is expected from the entire text, so neither 1.5 nor 12abc gives the digits
    // it starts with; both read as 0. As booleans they are true.
    QTest::newRow("1.5") << QByteArray("1.5") << true << 0;
    QTest::newRow("12abc") << QByteArray("12abc") << true << 0;
}

void TstConfig::booleanAndIntegerText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, boolean);
    QFETCH(int, integer);
    // The same text goes to a boolean and to two integers, of which log_days_to_keep is read from
    // the file only, so both ways of reading must agree.
    writeIni("is_debug_enabled=" + text + "\nfast_forward=" + text + "\nlog_days_to_keep=" + text + "\n");
    Config config(iniPath());
    QCOMPARE(config.isDebugEnabled(), boolean);
    QCOMPARE(config.fastForward(), integer);
    QCOMPARE(config.logDaysToKeep(), integer);
}

// With three parts present, a part that isn't a number reads as 0 and leaves its neighbours alone:
// "10 x 30" gives 10, 0, 30. A wrong number of parts ends the construction instead, as
// malformedValue() checks.
void TstConfig::triples_data()
{
    QTest::addColumn<QByteArray>("var");
    QTest::addColumn<SpeedPattern>("pattern");
    QTest::newRow("numbers") << QByteArray("10 20 30") << SpeedPattern(10, 20, 30);
    QTest::newRow("words") << QByteArray("fast faster fastest") << SpeedPattern(0, 0, 0);
    QTest::newRow("one bad part") << QByteArray("10 x 30") << SpeedPattern(10, 0, 30);
}

void TstConfig::triples()
{
    QFETCH(QByteArray, var);
    QFETCH(SpeedPattern, pattern);
    // The test mixes the sources: x comes from the variable, y from the default, and the ratio and
    // the negative limit from the file.
    setVariable(QStringLiteral("tovra_sp_x_limit"), var);
    writeIni("sr_y_low=0.5 0.25 0.125\naxes_neg_limit=-1.5 -2 -3\n");
    Config config(iniPath());
    QCOMPARE(config.spXLimit(), pattern);
    QCOMPARE(config.spYLimit(), SpeedPattern(2000000, 2400000, 2400000));
    QCOMPARE(config.srYLow(), SpeedRatio(0.5, 0.25, 0.125));
    QCOMPARE(config.sysNegLimit(), QVector3D(-1.5f, -2, -3));
}

void TstConfig::malformedValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("fromEnvironment");
    QTest::newRow("two numbers") << "sp_x_limit" << QByteArray("1 2") << false;
    // Members are parted by exactly one blank; two in a row are refused and not taken as one.
    QTest::newRow("double blank") << "sp_x_limit" << QByteArray("1  2 3") << false;
    // A set but empty variable doesn't fall back to the default limit. It is a triple without
    // members and is refused.
    QTest::newRow("empty variable") << "sp_x_limit" << QByteArray("") << true;
    QTest::newRow("ratio of four") << "sr_u_high" << QByteArray("1 1 1 1") << true;
    // Commas don't separate the members of a triple.
    QTest::newRow("vector") << "axes_pos_limit" << QByteArray("1,2,3") << false;
    // The remote interface's keys have no default to fall back on.
    QTest::newRow("port of letters") << "remote_http_port" << QByteArray("80x1") << false;
    QTest::newRow("port past range") << "remote_ws_port" << QByteArray("70000") << true;
    QTest::newRow("negative port") << "remote_http_port" << QByteArray("-1") << false;
    QTest::newRow("empty port variable") << "remote_ws_port" << QByteArray("") << true;
    QTest::newRow("host no address") << "remote_host" << QByteArray("not-an-address") << false;
}

void TstConfig::malformedValue()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, fromEnvironment);
    if (fromEnvironment)
        setVariable(QStringLiteral("tovra_") + key, value);
    else
        writeIni(key.toUtf8() + '=' + value + '\n');
    // The error names the key without the "tovra_" prefix, and its text is the same whether the
    // value came from the file or from a variable.
    QCOMPARE(constructionError(),
             QStringLiteral("Option error (%1) (%2)").arg(key, QString::fromUtf8(value)));
}

void TstConfig::onePortForBothRemoteKeys_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("httpVariable");
    QTest::addColumn<QByteArray>("wsVariable");
    QTest::addColumn<QString>("clash");
    const QString clash = QStringLiteral("Option error (remote_http_port, remote_ws_port) (%1): the HTTP "
                                         "routes and the push channel need a port each");
    QTest::newRow("both in the file") << QByteArray("remote_http_port=9000\nremote_ws_port=9000\n")
                                      << QByteArray() << QByteArray() << clash.arg(9000);
    // The ports are compared as numbers: a leading blank or zero doesn't hide the clash, and the
    // message prints 9000 however it was written.
    QTest::newRow("written otherwise") << QByteArray("remote_http_port= 9000\nremote_ws_port=09000\n")
                                       << QByteArray() << QByteArray() << clash.arg(9000);
    QTest::newRow("variable onto the file's")
        << QByteArray("remote_ws_port=9000\n") << QByteArray("9000") << QByteArray() << clash.arg(9000);
    // The HTTP port is 8081 by default, so a push channel port of 8081 clashes though no line
    // names the other key.
    QTest::newRow("variable onto the default")
        << QByteArray() << QByteArray() << QByteArray("8081") << clash.arg(8081);
    // Each picks a free port of its own.
    QTest::newRow("both 0") << QByteArray("remote_http_port=0\nremote_ws_port=0\n") << QByteArray()
                            << QByteArray() << QString();
    // Only the values that take effect count. The variable replaces one of the two equal ports of
    // the file, and the start goes on.
    QTest::newRow("variable moves one off") << QByteArray("remote_http_port=9000\nremote_ws_port=9000\n")
                                            << QByteArray() << QByteArray("9001") << QString();
}

// Both remote keys naming one port end the start, wherever each value comes from.
void TstConfig::onePortForBothRemoteKeys()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, httpVariable);
    QFETCH(QByteArray, wsVariable);
    QFETCH(QString, clash);
    if (!httpVariable.isEmpty())
        setVariable(QStringLiteral("tovra_remote_http_port"), httpVariable);
    if (!wsVariable.isEmpty())
        setVariable(QStringLiteral("tovra_remote_ws_port"), wsVariable);
    writeIni(lines);
    // In the rows without a clash the expected text is empty, which is what constructionError()
    // returns when nothing was thrown.
    QCOMPARE(constructionError(), clash);
}

// A speed value read otherwise than written goes on, and says so in a line that names its
// key and text; the start writes these lines into the day log.
void TstConfig::valuesReadOtherwiseAreKeptForTheDayLog_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("limit of words")
        << "sp_x_limit" << QByteArray("fast fast fast")
        << QStringList{
               "speed limit sp_x_limit (fast fast fast) is read as 0 0 0: a member that is not a whole "
               "number reads as 0, and a move at a limit of 0 is refused"};
    QTest::newRow("one word in a limit")
        << "sp_z_limit" << QByteArray("2000000 fast 2400000")
        << QStringList{"speed limit sp_z_limit (2000000 fast 2400000) is read as 2000000 0 2400000: a member "
                       "that is not a whole number reads as 0, and a move at a limit of 0 is refused"};
    QTest::newRow("ratio of words")
        << "sr_x_high" << QByteArray("fast fast fast")
        << QStringList{"speed ratio sr_x_high (fast fast fast) is read as 0 0 0: a member that is not a "
                       "number reads as 0, and a move at a ratio of 0 is refused"};
    // A ratio can draw several lines. 1.5 is above the range and reads as 1, nan reads as 0, and
    // each gets its own line. The x has no line of its own and appears in the closing one, which
    // sets the whole text against the result 1 0 0.
    QTest::newRow("ratio clamped and a word")
        << "sr_u_low" << QByteArray("1.5 nan x")
        << QStringList{
               "speed ratio sr_u_low (1.5) is outside 0 to 1, read as 1",
               "speed ratio sr_u_low (nan) is not a number, read as 0",
               "speed ratio sr_u_low (1.5 nan x) is read as 1 0 0: a member that is not a number reads "
               "as 0, and a move at a ratio of 0 is refused"};
    // A triple read as written leaves no line behind.
    QTest::newRow("numbers") << "sp_x_limit" << QByteArray("1 2 3") << QStringList();
}

void TstConfig::valuesReadOtherwiseAreKeptForTheDayLog()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, warnings);
    // The second key is well formed in each row, so it must add nothing to the warnings.
    writeIni(key.toUtf8() + '=' + value + "\nsr_y_low=0.5 0.25 0.125\n");
    Config config(iniPath());
    QCOMPARE(config.readingWarnings(), warnings);
    // tripleText() gives the text as it was written, not the numbers read from it, so a corrected
    // value can still be reported in its original form.
    QCOMPARE(config.tripleText(key), QString::fromUtf8(value));
    // The defaults are texts read too; a key that is no triple has none.
    QCOMPARE(config.tripleText(QStringLiteral("sr_y_low")), QStringLiteral("0.5 0.25 0.125"));
    QCOMPARE(config.tripleText(QStringLiteral("sr_z_crawl")), QStringLiteral("0.1 0.1 0.1"));
    QCOMPARE(config.tripleText(QStringLiteral("quick_io")), QString());
}

void TstConfig::board()
{
    writeIni("[axis_3]\nPRA_EL_LOGIC=high\nPRA_ORG_LOGIC=0\nPRA_HOME_CURVE=0.25\nPRA_HOME_ACC=fast\n"
             "[b204]\nPRB_EMG_LOGIC=1\n");
    // Board parameters come from the file or from the caller's default. This variable is set to 1,
    // yet PRB_DO_LOGIC below must come out as its default 0.
    setVariable(QStringLiteral("tovra_PRB_DO_LOGIC"), "1");
    Config config(iniPath());
    QCOMPARE(config.board(QStringLiteral("axis_3"), QStringLiteral("PRA_ORG_LOGIC"), 1), 0);
    // The group exists but the key doesn't, and in the next line the group itself is missing; both
    // give the caller's default.
    QCOMPARE(config.board(QStringLiteral("axis_3"), QStringLiteral("PRA_EZ_LOGIC"), 1), 1);
    QCOMPARE(config.board(QStringLiteral("axis_4"), QStringLiteral("PRA_EL_LOGIC"), 1), 1);
    QCOMPARE(config.board(QStringLiteral("b204"), QStringLiteral("PRB_EMG_LOGIC"), 0), 1);
    QCOMPARE(config.board(QStringLiteral("b204"), QStringLiteral("PRB_DO_LOGIC"), 0), 0);
    QCOMPARE(config.board_f(QStringLiteral("axis_3"), QStringLiteral("PRA_HOME_CURVE"), 0.5), 0.25);
    QCOMPARE(config.board_f(QStringLiteral("axis_3"), QStringLiteral("PRA_HOME_VS"), 0.5), 0.5);

    // Runs a call and returns the brief of the exception it throws, or an empty text if it throws
    // none. An unreadable board entry is reported as EX_GENERIC, unlike the EX_CONFIG of the
    // constructor.
    const auto briefOf = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const Ex &ex) {
            return ex.error() == Exx::EX_GENERIC ? ex.brief() : QStringLiteral("wrong code");
        }
        return QString();
    };
    QCOMPARE(briefOf([&] { config.board(QStringLiteral("axis_3"), QStringLiteral("PRA_EL_LOGIC"), 1); }),
             QStringLiteral("bad entry: axis_3, PRA_EL_LOGIC, 1."));
    // The entry is 0.25, which board_f() accepts above, but board() wants a whole number and
    // throws instead of cutting it to 0.
    QCOMPARE(briefOf([&] { config.board(QStringLiteral("axis_3"), QStringLiteral("PRA_HOME_CURVE"), 2); }),
             QStringLiteral("bad entry: axis_3, PRA_HOME_CURVE, 2."));
    // The message ends with the caller's default, and 108000.25 appears there as 108000.
    QCOMPARE(
        briefOf([&] { config.board_f(QStringLiteral("axis_3"), QStringLiteral("PRA_HOME_ACC"), 108000.25); }),
        QStringLiteral("bad entry: axis_3, PRA_HOME_ACC, 108000."));
    // The throw left the group: top-level keys still resolve.
    QCOMPARE(config.loadInt(QStringLiteral("fast_forward"), 5), 5);
    QCOMPARE(config.board(QStringLiteral("b204"), QStringLiteral("PRB_EMG_LOGIC"), 0), 1);
}

void TstConfig::cvAlgo()
{
    {
        // No file of this name exists, so a missing file and, further down, a missing key in an
        // existing group both lead to "default".
        Config config(m_dir.filePath(QStringLiteral("absent.ini")));
        QCOMPARE(config.cvAlgo(QStringLiteral("OnTheFly")), QStringLiteral("default"));
    }
    writeIni("[cv]\nRing=cv_algo_without_angle\n");
    Config config(iniPath());
    QCOMPARE(config.cvAlgo(QStringLiteral("Ring")), QStringLiteral("cv_algo_without_angle"));
    QCOMPARE(config.cvAlgo(QStringLiteral("OnTheFly")), QStringLiteral("default"));
}

void TstConfig::setLang()
{
    writeIni("fast_forward=1\n");
    {
        Config config(iniPath());
        QSignalSpy spy(&config, &Config::langChanged);
        // "system" is the value already in force, so there is neither a signal nor a write to the
        // file.
        config.setLang(QStringLiteral("system"));
        QCOMPARE(spy.count(), 0);
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("lang"));

        // Reads from the group axis_0 just before the write. If that group stayed selected, the
        // language would be stored as axis_0/lang, which the last check rules out.
        config.board(QStringLiteral("axis_0"), QStringLiteral("PRA_SF"), 0);
        config.setLang(QStringLiteral("zh_CN"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(config.lang(), QStringLiteral("zh_CN"));
    }
    // The variable must not win over the stored language, since this key is read from the file
    // only.
    setVariable(QStringLiteral("tovra_lang"), "en_US");
    Config config(iniPath());
    QCOMPARE(config.lang(), QStringLiteral("zh_CN"));
    QCOMPARE(config.fastForward(), 1);
    // QSettings reads the file independently of Config and confirms that it stays valid for Qt's
    // own reader.
    QSettings raw(iniPath(), QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("ui/lang")).toString(), QStringLiteral("zh_CN"));
    QVERIFY(!raw.contains(QStringLiteral("axis_0/lang")));
}

// These setters change the running Config only. Setting the current value emits nothing, so two
// calls on each property give one signal, and the file still holds the old name afterwards.
void TstConfig::inMemorySetters()
{
    writeIni("end_user=acme\n");
    Config config(iniPath());
    QSignalSpy endUser(&config, &Config::endUserChanged);
    QSignalSpy autoTest(&config, &Config::isAutoTestEnabledChanged);
    config.setEndUser(QStringLiteral("acme"));
    config.setEndUser(QStringLiteral("other"));
    config.setIsAutoTestEnabled(false);
    config.setIsAutoTestEnabled(true);
    QCOMPARE(endUser.count(), 1);
    QCOMPARE(autoTest.count(), 1);
    QCOMPARE(config.endUser(), QStringLiteral("other"));
    QSettings raw(iniPath(), QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("end_user")).toString(), QStringLiteral("acme"));
}

void TstConfig::conversions_data()
{
    QTest::addColumn<char>("axis");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("pulses");
    // Fractions of a pulse are cut off towards zero, not rounded: x has 400 pulses a millimetre,
    // so 1.0024 mm is 400.96 and gives 400. Likewise -0.0026 mm is -1.04 and gives -1, where
    // rounding down would give -2.
    QTest::newRow("x 1.0024 mm") << 'x' << 1.0024 << 400;
    QTest::newRow("x -0.0026 mm") << 'x' << -0.0026 << -1;
    QTest::newRow("x -0.5 mm") << 'x' << -0.5 << -200;
    // Y has twice the resolution of x, 800 pulses a millimetre: 801.92 becomes 801.
    QTest::newRow("y 1.0024 mm") << 'y' << 1.0024 << 801;
    QTest::newRow("z 10 mm") << 'z' << 10.0 << 4000;
    // 0.01 degrees is about 0.28 of a pulse and is lost entirely.
    QTest::newRow("u 0.01 deg") << 'u' << 0.01 << 0;
    QTest::newRow("u 360 deg") << 'u' << 360.0 << 10000;
}

void TstConfig::conversions()
{
    QFETCH(char, axis);
    QFETCH(double, value);
    QFETCH(int, pulses);
    Config config(iniPath());
    switch (axis) {
    case 'x':
        QCOMPARE(config.xMmToPulse(value), pulses);
        // The way back starts from whole pulses, so it can't restore the fraction: 400 pulses are
        // 1.0 mm and not 1.0024.
        QCOMPARE(config.xPulseToMm(pulses), pulses / 400.0);
        QCOMPARE(config.xyMmToPulse(QPointF(value, 0)).x(), pulses);
        break;
    case 'y':
        QCOMPARE(config.yMmToPulse(value), pulses);
        QCOMPARE(config.xyMmToPulse(QPointF(0, value)).y(), pulses);
        QCOMPARE(config.xyPulseToMm(QPoint(400, pulses)), QPointF(1.0, pulses / 800.0));
        break;
    case 'z':
        QCOMPARE(config.zMmToPulse(value), pulses);
        QCOMPARE(config.zPulseToMm(pulses), value);
        break;
    default:
        QCOMPARE(config.uDegToPulse(value), pulses);
        QCOMPARE(config.uPulseToDeg(pulses), pulses * 360.0 / 10000.0);
    }
}

// A limit member that is not a finite single-precision number would switch the travel
// checks off; it reads as 0.
void TstConfig::limitsThatAreNotFinite_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector3D>("limit");
    QTest::newRow("nan") << QByteArray("nan nan nan") << QVector3D(0, 0, 0);
    QTest::newRow("inf") << QByteArray("inf -inf +inf") << QVector3D(0, 0, 0);
    // These fit a double but not the single-precision members of QVector3D, whose largest value is
    // about 3.4028e38. Checking them as double only would let them through as infinities.
    QTest::newRow("past float") << QByteArray("1e40 -1e40 3.5e38") << QVector3D(0, 0, 0);
    // Only the member that overflows becomes 0; the other two keep their values.
    QTest::newRow("past double") << QByteArray("1e400 2 3") << QVector3D(0, 2, 3);
    QTest::newRow("mixed") << QByteArray("12.5 nan -7") << QVector3D(12.5f, 0, -7);
    QTest::newRow("largest float") << QByteArray("3.4e38 0 0") << QVector3D(3.4e38f, 0, 0);
}

void TstConfig::limitsThatAreNotFinite()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector3D, limit);
    writeIni("axes_pos_limit=" + text + "\n");
    // The same text reaches one limit through the file and the other through a variable, so both
    // sources must follow the rule.
    setVariable(QStringLiteral("tovra_axes_neg_limit"), text);
    Config config(iniPath());
    QCOMPARE(config.sysPosLimit(), limit);
    QCOMPARE(config.sysNegLimit(), limit);
}

// Patterns are whole numbers; ratios are fractions of full speed, so a scaled speed
// never exceeds its limit.
void TstConfig::speedsStayWithinTheirLimits_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("ratio");
    QTest::addColumn<SpeedPattern>("limit");
    QTest::addColumn<SpeedRatio>("fraction");
    const QByteArray fine("1000 2000 3000");
    const SpeedPattern fineLimit(1000, 2000, 3000);
    // Finite ratios above 1 are brought down to 1, even 1e40, which no float could hold.
    QTest::newRow("huge ratio") << fine << QByteArray("1e40 1e308 2") << fineLimit << SpeedRatio(1, 1, 1);
    // An infinite ratio is not brought to the nearest bound like a large one: it reads as 0, as
    // nan does.
    QTest::newRow("ratio not finite")
        << fine << QByteArray("nan inf -inf") << fineLimit << SpeedRatio(0, 0, 0);
    QTest::newRow("negative ratio") << fine << QByteArray("-0.5 -1e40 0.25") << fineLimit
                                    << SpeedRatio(0, 0, 0.25);
    // A pattern member must be whole: 1.5 is not rounded to 1 or 2 but reads as 0.
    QTest::newRow("pattern not whole")
        << QByteArray("1.5 1e40 nan") << QByteArray("1 1 1") << SpeedPattern(0, 0, 0) << SpeedRatio(1, 1, 1);
    // 2147483648 is one more than a 32-bit int holds and reads as 0, while 2147483647 is the
    // largest value accepted.
    QTest::newRow("pattern past 32 bits") << QByteArray("2147483648 inf 2147483647") << QByteArray("1 0.5 1")
                                          << SpeedPattern(0, 0, 2147483647) << SpeedRatio(1, 0.5, 1);
}

void TstConfig::speedsStayWithinTheirLimits()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, ratio);
    QFETCH(SpeedPattern, limit);
    QFETCH(SpeedRatio, fraction);
    writeIni("sp_x_limit=" + pattern + "\nsr_x_high=" + ratio + "\n");
    setVariable(QStringLiteral("tovra_sr_z_crawl"), ratio);
    Config config(iniPath());
    QCOMPARE(config.spXLimit(), limit);
    QCOMPARE(config.srXHigh(), fraction);
    QCOMPARE(config.srZCrawl(), fraction);
    // Works on a copy, as scale() changes the pattern in place. With a ratio of 0.25, a
    // deceleration of 3000 comes down to 750.
    SpeedPattern scaled = config.spXLimit();
    scaled.scale(config.srXHigh());
    // Widened to 64 bits first, because the absolute value of the smallest 32-bit number doesn't
    // fit into 32 bits.
    QVERIFY(qAbs(qint64(scaled.vel())) <= qAbs(qint64(limit.vel())));
    QVERIFY(qAbs(qint64(scaled.acc())) <= qAbs(qint64(limit.acc())));
    QVERIFY(qAbs(qint64(scaled.dec())) <= qAbs(qint64(limit.dec())));
}

QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
