// A production job killed with SIGKILL at random moments and started again each time
// in the same data folder, until it is done. The child is this executable with
// "--child": the whole simulated machine in one process, as the program runs it.
//
// The first two starts stop themselves the same way at the record step of a socket
// place and of a final place, after the head has moved the part and before its record.
//
// Between the kills, idle before each run, the line controller posts the same job again
// and re-teaches a socket's place over the remote interface, and posts the job once more
// during the run: no re-post changes or lowers a count, and the next start has the job
// and the place taught.
//
// A unit's status stored during its job comes back without the line meant for a close.
//
// Afterwards the records must show every part counted once (in the job, the project and
// the sessions), no parcel id handed out twice, no part programmed twice or picked again
// as a blank after it was finished, a sound database, and every restart naming the parts
// the kill left in sockets or on nozzles and both places of a move under way.
// TOVRA_CRASH_SEED replays the kill times of a failed campaign (its seed is printed).

#include "ProductionWorld.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

const char *childArgument = "--child";
const QString jobName = QStringLiteral("crash-job");
// Each kill may cost up to sixteen blanks (every socket and nozzle full): the 200
// pockets of TrayM last for the job and the kills.
constexpr int jobQty = 16;
constexpr int maxKills = 8;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString joined(const QList<int> &ids)
{
    QStringList texts;
    for (const int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

QList<int> idsOf(const QString &text)
{
    QList<int> ids;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << part.toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

const QString namingText = QStringLiteral("Parts left in sockets or on nozzles by an interrupted run");
const QString movesText = QStringLiteral("Moves under way when the program stopped");
QtMessageHandler logHandler = nullptr;

// The log's naming line, echoed where the parent reads it.
void echoNaming(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(namingText) || message.contains(movesText))
        say(QStringLiteral("log %1").arg(message));
    if (logHandler)
        logHandler(type, context, message);
}

QStringList unavailableNozzlesAndSockets()
{
    QStringList tags;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == Holder::Unavailable)
            tags << nozzle->nozzleTag();
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (socket->payloadId() == Holder::Unavailable)
                tags << socket->cellLongTag();
    return tags;
}

// The name the screen gives a place a checkpoint names by its tag: units, sockets and
// nozzles count from 1 there; a medium's cell keeps its name.
QString screenNameOf(const QString &tag)
{
    static const QRegularExpression socket(QStringLiteral("^D(\\d+)::Socket(\\d+)$"));
    static const QRegularExpression nozzle(QStringLiteral("^Nozzle(\\d+)$"));
    if (const QRegularExpressionMatch m = socket.match(tag); m.hasMatch())
        return QStringLiteral("D%1::Socket%2").arg(m.captured(1).toInt() + 1).arg(m.captured(2).toInt() + 1);
    if (const QRegularExpressionMatch m = nozzle.match(tag); m.hasMatch())
        return QStringLiteral("Nozzle%1").arg(m.captured(1).toInt() + 1);
    return tag;
}

bool isCellTag(const QString &tag)
{
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return true;
    return false;
}

bool isSocketTag(const QString &tag)
{
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (socket->cellLongTag() == tag)
                return true;
    return false;
}

// At the record step of the first move of that kind (a part put into a socket, or into
// a medium's cell), the child kills itself as a crash would.
void stopAtRecordOf(const QString &kind)
{
    HolderCheckpoint::setRecordStep([kind](const QJsonArray &moves) {
        for (const QJsonValue value : moves) {
            const QString from = value[QStringLiteral("from")].toString();
            const QString to = value[QStringLiteral("to")].toString();
            const bool intoSocket = isSocketTag(to);
            const bool intoCell = isCellTag(to);
            if ((kind == QLatin1String("socket") && intoSocket) ||
                (kind == QLatin1String("final") && intoCell)) {
                say(QStringLiteral("stop %1 %2").arg(from, to));
                ::raise(SIGKILL);
            }
        }
    });
}

// The socket the line controller re-teaches, and its place as the parent compares it.
Socket *taughtSocket()
{
    return deviceList.at(0)->socketList().at(0);
}

QString placeText(const Socket *socket)
{
    return QStringLiteral("%1,%2,%3")
        .arg(socket->ordXY().x(), 0, 'f', 3)
        .arg(socket->ordXY().y(), 0, 'f', 3)
        .arg(socket->ordZ(), 0, 'f', 3);
}

// Idle, as a line controller may between runs: the same job posted again, and the
// socket's place taught a hundredth of a millimetre further on.
void repostAndReteach(ProductionWorld &world)
{
    Job &job = *objectRegistry.job;
    const QString before = QStringLiteral("%1/%2").arg(job.pass()).arg(job.fail());
    const int jobStatus = world.machine->post(
        QStringLiteral("/job"),
        QJsonDocument(QJsonObject{{"name", jobName}, {"qty", jobQty}, {"is_total", false}}).toJson());
    say(QStringLiteral("reposted %1 %2 %3/%4").arg(jobStatus).arg(before).arg(job.pass()).arg(job.fail()));
    const Socket *socket = taughtSocket();
    const double y = std::round((socket->ordXY().y() + 0.01) * 1000) / 1000;
    const QJsonArray ord{socket->ordXY().x(), y, socket->ordZ()};
    const QJsonObject unit{
        {QStringLiteral("Sockets"), QJsonArray{QJsonObject{{QStringLiteral("ord"), ord}}}}};
    const QByteArray body = QJsonDocument(QJsonObject{{deviceList.at(0)->ioTag(), unit}}).toJson();
    // The units may still be checking their sockets after a clearing: busy (409) until
    // then, and asked again.
    int placeStatus = world.machine->post(QStringLiteral("/property"), body);
    for (QDeadlineTimer limit(120000); placeStatus == 409 && !limit.hasExpired();) {
        QDeadlineTimer pause(200);
        while (!pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        placeStatus = world.machine->post(QStringLiteral("/property"), body);
    }
    say(QStringLiteral("taught %1 %2").arg(placeStatus).arg(placeText(socket)));
}

// The child: comes up on the data folder (bringing back what a kill left), says what
// it found left behind, clears it out when there is any, then runs the job to its end.
int runChild(const QString &folder, const QString &stopAt)
{
    // The first start fills the tray; later ones go on with it as the kill left it.
    const bool first = !QFile::exists(folder + QStringLiteral("/sessions.db"));
    logHandler = qInstallMessageHandler(echoNaming);
    ProductionWorld world(0.1, {}, folder);
    const XRay &sink = *objectRegistry.xray;
    for (int row = 0; row < sink.rowCount(); ++row) {
        const QString brief = sink.data(sink.index(row), XRay::BriefRole).toString();
        // A kill during a pick leaves a move under way and no part held: named alone.
        if (brief.contains(namingText) || brief.contains(movesText))
            say(QStringLiteral("sink %1").arg(brief));
    }
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // Every id handed out, once its row is written.
    QObject::connect(&parcels, &QAbstractItemModel::rowsInserted, &parcels,
                     [&parcels](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             if (auto *parcel = qobject_cast<Parcel *>(
                                     parcels.data(parcels.index(row)).value<QObject *>()))
                                 say(QStringLiteral("id %1").arg(parcel->parcelId()));
                     });
    // What the line controller posted and taught before the last kill.
    say(QStringLiteral("restored %1 %2 %3")
            .arg(objectRegistry.job->name())
            .arg(objectRegistry.job->qty())
            .arg(placeText(taughtSocket())));
    QList<int> left = parcels.leftBehind();
    std::sort(left.begin(), left.end());
    say(QStringLiteral("left %1").arg(joined(left)));
    const QStringList unchecked = unavailableNozzlesAndSockets();
    say(QStringLiteral("unchecked %1").arg(unchecked.join(QLatin1Char(','))));
    world.prepare(jobName, jobQty, false, true, first);
    if (!left.isEmpty() || !unchecked.isEmpty()) {
        const Ex refused = world.run(objectRegistry.autoProg, 60000);
        say(QStringLiteral("refused %1").arg(refused.brief()));
        // The operator empties the reject tray first: a few clearings fill it.
        objectRegistry.trayNG->ioReset();
        const Ex cleared = world.run(objectRegistry.autoClear, 300000);
        say(QStringLiteral("cleared %1").arg(cleared.brief()));
        world.prepare(jobName, jobQty, false, true, false);
    }
    repostAndReteach(world);
    if (!stopAt.isEmpty())
        stopAtRecordOf(stopAt);
    say(QStringLiteral("running"));
    // Once during the run, with a part counted, the line controller posts the same job.
    bool midRun = false;
    const Ex ended = world.run(objectRegistry.autoProg, 600000, [&] {
        Job &job = *objectRegistry.job;
        if (midRun || job.pass() < 1)
            return;
        midRun = true;
        const int before = job.pass();
        const int status = world.machine->post(
            QStringLiteral("/job"),
            QJsonDocument(QJsonObject{{"name", jobName}, {"qty", jobQty}, {"is_total", false}}).toJson());
        say(QStringLiteral("midrun %1 %2 %3").arg(status).arg(before).arg(job.pass()));
    });
    say(QStringLiteral("ended %1").arg(ended.brief()));
    return ended.error() == Exx::EX_AUTO_JOB_DONE ? 0 : 3;
}

// The parts in sockets and on nozzles by the stored checkpoint, read as the parent
// sees the database between two runs, and the places of each move under way.
QList<int> leftByCheckpoint(const QString &file, QStringList *movePlaces = nullptr)
{
    QList<int> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select value from property where name = 'holders'")) &&
                query.next()) {
                const QJsonObject state = QJsonDocument::fromJson(query.value(0).toByteArray()).object();
                QJsonArray held = state.value(QStringLiteral("nozzles")).toArray();
                const QJsonObject sockets = state.value(QStringLiteral("sockets")).toObject();
                for (const QJsonValue unit : sockets)
                    for (const QJsonValue id : unit.toArray())
                        held.append(id);
                for (const QJsonValue id : held)
                    if (id.toInt() > 0)
                        ids << id.toInt();
                for (const QJsonValue move : state.value(QStringLiteral("transfers")).toArray())
                    if (movePlaces)
                        *movePlaces << move[QStringLiteral("from")].toString()
                                    << move[QStringLiteral("to")].toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class TstProductionCrash : public QObject {
    Q_OBJECT

private slots:
    void killedJobCountsEveryPartOnce();
};

void TstProductionCrash::killedJobCountsEveryPartOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("sessions.db"));
    const QByteArray replay = qgetenv("TOVRA_CRASH_SEED");
    const quint32 seed = replay.isEmpty() ? QRandomGenerator::global()->generate() : replay.toUInt();
    say(QStringLiteral("seed %1 (replay with TOVRA_CRASH_SEED=%1)").arg(seed));
    QRandomGenerator random(seed);
    const QStringList injected = {QStringLiteral("socket"), QStringLiteral("final")};

    QList<int> issued;
    QString taught;
    int kills = 0;
    int namedRestarts = 0;
    bool done = false;
    for (int start = 0; !done && start <= maxKills; ++start) {
        QStringList movePlaces;
        const QList<int> expectedLeft = leftByCheckpoint(database, &movePlaces);
        const QString stopAt = start < injected.size() ? injected.at(start) : QString();
        QProcess child;
        startQuietChild(child, {QLatin1String(childArgument), dir.path(), stopAt});
        QVERIFY(child.waitForStarted(30000));

        QByteArray out;
        QStringList lines;
        const auto readLines = [&] {
            out += child.readAllStandardOutput();
            const qsizetype end = out.lastIndexOf('\n');
            if (end < 0)
                return;
            for (const QByteArray &line : out.left(end).split('\n'))
                lines << QString::fromUtf8(line);
            out.remove(0, end + 1);
        };
        const auto has = [&lines](const QString &prefix) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&prefix](const QString &line) { return line.startsWith(prefix); });
        };
        QDeadlineTimer upLimit(180000);
        while (!has(QStringLiteral("running")) && child.state() != QProcess::NotRunning &&
               !upLimit.hasExpired()) {
            child.waitForReadyRead(200);
            readLines();
        }
        // Kept whole: the start's log lines are checked after the run.
        QString errors = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(has(QStringLiteral("running")),
                 qPrintable(lines.join(QLatin1Char('\n')) + errors));

        // The job posted and the place taught before the last kill came back; the re-post
        // changed no count.
        if (start > 0) {
            const QString restored = QStringLiteral("restored %1 %2 %3").arg(jobName).arg(jobQty).arg(taught);
            QVERIFY2(lines.contains(restored),
                     qPrintable(restored + QStringLiteral(" not in:\n") + lines.join('\n')));
        }
        const QStringList reposted =
            lines.filter(QRegularExpression(QStringLiteral("^reposted "))).value(0).split(QLatin1Char(' '));
        QVERIFY2(reposted.size() == 4 && reposted.at(1) == QLatin1String("200") &&
                     reposted.at(2) == reposted.at(3),
                 qPrintable(lines.join('\n')));
        const QString taughtLine = lines.filter(QRegularExpression(QStringLiteral("^taught 200 "))).value(0);
        QVERIFY2(!taughtLine.isEmpty(), qPrintable(lines.join('\n')));
        taught = taughtLine.mid(QStringLiteral("taught 200 ").size());

        // What the last kill left is named at this start, and cleared out before the job
        // goes on.
        const QString leftLine = QStringLiteral("left %1").arg(joined(expectedLeft));
        QVERIFY2(lines.contains(leftLine),
                 qPrintable(leftLine + QStringLiteral(" not in:\n") + lines.join('\n')));
        if (!expectedLeft.isEmpty() || !movePlaces.isEmpty())
            ++namedRestarts;
        if (!expectedLeft.isEmpty()) {
            QVERIFY2(has(QStringLiteral("refused Parts ")), qPrintable(lines.join('\n')));
            QVERIFY2(lines.contains(QStringLiteral("cleared Clearing Done.")),
                     qPrintable(
                         lines.filter(QRegularExpression(QStringLiteral("^(cleared|refused) "))).join('\n')));
        }

        if (!stopAt.isEmpty()) {
            // Stopped by itself at the record step: the part has moved, its record not.
            QVERIFY(child.waitForFinished(600000));
            readLines();
            QVERIFY2(child.exitStatus() == QProcess::CrashExit && has(QStringLiteral("stop ")),
                     qPrintable(stopAt + QStringLiteral(" stop not reached:\n") + lines.join('\n')));
            ++kills;
        } else if (kills < maxKills) {
            // Anywhere in the run: between moves, in a pick or a place, while counting;
            // the first parts are finished some seconds in.
            const int afterMs = random.bounded(300, 15000);
            QDeadlineTimer killAt(afterMs);
            while (!killAt.hasExpired() && child.state() != QProcess::NotRunning) {
                child.waitForReadyRead(20);
                readLines();
            }
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                ++kills;
            }
        }
        // A child that ended by itself is finished already.
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(600000));
        readLines();
        errors += QString::fromUtf8(child.readAllStandardError());
        // A unit's job status that the run stored before the kill is expected at the start
        // after it: no line of a close that stored a status without its job.
        QVERIFY2(!errors.contains(QStringLiteral("This is a bad logic")),
                 qPrintable(errors.split('\n').filter(QStringLiteral("bad logic")).join('\n')));
        // Named in the log and to the error sink, each part with its place.
        for (const QString prefix : {QStringLiteral("log "), QStringLiteral("sink ")}) {
            const auto named = std::find_if(lines.cbegin(), lines.cend(), [&prefix](const QString &line) {
                return line.startsWith(prefix) && (line.contains(namingText) || line.contains(movesText));
            });
            QCOMPARE(named != lines.cend(), !expectedLeft.isEmpty() || !movePlaces.isEmpty());
            for (const int id : expectedLeft)
                QVERIFY2(named->contains(QStringLiteral(" %1 in ").arg(id)), qPrintable(*named));
            // Both places of a move under way, to be checked: the log by their tags, the
            // operator by the screen's names.
            for (const QString &tag : std::as_const(movePlaces)) {
                const QString place = prefix == QLatin1String("sink ") ? screenNameOf(tag) : tag;
                QVERIFY2(named->contains(place), qPrintable(place + QStringLiteral(" not in ") + *named));
            }
        }
        for (const QString &line : std::as_const(lines))
            if (line.startsWith(QStringLiteral("id ")))
                issued << line.mid(3).toInt();
        // The injected stop's checkpoint names its move.
        if (!stopAt.isEmpty()) {
            QStringList places;
            leftByCheckpoint(database, &places);
            const QString stopLine = lines.filter(QRegularExpression(QStringLiteral("^stop "))).value(0);
            QVERIFY2(!places.isEmpty() && stopLine.contains(places.value(1)),
                     qPrintable(stopLine + QStringLiteral(" / ") + places.join(',')));
        }
        // The same job posted during the run: its count is not lowered.
        const QStringList midRun =
            lines.filter(QRegularExpression(QStringLiteral("^midrun "))).value(0).split(QLatin1Char(' '));
        QVERIFY2(midRun.size() < 4 ||
                     (midRun.at(1) == QLatin1String("200") && midRun.at(3).toInt() >= midRun.at(2).toInt()),
                 qPrintable(midRun.join(' ')));
        if (child.exitStatus() == QProcess::NormalExit) {
            QVERIFY2(child.exitCode() == 0, qPrintable(lines.join('\n') + errors.right(4000)));
            QVERIFY(lines.contains(QStringLiteral("ended Job done.")));
            done = true;
        }
    }
    QVERIFY2(done, "the job was not done after the last start");
    qInfo() << "kills" << kills << "restarts that named parts" << namedRestarts << "ids" << issued.size();
    QVERIFY(kills > 0);

    // No id handed out twice, in any of the runs.
    const QSet<int> distinct(issued.cbegin(), issued.cend());
    QCOMPARE(distinct.size(), issued.size());

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(database);
    QVERIFY(db.open());
    const auto value = [&db](const QString &statement) {
        QSqlQuery query(db);
        if (!query.exec(statement) || !query.next())
            return QStringLiteral("no value: ") + statement;
        return query.value(0).toString();
    };
    QCOMPARE(value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    // Every issued id has its row.
    QCOMPARE(value(QStringLiteral("select count(*) from parcel")).toInt(), distinct.size());

    // Counted once: the job's passes are exactly the parts that reached the output good.
    const int pass = value(QStringLiteral("select pass from job9 where name = '%1'").arg(jobName)).toInt();
    QCOMPARE(pass, jobQty);
    QCOMPARE(value(QStringLiteral("select count(*) from parcel where code = 0 and output = %1")
                       .arg(int(Io::IOIDTRAYM)))
                 .toInt(),
             pass);
    const int fail = value(QStringLiteral("select fail from job9 where name = '%1'").arg(jobName)).toInt();
    QCOMPARE(value(QStringLiteral("select count(*) from parcel where output >= 0")).toInt(), pass + fail);
    // The project and the sessions counted the same parts, each once.
    QCOMPARE(value(QStringLiteral("select pass || '/' || fail from project9 where name = 'E2E project'")),
             QStringLiteral("%1/%2").arg(pass).arg(fail));
    QCOMPARE(value(QStringLiteral("select sum(pass) || '/' || sum(fail) from session9")),
             QStringLiteral("%1/%2").arg(pass).arg(fail));
    // Every session the runs opened has its row.
    QCOMPARE(
        value(QStringLiteral("select count(*) from (select distinct session_name from parcel where "
                             "session_name not in (select name from session9) and session_name <> '.')")),
        QStringLiteral("0"));

    // A part a kill left in a socket or on a nozzle is of unknown result: it went to the
    // reject tray, never to the output.
    QCOMPARE(value(QStringLiteral("select count(*) from parcel where code = %1 and output <> %2")
                       .arg(HolderCheckpoint::interruptedCode)
                       .arg(int(Io::IOIDTRAYNG))),
             QStringLiteral("0"));

    // No pocket's part programmed twice, and no finished part picked again as a blank.
    QCOMPARE(value(QStringLiteral("select count(*) from (select input, input_cell from parcel where start_at "
                                  "is not null group by input, input_cell having count(*) > 1)")),
             QStringLiteral("0"));
    QCOMPARE(value(QStringLiteral(
                 "select count(*) from parcel a join parcel b on a.input >= 0 and b.output = a.input "
                 "and b.output_cell = a.input_cell and b.parcel_id < a.parcel_id")),
             QStringLiteral("0"));
    db.close();
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], childArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]),
                        argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    }
    QGuiApplication app(argc, argv);
    TstProductionCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_crash.moc"
