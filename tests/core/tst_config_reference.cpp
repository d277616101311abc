#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "FaultVariablesPage.h"
#include "MachineWorld.h"
#include "app/AccountsBringUp.h"
#include "core/Config.h"
#include "core/ConfigKeys.h"
#include "core/Ex.h"
#include "core/UnsafeVariables.h"

// docs/configuration.md lists every key of config.ini. The machine is brought up as the
// program brings it up, and the keys it asks for are held against the page's tables:
// a key read without its row, or a row no code reads, fails. Its table of fault-injection
// and safety-bypass variables is the list the start's warning names.
class TstConfigReference : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageListsEveryKeyTheMachineReads();
    void pageListsNoKeyTheMachineDoesNotRead();
    void faultTableIsWhatTheStartWarnsOf();
    void remoteKeysRowsQuoteTheirRefusals_data();
    void remoteKeysRowsQuoteTheirRefusals();

private:
    static QStringList pageLines();
    // "[section] key" for each key row of the page.
    static QSet<QString> pageKeys();
    // The same form for what the configuration was asked; axis groups folded into one.
    QSet<QString> readKeys() const;

    std::unique_ptr<MachineWorld> world;
};

QStringList TstConfigReference::pageLines()
{
    QFile page(QStringLiteral(HANDLER_SOURCE_DIR "/docs/configuration.md"));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("docs/configuration.md cannot be read");
    return QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
}

QSet<QString> TstConfigReference::pageKeys()
{
    // | `key` | `[section]`[, `[section]`] | ...
    static const QRegularExpression row(
        QStringLiteral(R"(^\|\s*`([^`]+)`\s*\|\s*((?:`\[[^\]]+\]`[,\s]*)+)\|)"));
    static const QRegularExpression section(QStringLiteral(R"(`\[([^\]]+)\]`)"));
    QSet<QString> keys;
    const QStringList lines = pageLines();
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        for (auto it = section.globalMatch(match.captured(2)); it.hasNext();)
            keys.insert(QStringLiteral("[%1] %2").arg(it.next().captured(1), match.captured(1)));
    }
    return keys;
}

QSet<QString> TstConfigReference::readKeys() const
{
    static const QRegularExpression axisGroup(QStringLiteral("^axis_\\d+$"));
    const QStringList cameras{world->config->upperCameraId(), world->config->lowerCameraId()};
    QSet<QString> keys;
    for (const QString &asked : ConfigKeys::asked()) {
        const qsizetype slash = asked.indexOf(QLatin1Char('/'));
        QString group = slash < 0 ? QStringLiteral("General") : asked.left(slash);
        const QString key = asked.mid(slash + 1);
        if (axisGroup.match(group).hasMatch())
            group = QStringLiteral("axis_<n>");
        else if (cameras.contains(group))
            group = QStringLiteral("<camera id>");
        keys.insert(QStringLiteral("[%1] %2").arg(group, key));
    }
    return keys;
}

void TstConfigReference::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    // The keys read only on demand: the credential check of "/auth" and the
    // administrator's password of a fresh accounts database.
    Daemon *daemon = world->graph->daemon();
    QTRY_VERIFY_WITH_TIMEOUT(daemon->serverPort() != 0, 30000);
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/auth").arg(daemon->serverPort())));
    request.setRawHeader("Authorization", "Basic " + QByteArray("someone:something").toBase64());
    QNetworkReply *reply = client.get(request);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    reply->deleteLater();
    AccountsBringUp::adminPassword(QDir(world->root).filePath(QStringLiteral("config.ini")));
    QVERIFY(!ConfigKeys::asked().isEmpty());
}

void TstConfigReference::pageListsEveryKeyTheMachineReads()
{
    const QSet<QString> page = pageKeys();
    QStringList missing;
    for (const QString &key : readKeys())
        if (!page.contains(key))
            missing << key;
    missing.sort();
    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("read by the machine, not in docs/configuration.md: ") +
                         missing.join(QStringLiteral(", "))));
}

void TstConfigReference::pageListsNoKeyTheMachineDoesNotRead()
{
    // A Huaray camera reads its whole group, which only a camera on the vendor's SDK does.
    const QSet<QString> hardwareOnly{QStringLiteral("[<camera id>] *")};
    const QSet<QString> read = readKeys();
    QStringList stray;
    for (const QString &key : pageKeys())
        if (!read.contains(key) && !hardwareOnly.contains(key))
            stray << key;
    stray.sort();
    if (!stray.isEmpty())
        QFAIL(qPrintable(QStringLiteral("in docs/configuration.md, read by no code: ") +
                         stray.join(QStringLiteral(", "))));
}

// Every variable the table under "Tests and fault injection" names (a row may name
// several) is one the start warns of, and the other way round.
void TstConfigReference::faultTableIsWhatTheStartWarnsOf()
{
    QStringList page = faultVariablesOnPage(pageLines());
    QVERIFY2(!page.isEmpty(), "docs/configuration.md has no table of fault-injection variables");
    QStringList warned = UnsafeVariables::names();
    page.sort();
    warned.sort();
    QCOMPARE(page, warned);
}

void TstConfigReference::remoteKeysRowsQuoteTheirRefusals_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("key");
    QTest::newRow("port of letters") << QByteArray("remote_http_port=80x1\n") << "remote_http_port";
    QTest::newRow("one port for both")
        << QByteArray("remote_http_port=9000\nremote_ws_port=9000\n") << "remote_ws_port";
}

// The key's row quotes the refusal that ends the start as the program words it.
void TstConfigReference::remoteKeysRowsQuoteTheirRefusals()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, key);
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\n" + lines);
    ini.close();
    QString refusal;
    try {
        Config config(ini.fileName());
    } catch (const Ex &ex) {
        refusal = ex.brief();
    }
    QVERIFY(!refusal.isEmpty());
    const QString row =
        pageLines().filter(QRegularExpression(QStringLiteral("^\\| `%1` \\|").arg(key))).value(0);
    QVERIFY2(row.contains(QLatin1Char('"') + refusal + QLatin1Char('"')),
             qPrintable(refusal + QStringLiteral(" in ") + row));
}

QTEST_MAIN(TstConfigReference)
#include "tst_config_reference.moc"
