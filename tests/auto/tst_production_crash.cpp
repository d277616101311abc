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
//
// The fault campaign goes wider, one seed at a time: production into TrayM, into the
// reel output or into the tube output, or conversions between two trays that end in a
// tray exchange. Between its kills it injects a record refused by another connection's
// lock (and kills the start that counts that part, at once or some milliseconds later),
// stops in the middle of a place into the output, exchanges media and posts part ids
// over POST /property. Each start after a kill checks what must hold whatever came
// before: every part id in one place only; the job, the session, the project, the good
// rows of the output and GET /job agree; no passed part lies in the reject tray; no part
// went into a pocket held by a cut-short move and every held pocket keeps its mark until
// it is released or its medium reset; a conversion's counter equals what the maps show,
// and the maps come back as they were left. Idle at each start a line controller posts
// the media's shape and pockets: what would lose a part, a held mark or a count is
// refused with nothing changed. Some lives end in SIGTERM (a clean close)
// in place of a kill; a life may keep the pockets held at its start, store the machine
// while idle with them (POST /property of its own state, POST /options) and be ended so,
// and the parent checks that a held mark leaves only by a release or its medium's reset.
// The reel and tube outputs are small, so runs fill them and ask for their exchange: at
// each start every fill count is within its capacity and equals the parts the records
// put into the medium since its last exchange, and every part a pocket holds is one the
// records put into that medium. CI runs the fixed seeds; TOVRA_CRASH_SEEDS=n runs n more
// (from TOVRA_CRASH_SEED when given), each failure naming its seed.
//
// The conversions' campaign (its output TrayA, the reel output or the tube output, as the
// seed has it) begins with production from TrayM back into it, killed as it works, and
// comes back to it now and then: a conversion after it is refused, as production
// is, while parts a kill left are in sockets or on nozzles or places are to be checked, until
// a clearing has put them away (counting each passed part once). Each life posts its roles
// with POST /options, and every medium must have taken them by the answer. A pocket of the
// conversion's input held (a place cut short into it, or held by the life) stops the
// conversion once the input can give no more, never exchanged or reset; the operator
// releases it, or leaves it held for the lives after. At every start the job, project and
// sessions count exactly the passed parts the records put into TrayM or TrayA.
//
// Between those lives come, now and then, lives of their own (from a generator of their
// own, so a seed's other lives stay as they were): a conversion killed as it carries parts
// without a record on its nozzles, which the next start names and production and the
// conversion refuse until a clearing has put them into the reject tray; production killed
// between conversions; a run halted at a random moment, which must
// end within a bound; a job posted while idle and the program killed as soon as it is
// answered, which the next start must have. Every run the campaign starts moves a part or
// ends with a reason within a bound, and every part a start finds picked has the source its
// record holds in its row.
//
// Every medium keeps its parts, held pockets and fill counts through a clean close, an
// idle store followed by a kill, and a kill after places alike.
//
// Half the campaign's lives, however they end, end in a power cut (tests/support/
// PowerCut.h): what the program had not synced is lost, and the start after it must find
// all of the above as after a kill. A ledger of what the machine physically did, which no
// cut takes back (MachineLedger.h), checks the outputs against the world: no part taken
// from a place it had emptied or put into a place that holds one, no reel or tube beyond
// its capacity, and at each start every part the machine moved where the ledger has it,
// or named, or counted in the output it went into.
//
// A change made while idle after a refused record (an exchange, a medium's reset) is kept
// with the refused part's count: a kill right after it loses neither.
//
// At every start of every campaign, every part the machine laid in a medium's pocket has the
// row that names that medium (and, in a tray, that pocket): after a conversion's places onto
// the reel or into a tube, killed or cut off however, too.
//
// A medium used up or full at a start is taken as exchanged only when its exchange was
// asked for: killed just after the input's last blank is picked, a held pocket in a full
// tray, the tube output's capacity set from the window's setter between lives; the ledger
// names a blank picked where the machine laid a part, and every output count stays the
// parts the records put into it.
//
// A conversion from TrayM after a job takes its finished parts into TrayA: killed while it
// carries them or as it places one, also with the power cut after, the start after it
// finds every scope counting what its row holds and every part where its row says; the
// clearing puts the parts away (one whose place into TrayA was cut short counted there
// once the operator says it lies there) and counts none a second time.

#include "MachineLedger.h"
#include "PowerCut.h"
#include "ProductionRuns.h"
#include "app/TerminationSignals.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/PocketWatch.h"
#include "media/Conv.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/ExchangeAsks.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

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

// SIGTERM as the program takes it: a run under way halts, then the close stores the
// snapshot and the program ends with 0. Asked for anywhere, done where the child looks.
class TermClose {
public:
    explicit TermClose(ProductionWorld &world) : world(world)
    {
        QObject::connect(&watch, &TerminationSignals::received, &watch, [this] {
            asked = true;
            objectRegistry.activeObject->setIsHalting(true);
            say(QStringLiteral("terminating"));
        });
    }
    void closeIfAsked()
    {
        if (!asked)
            return;
        world.machine->initializer->uninitUi();
        say(QStringLiteral("closed"));
        std::fflush(stdout);
        std::_Exit(0);
    }
    static inline TermClose *current = nullptr;

private:
    ProductionWorld &world;
    TerminationSignals watch;
    bool asked = false;
};

void closeIfTerminated()
{
    if (TermClose::current)
        TermClose::current->closeIfAsked();
}

// A reel's count, or the count of each tube in use; none for a tray.
QJsonArray fillOf(Io *io)
{
    QJsonArray counts;
    if (auto *reel = qobject_cast<ReelMedium *>(io))
        counts.append(reel->reel()->count());
    else if (auto *feeder = qobject_cast<TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            counts.append(tube->count());
    return counts;
}

// The capacities beside those counts.
QJsonArray capsOf(Io *io)
{
    QJsonArray caps;
    if (auto *reel = qobject_cast<ReelMedium *>(io))
        caps.append(reel->reel()->cap());
    else if (auto *feeder = qobject_cast<TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            caps.append(tube->cap());
    return caps;
}

// Every medium's pockets and counts and the held pockets, as one line.
QString mediaState()
{
    QJsonObject state;
    for (Io *io : ioList()) {
        QJsonArray cells;
        for (const Cell *cell : io->ioCells())
            cells.append(cell->payloadId());
        state.insert(io->ioTag(),
                     QJsonObject{{QStringLiteral("cells"), cells}, {QStringLiteral("counts"), fillOf(io)}});
    }
    QStringList held = objectRegistry.dataParcelsModel->heldPockets();
    held.sort();
    state.insert(QStringLiteral("held"), QJsonArray::fromStringList(held));
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

// What a restart would read agrees with the pockets: the checkpoint row's, or no row (the
// snapshot stored since holds them).
bool keptAsShown()
{
    const std::optional<QJsonObject> row = HolderCheckpoint::read();
    if (!row)
        return true;
    const QJsonObject cells = row->value(QStringLiteral("cells")).toObject();
    for (Io *io : ioList()) {
        QJsonArray ids;
        for (const Cell *cell : io->ioCells())
            ids.append(cell->payloadId());
        if (cells.value(io->ioTag()).toArray() != ids)
            return false;
    }
    return true;
}

// The pocket held as a move cut short leaves it.
void holdPocket(Cell *cell)
{
    cell->setPayloadId(Holder::Unavailable);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    parcels.setHeldPockets(parcels.heldPockets() << cell->cellLongTag());
}

const QString namingText = QStringLiteral("Parts left in sockets or on nozzles by an interrupted run");
const QString movesText = QStringLiteral("Moves under way when the program stopped");
QtMessageHandler logHandler = nullptr;
// What the log named at this start.
QString loggedNaming;

// The log's naming line, echoed where the parent reads it.
void echoNaming(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(namingText) || message.contains(movesText)) {
        say(QStringLiteral("log %1").arg(message));
        loggedNaming += message;
    }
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

// The child dies as the power goes between two moves whose records share a sync: at
// the under-way row of the run's second pick from the input ("pick": the first pick's
// record is written, not yet synced) or of its first pick from a socket ("result": a
// unit's result is in no row yet), before that row is written.
void stopAtUnderWay(const QString &kind)
{
    HolderCheckpoint::setUnderWayStep([kind](const QJsonArray &moves) {
        static int picks = 0;
        for (const QJsonValue value : moves) {
            const QString from = value[QStringLiteral("from")].toString();
            const bool due =
                kind == QLatin1String("pick") ? isCellTag(from) && ++picks == 2 : isSocketTag(from);
            if (due) {
                say(QStringLiteral("stop %1 %2").arg(from, value[QStringLiteral("to")].toString()));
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
        Ex cleared = world.run(objectRegistry.autoClear, 300000);
        // A part whose place was cut short waits on its nozzle for the operator's word on
        // its pocket: here the restart brought it back on the nozzle, so the pocket is
        // found empty and released, and the clearing goes on.
        for (int round = 0; round < 4 && cleared.error() == Exx::EX_AUTO_NO_OUTPUT_ACC; ++round) {
            const QJsonArray named = cleared.attachedObject().value(QStringLiteral("heldPockets")).toArray();
            if (named.isEmpty())
                break;
            for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
                QTest::qWait(50);
            for (const QJsonValue tag : named)
                say(QStringLiteral("released %1 [%2]")
                        .arg(tag.toString(), objectRegistry.dataParcelsModel->releasePocket(tag.toString())));
            cleared = world.run(objectRegistry.autoClear, 300000);
        }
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
            // A file no life has made its tables in yet holds no checkpoint.
            std::optional<QJsonObject> stored;
            try {
                stored = HolderCheckpoint::readFrom(db);
            } catch (const Ex &) {
            }
            if (stored) {
                const QJsonObject &state = *stored;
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

// ---- The fault campaign ----

const char *campaignArgument = "--campaign";
const QString campaignJob = QStringLiteral("campaign-job");
constexpr int campaignQty = 12;
// The input tray of a conversion holds this many parts, and each conversion moves as
// many: its last act is the input's exchange.
constexpr int convRows = 2;
constexpr int convColumns = 5;
constexpr int convQty = convRows * convColumns;
// The job of the production lives between the conversions: never done before their kills.
constexpr int convJobQty = 500;

// The conversions' campaigns: into TrayA ("conv"), onto the reel output ("conv-reel") or into
// the tube output ("conv-tube").
bool converting(const QString &mode)
{
    return mode.startsWith(QLatin1String("conv"));
}

Io *campaignOutput(const QString &mode)
{
    if (mode == QLatin1String("reel") || mode == QLatin1String("conv-reel"))
        return objectRegistry.reelOut;
    if (mode == QLatin1String("tube") || mode == QLatin1String("conv-tube"))
        return objectRegistry.tubeOut;
    if (mode == QLatin1String("conv"))
        return objectRegistry.trayA;
    return objectRegistry.trayM;
}

int loadedIn(Io *io)
{
    int n = 0;
    for (const Cell *cell : io->ioCells())
        n += cell->isLoaded() ? 1 : 0;
    return n;
}

// The parts put into an output: a tray's in its pockets, a reel's or a tube's as counted
// with each place (on the tape, slid into the tube).
int placedIn(Io *io)
{
    if (qobject_cast<Tray *>(io))
        return loadedIn(io);
    int n = 0;
    for (const QJsonValue count : fillOf(io))
        n += count.toInt();
    return n;
}

// The units may still be checking their sockets after a clearing: busy (409) until
// then, and asked again.
int postTo(ProductionWorld &world, const QString &path, const QJsonObject &body)
{
    const QByteArray text = QJsonDocument(body).toJson();
    int status = world.machine->post(path, text);
    for (QDeadlineTimer limit(120000); status == 409 && !limit.hasExpired();) {
        QTest::qWait(200);
        status = world.machine->post(path, text);
    }
    return status;
}

int postProperty(ProductionWorld &world, const QJsonObject &body)
{
    return postTo(world, QStringLiteral("/property"), body);
}

// Idle, a line controller stores the machine as it is: its own snapshot posted back, and
// its own options. Both answers, as "stored 200 200".
QString storeIdle(ProductionWorld &world)
{
    const int property = postProperty(world, world.machine->getJson(QStringLiteral("/property")));
    const int options =
        postTo(world, QStringLiteral("/options"), world.machine->getJson(QStringLiteral("/options")));
    const QString line = QStringLiteral("stored %1 %2").arg(property).arg(options);
    say(line);
    return line;
}

void violation(const QString &what)
{
    say(QStringLiteral("violation %1").arg(what));
}

// Another program's connection holding the write lock of sessions.db, taken and let go
// on the records thread, whose record it refuses.
const QString lockerName = QStringLiteral("campaign locker");

void lockSessions()
{
    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockerName);
    locker.setDatabaseName(Databases::sessionsHere().databaseName());
    if (!locker.open() || !QSqlQuery(locker).exec(QStringLiteral("begin exclusive")))
        qFatal("sessions.db not locked");
}

void unlockSessions()
{
    objectRegistry.dataParcelsModel->onRecordsThread([] {
        if (!QSqlDatabase::contains(lockerName))
            return;
        {
            QSqlDatabase locker = QSqlDatabase::database(lockerName, false);
            QSqlQuery(locker).exec(QStringLiteral("rollback"));
            locker.close();
        }
        QSqlDatabase::removeDatabase(lockerName);
    });
}

// One life of the campaign's program: what it checks, what it holds held, what it does.
class CampaignLife {
public:
    CampaignLife(ProductionWorld &world, const QString &mode, quint32 param = 0)
        : world(world), mode(mode), param(param), ledger(world.machine->root + QStringLiteral("/world"))
    {
    }

    // What must hold at every start, whatever ended the one before.
    void checkAtStart()
    {
        checkOnePlacePerPart();
        checkRestart();
        // Every part counted stands in an output, and every passed part standing in one is
        // counted: a conversion carries none that no scope counted.
        checkCounts();
        if (!converting(mode))
            checkMedia();
        // Where the machine put the parts, as the ledger has it, against what came back and
        // what the rows say.
        const auto recorded = [this](int part) {
            const QStringList row = world.column(
                QStringLiteral("select output || ',' || output_cell from parcel where parcel_id = %1")
                    .arg(part));
            return row.isEmpty() ? MachineLedger::Place{-1, -1}
                                 : MachineLedger::Place{row.first().section(u',', 0, 0).toInt(),
                                                        row.first().section(u',', 1, 1).toInt()};
        };
        for (const QString &found : ledger.checkStart(loggedNaming, recorded))
            violation(found);
        const int rejectedGood = world
                                     .column(QStringLiteral("select count(*) from parcel where code = 0 and "
                                                            "output = %1")
                                                 .arg(int(Io::IOIDTRAYNG)))
                                     .value(0)
                                     .toInt();
        if (rejectedGood != 0)
            violation(QStringLiteral("%1 passed parts in the reject tray").arg(rejectedGood));
        {
            QMutexLocker lock(&heldLock);
            const QStringList held = objectRegistry.dataParcelsModel->heldPockets();
            tracked = QSet<QString>(held.cbegin(), held.cend());
        }
        say(QStringLiteral("held %1").arg(
            QStringList(tracked.cbegin(), tracked.cend()).join(QLatin1Char(','))));
    }

    void checkOnePlacePerPart()
    {
        QMap<int, QStringList> places;
        for (Io *io : ioList())
            for (const Cell *cell : io->ioCells())
                if (cell->isRegistered())
                    places[cell->payloadId()] << cell->cellLongTag();
        for (const Device *unit : std::as_const(deviceList))
            for (const Socket *socket : unit->socketList())
                if (socket->isRegistered())
                    places[socket->payloadId()] << socket->cellLongTag();
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            if (nozzle->isRegistered())
                places[nozzle->payloadId()] << nozzle->nozzleTag();
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            if (it.value().size() > 1)
                violation(
                    QStringLiteral("part %1 in %2").arg(it.key()).arg(it.value().join(QLatin1Char(','))));
    }

    // The job, the project, the sessions, the good rows in the outputs and GET /job.
    void checkCounts()
    {
        const auto number = [this](const QString &statement) {
            return world.column(statement).value(0).toInt();
        };
        const int job = objectRegistry.job->pass();
        const int jobRow = number(QStringLiteral("select pass from job9 where name = '%1'").arg(campaignJob));
        const int project = number(QStringLiteral("select pass from project9 where name = 'E2E project'"));
        const int sessions = number(QStringLiteral("select coalesce(sum(pass), 0) from session9"));
        // A conversion's lives take production's output, TrayM, and carry parts into theirs.
        const QString outputs =
            converting(mode)
                ? QStringLiteral("%1, %2").arg(int(Io::IOIDTRAYM)).arg(int(campaignOutput(mode)->ioId()))
                : QString::number(int(campaignOutput(mode)->ioId()));
        const int good = number(
            QStringLiteral("select count(*) from parcel where code = 0 and output in (%1)").arg(outputs));
        const int remote =
            world.machine->getJson(QStringLiteral("/job")).value(QStringLiteral("pass")).toInt(-1);
        const QString counts = QStringLiteral("job %1 row %2 project %3 sessions %4 good rows %5 GET /job %6")
                                   .arg(job)
                                   .arg(jobRow)
                                   .arg(project)
                                   .arg(sessions)
                                   .arg(good)
                                   .arg(remote);
        say(QStringLiteral("counts %1").arg(counts));
        if (objectRegistry.job->name() != campaignJob && job == 0)
            return;
        if (job != jobRow || job != project || job != sessions || job != good || job != remote)
            violation(counts);
    }

    // The exchanges of the output, in the data folder: "base n" once a count restarted at n
    // of the output's rows, "pending n" for an exchange asked for and perhaps not done.
    QString exchangesFile() const { return world.machine->root + QStringLiteral("/exchanges"); }
    QStringList exchanges() const
    {
        QFile file(exchangesFile());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("base 0")};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void writeExchanges(const QStringList &lines) const
    {
        QSaveFile file(exchangesFile());
        file.open(QIODevice::WriteOnly);
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        file.commit();
    }
    int outputRows()
    {
        return world
            .column(QStringLiteral("select count(*) from parcel where output = %1")
                        .arg(int(campaignOutput(mode)->ioId())))
            .value(0)
            .toInt();
    }

    // The operator exchanges the output that asked for it; the next start of a run takes
    // the new one, which may never come.
    void exchangeOutput()
    {
        writeExchanges(exchanges() << QStringLiteral("pending %1").arg(outputRows()));
        const QString tag = campaignOutput(mode)->ioTag();
        ledger.emptied(tag);
        say(QStringLiteral("exchange %1").arg(tag));
        // Its reset at the next start frees its held pockets.
        QMutexLocker lock(&heldLock);
        tracked.removeIf(
            [&tag](const QString &pocket) { return pocket.startsWith(tag + QStringLiteral("::")); });
    }
    // A run's start takes a full output for one the operator has exchanged when its
    // exchange was asked for (the operator was told): its count goes with it. One that
    // filled in a run cut short before it could ask stays as it is, and the run asks.
    Ex startRun(Auto *run, int limitMs)
    {
        Io *output = campaignOutput(mode);
        if (mode != QLatin1String("tray") && output->useCap() && output->unoccupied() <= 0 &&
            ExchangeAsks::read().contains(output->ioTag())) {
            say(QStringLiteral("full %1").arg(output->ioTag()));
            exchangeOutput();
        }
        return watchedRun(run, limitMs);
    }
    static bool asksExchange(const Ex &ended)
    {
        return ended.brief().startsWith(QStringLiteral("Exchange "));
    }

    // Counts within their capacities; a reel's or tube's output holds the parts the records
    // put into it since its last exchange; every part in a pocket is one the records put
    // into that medium; every part the records put into the output tray is in its pocket.
    void checkMedia()
    {
        DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
        for (Io *io : ioList()) {
            const QJsonArray counts = fillOf(io);
            const QJsonArray caps = capsOf(io);
            for (qsizetype i = 0; i < counts.size(); ++i)
                if (counts.at(i).toInt() < 0 || counts.at(i).toInt() > caps.at(i).toInt())
                    violation(QStringLiteral("%1 count %2 beyond its capacity %3")
                                  .arg(io->ioTag())
                                  .arg(counts.at(i).toInt())
                                  .arg(caps.at(i).toInt()));
            for (const Cell *cell : io->ioCells()) {
                const Parcel *parcel = cell->isRegistered() && parcels.contains(cell->payloadId())
                                           ? parcels.parcel(cell->payloadId())
                                           : nullptr;
                if (parcel && parcel->idOut() != int(io->ioId()))
                    violation(QStringLiteral("part %1 in %2, its record puts it into %3")
                                  .arg(cell->payloadId())
                                  .arg(cell->cellLongTag())
                                  .arg(parcel->idOut()));
            }
        }
        Io *output = campaignOutput(mode);
        if (mode == QLatin1String("tray")) {
            QHash<int, const Cell *> pockets;
            for (const Cell *cell : output->ioCells())
                pockets.insert(cell->cellIdx(), cell);
            const QStringList rows =
                world.column(QStringLiteral("select parcel_id || ',' || output_cell from parcel "
                                            "where output = %1")
                                 .arg(int(output->ioId())));
            for (const QString &row : rows) {
                const int id = row.section(QLatin1Char(','), 0, 0).toInt();
                const Cell *cell = pockets.value(row.section(QLatin1Char(','), 1, 1).toInt());
                if (!cell || cell->payloadId() != id)
                    violation(QStringLiteral("part %1 recorded in %2 pocket %3, which holds %4")
                                  .arg(id)
                                  .arg(output->ioTag(), row.section(QLatin1Char(','), 1, 1))
                                  .arg(cell ? cell->payloadId() : 0));
            }
            return;
        }
        int filled = 0;
        for (const QJsonValue count : fillOf(output))
            filled += count.toInt();
        const int rows = outputRows();
        QStringList lines = exchanges();
        int base = 0;
        QList<int> pending;
        for (const QString &line : std::as_const(lines))
            if (line.startsWith(QStringLiteral("base ")))
                base = line.mid(5).toInt();
            else
                pending.prepend(line.mid(8).toInt());
        say(QStringLiteral("filled %1 rows %2 base %3").arg(filled).arg(rows).arg(base));
        if (filled == rows - base)
            return;
        for (const int from : std::as_const(pending))
            if (filled == rows - from) {
                writeExchanges({QStringLiteral("base %1").arg(from)});
                return;
            }
        violation(QStringLiteral("%1 holds %2 parts, the records put %3 into it since its exchange")
                      .arg(output->ioTag())
                      .arg(filled)
                      .arg(rows - base));
    }

    // Parts a halt or a kill cut short go to the reject tray: after a few such lives it
    // is full, and the operator empties it.
    static bool asksRejectTray(const Ex &ended)
    {
        const QString name = objectRegistry.trayNG->ioName();
        return ended.brief() == QStringLiteral("Please exchange %1 manually").arg(name) ||
               ended.brief() == QStringLiteral("%1 is full.").arg(name);
    }

    // The job until it ends; an output or a reject tray that asks for its exchange is
    // exchanged and the run started again.
    Ex runJob()
    {
        Ex ended = startRun(objectRegistry.autoProg, 600000);
        say(QStringLiteral("ended %1").arg(ended.brief()));
        for (int round = 0;
             round < 8 && (asksExchange(ended) || asksRejectTray(ended) || !heldStop(ended).isEmpty());
             ++round) {
            if (asksRejectTray(ended) || heldStop(ended) == objectRegistry.trayNG->ioTag())
                emptyRejectTray();
            else if (!heldStop(ended).isEmpty())
                releaseNamed(ended);
            else
                exchangeOutput();
            prepare(false);
            ended = startRun(objectRegistry.autoProg, 600000);
            say(QStringLiteral("ended %1").arg(ended.brief()));
        }
        return ended;
    }

    // The medium a run stopped at, used up or full while a pocket of it is held: neither
    // exchanged nor reset until the operator has released the pocket or reset the medium.
    static QString heldStop(const Ex &ended)
    {
        return ended.error() == Exx::EX_AUTO_NO_OUTPUT_ACC
                   ? ended.attachedObject().value(QStringLiteral("medium")).toString()
                   : QString();
    }
    // The operator checks the pockets a stop named and releases them.
    void releaseNamed(const Ex &ended)
    {
        for (const QJsonValue tag : ended.attachedObject().value(QStringLiteral("heldPockets")).toArray())
            release(tag.toString());
    }

    // Every move into a held pocket is a fault; the stops and the refusal come from here.
    void watchMoves()
    {
        HolderCheckpoint::setRecordStep([this](const QJsonArray &moves) {
            for (const QJsonValue move : moves) {
                const QString to = move[QStringLiteral("to")].toString();
                const int part = move[QStringLiteral("part")].toInt();
                for (const QString &found : ledger.moved(part, move[QStringLiteral("from")].toString(), to))
                    violation(found);
                {
                    QMutexLocker lock(&heldLock);
                    if (tracked.contains(to))
                        violation(QStringLiteral("part %1 put into held pocket %2").arg(part).arg(to));
                }
                Cell *cell = outputCell(to);
                if (!cell)
                    continue;
                if (stopAtOutput && cell->cellIdx() >= stopAtIndex) {
                    say(QStringLiteral("stop %1 %2").arg(move[QStringLiteral("from")].toString(), to));
                    ::raise(SIGKILL);
                }
                if (refuseAt > 0 && objectRegistry.job->pass() >= refuseAt && refused == 0) {
                    refused = part;
                    lockSessions();
                }
            }
        });
    }

    Cell *outputCell(const QString &tag) const
    {
        for (Cell *cell : campaignOutput(mode)->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
        return nullptr;
    }

    // A pocket held from now on, as one a move cut short leaves.
    void track(const QString &tag)
    {
        QMutexLocker lock(&heldLock);
        tracked.insert(tag);
    }

    // Held pockets keep their mark until the operator releases them or resets their medium.
    void checkHeldKept()
    {
        QMutexLocker lock(&heldLock);
        const QStringList held = objectRegistry.dataParcelsModel->heldPockets();
        for (const QString &tag : std::as_const(tracked)) {
            const Cell *cell = nullptr;
            for (Io *io : ioList())
                for (const Cell *each : io->ioCells())
                    if (each->cellLongTag() == tag)
                        cell = each;
            if (!held.contains(tag) || !cell || cell->payloadId() != Holder::Unavailable)
                violation(QStringLiteral("held pocket %1 lost its mark (%2)")
                              .arg(tag)
                              .arg(cell ? cell->payloadId() : 0));
        }
    }

    // The operator empties the reject tray: its pockets are no longer held.
    void emptyRejectTray()
    {
        ledger.emptied(objectRegistry.trayNG->ioTag());
        objectRegistry.trayNG->ioReset();
        say(QStringLiteral("reset %1").arg(objectRegistry.trayNG->ioTag()));
        {
            QMutexLocker lock(&heldLock);
            tracked.removeIf(
                [](const QString &tag) { return tag.startsWith(objectRegistry.trayNG->ioTag()); });
        }
        checkHeldKept();
    }

    void release(const QString &tag)
    {
        QDeadlineTimer idle(60000);
        while (machineBusyId() && !idle.hasExpired())
            QTest::qWait(50);
        const QString refusal = objectRegistry.dataParcelsModel->releasePocket(tag);
        say(QStringLiteral("released %1 [%2]").arg(tag, refusal));
        if (refusal.isEmpty())
            ledger.released(tag);
        QMutexLocker lock(&heldLock);
        tracked.remove(tag);
    }

    // Production as the campaign sets it up; the output and its pockets first of all.
    void prepare(bool first)
    {
        world.prepare(campaignJob, campaignQty, false, false, false);
        Option &option = *objectRegistry.option;
        option.setIoInput(Io::IOTRAYM);
        option.setIoOutput(campaignOutput(mode)->ioType());
        world.machine->initializer->newIoUi();
        if (!first)
            return;
        static_cast<Tray *>(objectRegistry.trayM)->setPickCell(QPoint(1, 1));
        // Small: a job fills them and asks for their exchange.
        if (auto *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut); mode == QLatin1String("reel")) {
            reel->setCellNo(ReelOut::pocketCount);
            reel->setIoCap(5 + int(param % 4));
            reel->ioReset();
        }
        if (auto *tube = qobject_cast<TubeOut *>(objectRegistry.tubeOut); mode == QLatin1String("tube")) {
            tube->setCellNo(4);
            tube->setIoCap(2 + int(param % 2));
            tube->ioReset();
        }
    }

    // A clearing that ends done; a pocket it names held is released by the operator.
    void clear()
    {
        for (int round = 0; round < 4; ++round) {
            emptyRejectTray();
            const Ex cleared = startRun(objectRegistry.autoClear, 300000);
            say(QStringLiteral("cleared %1").arg(cleared.brief()));
            checkHeldKept();
            if (asksExchange(cleared)) {
                exchangeOutput();
                continue;
            }
            if (cleared.error() != Exx::EX_AUTO_NO_OUTPUT_ACC)
                break;
            const QJsonArray named = cleared.attachedObject().value(QStringLiteral("heldPockets")).toArray();
            if (named.isEmpty())
                break;
            for (const QJsonValue tag : named)
                release(tag.toString());
        }
        // The operator checks what is still held, as the start named it, and releases it.
        for (const QString &tag : objectRegistry.dataParcelsModel->heldPockets())
            release(tag);
    }

    // Part ids over POST /property: one already held elsewhere, one twice in the body,
    // and the ids that name no part twice.
    void postPartIds()
    {
        // A part that stays where it is meanwhile: one in a tray (a reel's or a tube's part
        // goes on as the tape steps or it slides into its tube).
        int held = 0;
        for (Io *io : ioList())
            for (const Cell *cell : io->ioCells())
                if (!held && qobject_cast<Tray *>(io) && cell->isRegistered())
                    held = cell->payloadId();
        if (held == 0)
            return;
        const Nozzle *free = nullptr;
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            if (nozzle->isEmpty())
                free = nozzle;
        if (!free)
            return;
        const QString tag = free->nozzleTag();
        const QString other = nozzleList.at(free->nozzleId() == 0 ? 1 : 0)->nozzleTag();
        const int machine = postProperty(world, {{tag, QJsonObject{{QStringLiteral("payloadId"), held}}}});
        const int twice = postProperty(world, {{tag, QJsonObject{{QStringLiteral("payloadId"), held}}},
                                               {other, QJsonObject{{QStringLiteral("payloadId"), held}}}});
        const bool otherFree = nozzleList.at(free->nozzleId() == 0 ? 1 : 0)->isEmpty();
        const int none = otherFree
                             ? postProperty(world, {{tag, QJsonObject{{QStringLiteral("payloadId"), -2}}},
                                                    {other, QJsonObject{{QStringLiteral("payloadId"), -2}}}})
                             : 200;
        say(QStringLiteral("posted %1 %2 %3 %4").arg(held).arg(machine).arg(twice).arg(none));
        if (machine != 400 || twice != 400 || none != 200)
            violation(QStringLiteral("part id posts answered %1 %2 %3, not 400 400 200")
                          .arg(machine)
                          .arg(twice)
                          .arg(none));
        checkOnePlacePerPart();
    }

    // ---- What a restart brings back of the runs, and whether a started run goes on ----

    // The parts the start found on nozzles and in sockets: each picked part's row holds
    // the source its record has, and a part without a record is named in the error list
    // by its place. The job the last life posted is the one in use.
    void checkRestart()
    {
        DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
        QStringList shown;
        const XRay &sink = *objectRegistry.xray;
        for (int row = 0; row < sink.rowCount(); ++row)
            shown << sink.data(sink.index(row), XRay::BriefRole).toString();
        const auto check = [&](const Holder *holder, const QString &place) {
            if (holder->payloadId() == 0 &&
                !shown.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("a part without a record in ") + place))
                violation(QStringLiteral("part without a record in %1 not named at start").arg(place));
            const Parcel *parcel = holder->isRegistered() && parcels.contains(holder->payloadId())
                                       ? parcels.parcel(holder->payloadId())
                                       : nullptr;
            if (!parcel || !parcel->pickAt().isValid())
                return;
            const QString want = QStringLiteral("%1,%2,1").arg(parcel->idIn()).arg(parcel->idInCell());
            const QString row =
                world
                    .column(
                        QStringLiteral("select input || ',' || input_cell || ',' || (pick_at is not null) "
                                       "from parcel where parcel_id = %1")
                            .arg(parcel->parcelId()))
                    .value(0);
            if (row != want)
                violation(QStringLiteral("part %1 in %2 was picked from %3, its row says %4")
                              .arg(parcel->parcelId())
                              .arg(place, want, row));
        };
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            check(nozzle, nozzle->nozzleName());
        for (const Device *unit : std::as_const(deviceList))
            for (const Socket *socket : unit->socketList())
                check(socket, socket->cellLongName());
        say(QStringLiteral("restored job %1 %2")
                .arg(objectRegistry.job->name())
                .arg(objectRegistry.job->qty()));
    }

    // A started run moves a part or ends with a reason within livenessMs; a halt asked
    // haltAfterMs into the first run watched so ends it within haltEndMs.
    static constexpr int livenessMs = 90000;
    static constexpr int haltEndMs = 20000;
    Ex watchedRun(Auto *run, int limitMs, const std::function<void()> &meanwhile = {})
    {
        const auto held = [] {
            QList<int> ids;
            for (const Holder *holder : socketsAndNozzles())
                ids << holder->payloadId();
            return ids;
        };
        const QList<int> before = held();
        const int haltAt = std::exchange(haltAfterMs, -1);
        QElapsedTimer clock;
        clock.start();
        qint64 haltedAt = -1;
        bool moved = false;
        bool stuck = false;
        ActiveObject &active = *objectRegistry.activeObject;
        const Ex ended = world.run(run, limitMs, [&] {
            moved = moved || held() != before;
            if (!moved && !stuck && clock.elapsed() > livenessMs) {
                stuck = true;
                violation(QStringLiteral("a started run moved no part and did not end within %1 s")
                              .arg(livenessMs / 1000));
            }
            if (haltAt >= 0 && haltedAt < 0 && clock.elapsed() >= haltAt) {
                haltedAt = clock.elapsed();
                say(QStringLiteral("halting"));
                active.haltUi();
            }
            if (meanwhile)
                meanwhile();
        });
        if (haltedAt >= 0) {
            const qint64 took = clock.elapsed() - haltedAt;
            say(QStringLiteral("halted %1").arg(ended.brief()));
            if (took > haltEndMs)
                violation(QStringLiteral("the halt ended the run after %1 ms").arg(took));
        }
        if (ended.brief().isEmpty() && !active.isStopping())
            violation(QStringLiteral("a run ended without a reason"));
        return ended;
    }

    // A line controller's posts of the media's shape and pockets while idle: those that
    // would lose a part, a held mark or a count (a held pocket freed by its id, the held
    // marks of an older backup, an output's tubes taken out of use while they hold parts,
    // an output tray made smaller than its parts, entries that name no pocket) are
    // refused with nothing changed; the media read back, and a tube taken into use and
    // out again, are taken. The start after the kill finds all of it as it was left.
    void postShapesAndPockets()
    {
        const QString before = mediaState();
        const QJsonObject snapshot = world.machine->getJson(QStringLiteral("/property"));
        const QStringList held = objectRegistry.dataParcelsModel->heldPockets();
        QList<QJsonObject> refused{
            {{QStringLiteral("ReelOut"), QJsonObject{{QStringLiteral("Cell1"), 7}}}},
            {{QStringLiteral("TubeOut"),
              QJsonObject{{QStringLiteral("Cell9"), QJsonObject{{QStringLiteral("payloadId"), -2}}}}}},
        };
        for (const QString &tag : held) {
            const QString medium = tag.section(QStringLiteral("::"), 0, 0);
            if (qobject_cast<Tray *>(mediumNamed(medium)))
                continue;
            refused << QJsonObject{{medium, QJsonObject{{tag.section(QStringLiteral("::"), 1),
                                                         QJsonObject{{QStringLiteral("payloadId"), -2}}}}}};
        }
        if (!held.isEmpty())
            refused << QJsonObject{
                {QStringLiteral("dataParcelsModel"),
                 QJsonObject{{QStringLiteral("heldPockets"), QJsonArray::fromStringList(held.mid(1))}}}};
        Io *output = campaignOutput(mode);
        const QList<Cell *> pockets = output->ioCells();
        // Taken out of use, a tube's mouth would lose its part or its mark, a tube its count.
        const bool beyondFirst = std::any_of(pockets.cbegin() + 1, pockets.cend(), [](const Cell *cell) {
            return cell->isRegistered() || PocketWatch::isHeld(cell);
        });
        const QJsonArray counts = fillOf(output);
        bool counted = false;
        for (qsizetype i = 1; i < counts.size(); ++i)
            counted = counted || counts.at(i).toInt() > 0;
        if (mode == QLatin1String("tube") && (beyondFirst || counted))
            refused << QJsonObject{{output->ioTag(), QJsonObject{{QStringLiteral("cellNo"), 1}}}};
        if (mode == QLatin1String("tray") &&
            std::any_of(pockets.cbegin(), pockets.cend(), [](const Cell *cell) {
                return cell->isRegistered() && objectRegistry.dataParcelsModel->contains(cell->payloadId());
            }))
            refused << QJsonObject{
                {output->ioTag(), QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{1, 1}},
                                              {QStringLiteral("cells"), QJsonArray{Holder::Free}}}}};
        QStringList answers;
        for (const QJsonObject &body : std::as_const(refused)) {
            const int status = postProperty(world, body);
            answers << QString::number(status);
            if (status != 400 || mediaState() != before)
                violation(QStringLiteral("post %1 answered %2, the media %3")
                              .arg(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)))
                              .arg(status)
                              .arg(mediaState() == before ? QStringLiteral("unchanged")
                                                          : QStringLiteral("now ") + mediaState()));
        }
        QJsonObject readBack;
        for (Io *io : ioList())
            readBack.insert(io->ioTag(), snapshot.value(io->ioTag()));
        QList<QJsonObject> taken{readBack};
        if (mode == QLatin1String("tube"))
            taken << QJsonObject{{output->ioTag(), QJsonObject{{QStringLiteral("cellNo"), 5}}}}
                  << QJsonObject{{output->ioTag(), QJsonObject{{QStringLiteral("cellNo"), 4}}}};
        for (const QJsonObject &body : std::as_const(taken)) {
            const int status = postProperty(world, body);
            answers << QString::number(status);
            if (status != 200)
                violation(QStringLiteral("post %1 answered %2")
                              .arg(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)))
                              .arg(status));
        }
        if (mediaState() != before)
            violation(QStringLiteral("media changed by posts that change nothing: %1, were %2")
                          .arg(mediaState(), before));
        say(QStringLiteral("shapes %1").arg(answers.join(u' ')));
    }

    static Io *mediumNamed(const QString &tag)
    {
        for (Io *io : ioList())
            if (io->ioTag() == tag)
                return io;
        return nullptr;
    }

    ProductionWorld &world;
    const QString mode;
    const quint32 param;
    int haltAfterMs = -1;
    MachineLedger ledger;
    QMutex heldLock;
    QSet<QString> tracked;
    bool stopAtOutput = false;
    int stopAtIndex = 0;
    int refuseAt = 0;
    std::atomic<int> refused{0};
};

// Waits, serving events, until the parent kills this process (a kill while idle).
int idleUntilKilled()
{
    say(QStringLiteral("idle"));
    QDeadlineTimer limit(30000);
    while (!limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        closeIfTerminated();
    }
    return 0;
}

// ---- Parts without a record, jobs posted and halts, between the lives ----

QList<Nozzle *> carrying()
{
    QList<Nozzle *> loaded;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isLoaded())
            loaded << nozzle;
    return loaded;
}

// Killed as a conversion carries parts, once the checkpoint has them on the nozzles.
void killWhileCarrying()
{
    if (carrying().isEmpty())
        return;
    const std::optional<QJsonObject> row = HolderCheckpoint::read();
    if (!row)
        return;
    const QJsonArray nozzles = row->value(QStringLiteral("nozzles")).toArray();
    if (std::none_of(nozzles.cbegin(), nozzles.cend(),
                     [](const QJsonValue &id) { return id.toInt(-2) >= 0; }))
        return;
    say(QStringLiteral("carrying %1").arg(carrying().size()));
    ::raise(SIGKILL);
}

// What a kill left in the sockets and on the nozzles (parts of production, finished parts a
// conversion carried, parts without a record) and the places to be checked: production is
// refused, and so is a conversion, neither building on any of it; parts without a record
// are named. The clearing puts all of it away, parts without a record into the emptied
// reject tray, a part waiting for a pocket its place was cut short into once the operator
// has found that pocket empty (the restart brought the part back on its nozzle), and ends
// done.
void clearWhatWasLeft(ProductionWorld &world, CampaignLife &life)
{
    QStringList unrecorded;
    for (const Nozzle *nozzle : carrying())
        if (nozzle->payloadId() == 0)
            unrecorded << nozzle->nozzleName();
    if (objectRegistry.dataParcelsModel->leftBehind().isEmpty() && unrecorded.isEmpty() &&
        unavailableNozzlesAndSockets().isEmpty())
        return;
    for (Auto *mode :
         {static_cast<Auto *>(objectRegistry.autoProg), static_cast<Auto *>(objectRegistry.autoConv)}) {
        const QString name =
            mode == objectRegistry.autoConv ? QStringLiteral("conversion") : QStringLiteral("production");
        const Ex ended = world.run(mode, 300000);
        const QString refusal = Auto::lastRefusal();
        say(QStringLiteral("refused %1 [%2]").arg(name, refusal));
        if (refusal.isEmpty())
            violation(
                QStringLiteral("%1 started over what a kill left, and ended %2").arg(name, ended.brief()));
        if (objectRegistry.dataParcelsModel->leftBehind().isEmpty())
            for (const QString &place : std::as_const(unrecorded))
                if (!refusal.contains(place))
                    violation(QStringLiteral("%1 not refused naming %2: %3").arg(name, place, refusal));
    }
    life.emptyRejectTray();
    Ex cleared = life.watchedRun(objectRegistry.autoClear, 300000);
    // TrayM is small: with its blanks all taken the clearing ends asking for its exchange,
    // which the operator makes before clearing again.
    const QString exchangeTrayM =
        QStringLiteral("Please exchange %1 manually").arg(objectRegistry.trayM->ioName());
    for (int round = 0; round < 6; ++round) {
        const QJsonArray named = cleared.attachedObject().value(QStringLiteral("heldPockets")).toArray();
        if (cleared.error() == Exx::EX_AUTO_NO_OUTPUT_ACC && !named.isEmpty()) {
            for (const QJsonValue tag : named)
                life.release(tag.toString());
        } else if (cleared.brief() == exchangeTrayM) {
            // No held pocket is lost so: the clearing's start stops at one before it takes
            // TrayM as exchanged.
            say(QStringLiteral("the operator exchanges %1").arg(objectRegistry.trayM->ioTag()));
        } else {
            break;
        }
        cleared = life.watchedRun(objectRegistry.autoClear, 300000);
    }
    int rejected = 0;
    for (const Cell *cell : objectRegistry.trayNG->ioCells())
        rejected += cell->payloadId() == 0 ? 1 : 0;
    say(QStringLiteral("cleared %1 %2").arg(cleared.brief()).arg(rejected));
    if (cleared.error() != Exx::EX_AUTO_CLEARING_DONE || !carrying().isEmpty() ||
        rejected != unrecorded.size())
        violation(QStringLiteral("the clearing of %1 ended \"%2\" with %3 in the reject tray")
                      .arg(unrecorded.join(QLatin1Char(',')), cleared.brief())
                      .arg(rejected));
}

// Idle, a line controller posts a new job; the parent kills as soon as it is answered, and
// the next start must have it. No event is served after the answer: what is on disk then
// was stored before it.
int postJobAndStay(ProductionWorld &world, quint32 param)
{
    const QString name = QStringLiteral("posted-job-%1").arg(param % 1000);
    const int qty = 5 + int(param % 20);
    const int status = postTo(
        world, QStringLiteral("/job"),
        {{QStringLiteral("name"), name}, {QStringLiteral("qty"), qty}, {QStringLiteral("is_total"), false}});
    say(QStringLiteral("posted job %1 %2 %3").arg(status).arg(name).arg(qty));
    if (status != 200)
        violation(QStringLiteral("POST /job answered %1").arg(status));
    QThread::sleep(30);
    return 0;
}

// The roles a line controller posts with POST /options: each medium takes them before the
// answer, as from POST /io and the window.
void postRoles(ProductionWorld &world, const QJsonObject &roles)
{
    const int status = postTo(world, QStringLiteral("/options"), roles);
    const Option &option = *objectRegistry.option;
    QStringList wrong;
    for (Io *io : ioList()) {
        const auto holds = [io](int type) { return ioListOf(type).contains(io); };
        if (io->isInput() != holds(option.ioInput()) || io->isOutput() != holds(option.ioOutput()) ||
            io->isAux() != holds(option.ioAux()) || io->isNg() != holds(option.ioNg()))
            wrong << io->ioTag();
    }
    say(QStringLiteral("roles %1 %2").arg(status).arg(wrong.join(u',')));
    if (status != 200 || !wrong.isEmpty())
        violation(QStringLiteral("roles posted with POST /options answered %1, not taken by %2")
                      .arg(status)
                      .arg(wrong.join(u',')));
}

// A production life between conversions, from TrayM back into it as the line controller
// posted the roles: the parent kills it as it works, leaving parts in sockets and on
// nozzles and perhaps a pocket held, for the conversion lives after it.
int runProductionBetweenConversions(CampaignLife &life)
{
    say(QStringLiteral("running"));
    const Ex ended = life.watchedRun(objectRegistry.autoProg, 600000);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    return idleUntilKilled();
}

// A conversion life: what the last kill left is cleared, the roles posted, then the
// conversion (after a production life, over TrayM's finished parts too). A medium it can
// do no more with while a pocket of it is held stops it, never exchanged; the operator
// releases the pocket, or leaves it held for the lives after ("held": a blank pocket of the
// input is held first, as a place cut short into it leaves one).
int runConversionLife(ProductionWorld &world, CampaignLife &life, bool first, const QString &action)
{
    auto *input = static_cast<Tray *>(objectRegistry.trayM);
    Io *output = campaignOutput(life.mode);
    // The maps as a kill left them, read against those the last life said it left.
    say(QStringLiteral("maps %1 %2").arg(loadedIn(input)).arg(placedIn(output)));
    world.prepare(campaignJob, convJobQty, false, false, false);
    if (action == QLatin1String("check"))
        return 0;
    // A tray the program resets was taken away and brought back fresh: carried away by its
    // exchanger, exchanged by the operator as asked, used up and emptied at a start, or the
    // converted parts taken out. So the ledger has it.
    for (Io *tray : {objectRegistry.trayM, objectRegistry.trayA})
        QObject::connect(
            tray, &QAbstractItemModel::modelReset, tray,
            [tray, &life] { life.ledger.emptied(tray->ioTag()); }, Qt::DirectConnection);
    const QJsonObject converting{{QStringLiteral("ioInput"), int(Io::IOTRAYM)},
                                 {QStringLiteral("ioOutput"), int(output->ioType())},
                                 {QStringLiteral("ioAux"), int(Io::IONONE)},
                                 {QStringLiteral("isAutoTray"), true},
                                 {QStringLiteral("isTrayDumb"), true}};
    // Production, and the clearing after it, from TrayM back into it.
    const QJsonObject producing{{QStringLiteral("ioInput"), int(Io::IOTRAYM)},
                                {QStringLiteral("ioOutput"), int(Io::IOTRAYM)},
                                {QStringLiteral("ioAux"), int(Io::IONONE)},
                                {QStringLiteral("isAutoTray"), false}};
    if (first) {
        // The conversion's output comes empty, its input full: each reset by the roles
        // just posted.
        postRoles(world, converting);
        // Room for every life's conversions: the output never asks for its exchange.
        if (auto *tray = qobject_cast<Tray *>(output))
            tray->setTraySize(QSize(10, 20));
        if (auto *reel = qobject_cast<ReelOut *>(output)) {
            reel->setCellNo(ReelOut::pocketCount);
            reel->setIoCap(1000);
        }
        if (auto *tubes = qobject_cast<TubeOut *>(output)) {
            tubes->setCellNo(4);
            tubes->setIoCap(250);
        }
        output->setUseCap(true);
        output->ioReset();
        input->setTraySize(QSize(convColumns, convRows));
        input->setPickCell(QPoint(1, 1));
    }
    postRoles(world, producing);
    clearWhatWasLeft(world, life);
    if (action == QLatin1String("prod"))
        return runProductionBetweenConversions(life);
    postRoles(world, converting);
    if (action == QLatin1String("held")) {
        const QList<Cell *> cells = input->ioCells();
        const auto blank = std::find_if(cells.crbegin(), cells.crend(),
                                        [](const Cell *cell) { return cell->payloadId() == 0; });
        if (blank != cells.crend()) {
            holdPocket(*blank);
            HolderCheckpoint::keepChange();
            life.track((*blank)->cellLongTag());
            say(QStringLiteral("hold %1").arg((*blank)->cellLongTag()));
        }
    }
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    counter.setQuantity(convQty);
    const int before = placedIn(output);
    if (action == QLatin1String("halt"))
        life.haltAfterMs = 300 + int(life.param % 4000);
    say(QStringLiteral("running"));
    Ex ended;
    for (int round = 0; round < 3; ++round) {
        ended = life.watchedRun(objectRegistry.autoConv, 300000, [&action] {
            if (action == QLatin1String("carry"))
                killWhileCarrying();
        });
        say(QStringLiteral("ended %1").arg(ended.brief()));
        // No medium was exchanged or reset over a held pocket: every mark is where it was.
        life.checkHeldKept();
        if (CampaignLife::heldStop(ended).isEmpty())
            break;
        if (life.param % 2 == 0) {
            say(QStringLiteral("kept held"));
            break;
        }
        life.releaseNamed(ended);
    }
    QDeadlineTimer exchanged(60000);
    while (input->isExchanging() && !exchanged.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int placed = placedIn(output) - before;
    if (placed != counter.count())
        violation(
            QStringLiteral("conversion counted %1, its output gained %2").arg(counter.count()).arg(placed));
    // The operator takes the converted parts out: the output emptied by its reset.
    if (action == QLatin1String("reset")) {
        if (!qobject_cast<Tray *>(output))
            life.ledger.emptied(output->ioTag());
        output->ioReset();
        say(QStringLiteral("reset %1").arg(output->ioTag()));
    }
    say(QStringLiteral("left %1 %2").arg(loadedIn(input)).arg(placedIn(output)));
    return action == QLatin1String("run") || action == QLatin1String("carry") ? 0 : idleUntilKilled();
}

// ---- Conversions of finished parts ----

// TrayM is input and output of production: after a job it holds finished parts among its
// blanks, and a conversion from it into TrayA (the reel output, the tube output: modes
// "finished-reel", "finished-tube") moves the finished ones first. Killed while it carries
// them or as it places one, or idle after its end (the power cut after it, or not), the
// program comes back with the parts named and every row naming the medium its part went
// into; the clearing puts them away, and a part whose place was cut short is said to lie
// there. No part is counted a second time.
const QString finishedMode = QStringLiteral("finished");

Io *finishedOutput(const QString &mode)
{
    if (mode.endsWith(QLatin1String("-reel")))
        return objectRegistry.reelOut;
    if (mode.endsWith(QLatin1String("-tube")))
        return objectRegistry.tubeOut;
    return objectRegistry.trayA;
}
const QString finishedJob = QStringLiteral("finished-job");
constexpr int finishedQty = 8;

// What must hold at every start and after the clearing: each scope counts what its row
// holds, the job counts each part with a good row once, every part a row puts into a tray
// lies in the pocket it names (but one picked again, riding), and every recorded part in a
// pocket has the row that names that medium (and a tray's pocket). A part put onto the reel
// or into a tube leaves its pocket as the tape steps on or it slides in: its row names the
// medium, as no row of TrayM names it any more.
QStringList finishedChecks(ProductionWorld &world, Io *output)
{
    QStringList found;
    const auto number = [&world](const QString &statement) {
        return world.column(statement).value(0).toInt();
    };
    const Job &job = *objectRegistry.job;
    if (job.name() == finishedJob) {
        const int row = number(QStringLiteral("select pass from job9 where name = '%1'").arg(finishedJob));
        const int project = number(QStringLiteral("select pass from project9 where name = 'E2E project'"));
        const int sessions = number(QStringLiteral("select coalesce(sum(pass), 0) from session9"));
        const int good =
            number(QStringLiteral("select count(*) from parcel where code = 0 and output in (%1, %2)")
                       .arg(int(Io::IOIDTRAYM))
                       .arg(int(output->ioId())));
        if (job.pass() != row || row != project || row != sessions || row != good)
            found << QStringLiteral("job %1 row %2 project %3 sessions %4 good rows %5")
                         .arg(job.pass())
                         .arg(row)
                         .arg(project)
                         .arg(sessions)
                         .arg(good);
    }
    QSet<int> riding;
    for (const Holder *holder : socketsAndNozzles())
        if (holder->isRegistered())
            riding.insert(holder->payloadId());
    for (Io *io : {objectRegistry.trayM, output}) {
        const QList<Cell *> cells = io->ioCells();
        const bool tray = qobject_cast<Tray *>(io);
        for (const QString &row : world.column(
                 QStringLiteral("select parcel_id || ',' || output_cell from parcel where output = %1")
                     .arg(tray ? int(io->ioId()) : -3))) {
            const int id = row.section(u',', 0, 0).toInt();
            const Cell *cell = cells.value(row.section(u',', 1, 1).toInt());
            if (!riding.contains(id) && (!cell || cell->payloadId() != id))
                found << QStringLiteral("part %1 recorded in %2 pocket %3, which holds %4")
                             .arg(id)
                             .arg(io->ioTag(), row.section(u',', 1, 1))
                             .arg(cell ? cell->payloadId() : 0);
        }
        for (const Cell *cell : cells)
            if (cell->isRegistered() &&
                number(QStringLiteral("select count(*) from parcel where parcel_id = %1 and output = %2 and "
                                      "(output_cell = %3 or %4)")
                           .arg(cell->payloadId())
                           .arg(int(io->ioId()))
                           .arg(cell->cellIdx())
                           .arg(tray ? 0 : 1)) != 1)
                found << QStringLiteral("part %1 in %2 without the row that names it")
                             .arg(cell->payloadId())
                             .arg(cell->cellLongTag());
    }
    return found;
}

// "carry": killed once the checkpoint has finished parts on the nozzles; "place": killed at
// the record of the conversion's (param + 1)th place into TrayA, the part put down;
// "check": the start after it, a clearing, and what the job counted said.
int runFinishedChild(const QString &folder, const QString &mode, const QString &action, quint32 param)
{
    ProductionWorld world(0.1, {}, folder);
    Job &job = *objectRegistry.job;
    Io *output = finishedOutput(mode);
    const auto check = [&world, output](const QString &when) {
        for (const QString &found : finishedChecks(world, output))
            violation(QStringLiteral("%1: %2").arg(when, found));
    };
    check(QStringLiteral("at start"));
    if (action == QLatin1String("check")) {
        QStringList riding;
        for (const Nozzle *nozzle : carrying())
            riding << QString::number(nozzle->payloadId());
        say(QStringLiteral("riding %1 held %2")
                .arg(riding.join(u','), objectRegistry.dataParcelsModel->heldPockets().join(u',')));
        world.prepare(finishedJob, finishedQty, false, true, false);
        // As the conversion had it: TrayA is no aux input to be exchanged for its room.
        objectRegistry.option->setIoAux(Io::IONONE);
        world.machine->initializer->newIoUi();
        objectRegistry.trayNG->ioReset();
        Ex cleared = world.run(objectRegistry.autoClear, 300000);
        say(QStringLiteral("cleared %1").arg(cleared.brief()));
        // The part whose place was cut short lies in the pocket the clearing names.
        const QJsonArray named = cleared.attachedObject().value(QStringLiteral("heldPockets")).toArray();
        if (cleared.error() == Exx::EX_AUTO_NO_OUTPUT_ACC && !named.isEmpty()) {
            // The units' checks of their sockets after the clearing end first.
            for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
                QTest::qWait(50);
            for (const QJsonValue tag : named)
                say(QStringLiteral("part in %1 [%2]")
                        .arg(tag.toString(),
                             objectRegistry.dataParcelsModel->releasePocket(tag.toString(), true)));
            cleared = world.run(objectRegistry.autoClear, 300000);
            say(QStringLiteral("cleared %1").arg(cleared.brief()));
        }
        check(QStringLiteral("after the clearing"));
        say(QStringLiteral("counted %1").arg(job.pass()));
        return 0;
    }
    world.prepare(finishedJob, finishedQty, false);
    say(QStringLiteral("ended %1").arg(world.run(objectRegistry.autoProg, 600000).brief()));
    say(QStringLiteral("counted %1").arg(job.pass()));
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(output->ioType());
    // TrayA takes the parts: not also the aux input, which its emptiness would have
    // exchanged at every pass.
    option.setIoAux(Io::IONONE);
    world.machine->initializer->newIoUi();
    if (auto *reel = qobject_cast<ReelOut *>(output)) {
        reel->setCellNo(ReelOut::pocketCount);
        reel->setIoCap(50);
    }
    if (auto *tubes = qobject_cast<TubeOut *>(output)) {
        tubes->setCellNo(4);
        tubes->setIoCap(10);
    }
    output->setUseCap(true);
    output->ioReset();
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    counter.setQuantity(finishedQty);
    if (action == QLatin1String("place")) {
        HolderCheckpoint::setRecordStep([param, output](const QJsonArray &moves) {
            static quint32 places = 0;
            for (const QJsonValue move : moves) {
                const QString to = move[QStringLiteral("to")].toString();
                if (to.startsWith(output->ioTag() + QStringLiteral("::")) && places++ == param) {
                    say(QStringLiteral("stop %1 %2 %3")
                            .arg(move[QStringLiteral("part")].toInt())
                            .arg(move[QStringLiteral("from")].toString(), to));
                    ::raise(SIGKILL);
                }
            }
        });
    }
    say(QStringLiteral("converting"));
    const Ex ended = world.run(objectRegistry.autoConv, 300000, [&action] {
        if (action != QLatin1String("carry"))
            return;
        // Once the checkpoint has them on the nozzles.
        const std::optional<QJsonObject> row = HolderCheckpoint::read();
        QStringList riding;
        for (const QJsonValue id : row ? row->value(QStringLiteral("nozzles")).toArray() : QJsonArray())
            if (id.toInt() > 0)
                riding << QString::number(id.toInt());
        if (riding.isEmpty())
            return;
        say(QStringLiteral("riding %1").arg(riding.join(u',')));
        ::raise(SIGKILL);
    });
    say(QStringLiteral("converted %1").arg(ended.brief()));
    // "done": every part converted, then killed while idle.
    return action == QLatin1String("done") ? idleUntilKilled() : 3;
}

const QString keepJob = QStringLiteral("keep-job");
constexpr int keepQty = 5;

// One life of the round trip: every medium given parts, held pockets and counts, a job
// run into the output, the state said, then the ending the parent chose: a clean close
// at SIGTERM ("term"), an idle store and a kill ("store"), or a kill after the places
// ("place"). "check" says the state a start finds.
int runKeepChild(const QString &folder, const QString &output, const QString &ending)
{
    ProductionWorld world(0.1, {}, folder);
    if (ending == QLatin1String("check")) {
        say(QStringLiteral("state %1").arg(mediaState()));
        return 0;
    }
    TermClose term(world);
    TermClose::current = &term;
    world.prepare(keepJob, keepQty, false, false, false);
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(output == QLatin1String("tube") ? Io::IOTUBEOUT : Io::IOREELOUT);
    option.setTubeOutInterval(50);
    option.setTubeInInterval(50);
    world.machine->initializer->newIoUi();
    static_cast<Tray *>(objectRegistry.trayM)->setPickCell(QPoint(1, 1));
    auto *reelOut = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    auto *tubeOut = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    auto *reelIn = qobject_cast<ReelIn *>(objectRegistry.reelIn1);
    auto *tubeIn = qobject_cast<TubeIn *>(objectRegistry.tubeIn);
    reelOut->setCellNo(ReelOut::pocketCount);
    reelOut->setIoCap(8);
    reelOut->ioReset();
    tubeOut->setCellNo(4);
    tubeOut->setIoCap(4);
    tubeOut->ioReset();
    // The inputs part used, as picks leave them.
    reelIn->setIoCap(50);
    reelIn->ioReset();
    reelIn->reel()->setCount(37);
    tubeIn->setCellNo(3);
    tubeIn->setIoCap(20);
    tubeIn->ioReset();
    for (int i = 0; i < 3; ++i)
        tubeIn->tube(i)->setCount(11 + i);
    // The output the job does not use and the reject tray each hold a part and a held pocket.
    Io *other = output == QLatin1String("tube") ? static_cast<Io *>(reelOut) : tubeOut;
    QSet<int> laid;
    for (Io *io : {other, objectRegistry.trayNG}) {
        const QList<Cell *> pockets = io->ioCells();
        holdPocket(pockets.at(pockets.size() - 3));
        const int part = newRecord();
        laid << part;
        pockets.at(pockets.size() - 2)->setPayloadId(part);
    }
    HolderCheckpoint::keepChange();
    say(QStringLiteral("running"));
    const Ex ended = world.run(objectRegistry.autoProg, 600000);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    // The tape has moved on and the parts have slid into their tubes, each kept.
    const auto settled = [&] {
        if (reelOut->isStepping())
            return false;
        for (const Cell *mouth : tubeOut->ioCells())
            if (mouth->isRegistered() && !laid.contains(mouth->payloadId()))
                return false;
        return true;
    };
    for (QDeadlineTimer limit(30000); !(settled() && keptAsShown()) && !limit.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    say(QStringLiteral("state %1").arg(mediaState()));
    if (ending == QLatin1String("term")) {
        say(QStringLiteral("waiting"));
        for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            closeIfTerminated();
        }
        return 3;
    }
    if (ending == QLatin1String("store"))
        storeIdle(world);
    return idleUntilKilled();
}

// One life of a refused record and an idle change: a job into the output whose record of
// its third place is refused ends so; idle then, the operator makes the change named
// ("exchange": the output tray exchanged, "reset": the output emptied by its reset,
// "input": the input tray exchanged, the output untouched), the media are said, and the
// parent kills. "check" says what a start finds: the media, the counts, whether it named
// moves or parts left, and whether the refused part (param) has its good row.
int runOwedChild(const QString &folder, const QString &output, const QString &change, quint32 param)
{
    ProductionWorld world(0.1, {}, folder);
    CampaignLife life(world, output);
    if (change == QLatin1String("check")) {
        const XRay &sink = *objectRegistry.xray;
        for (int row = 0; row < sink.rowCount(); ++row) {
            const QString brief = sink.data(sink.index(row), XRay::BriefRole).toString();
            if (brief.contains(namingText) || brief.contains(movesText))
                say(QStringLiteral("sink %1").arg(brief));
        }
        say(QStringLiteral("state %1").arg(mediaState()));
        life.checkCounts();
        say(QStringLiteral("good %1 %2")
                .arg(param)
                .arg(world
                         .column(QStringLiteral("select count(*) from parcel where parcel_id = %1 and "
                                                "code = 0 and output = %2")
                                     .arg(param)
                                     .arg(int(campaignOutput(output)->ioId())))
                         .value(0)));
        return 0;
    }
    life.prepare(true);
    objectRegistry.option->setIsTrayDumb(true);
    life.watchMoves();
    life.refuseAt = 2;
    say(QStringLiteral("running"));
    const Ex ended = world.run(objectRegistry.autoProg, 600000);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    unlockSessions();
    say(QStringLiteral("refused %1 at %2").arg(life.refused.load()).arg(objectRegistry.job->pass()));
    if (change == QLatin1String("reset")) {
        campaignOutput(output)->ioReset();
    } else {
        auto *tray = static_cast<Tray *>(objectRegistry.trayM);
        tray->exchangeUi();
        for (QDeadlineTimer limit(60000); tray->isExchanging() && !limit.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    say(QStringLiteral("changed %1").arg(change));
    say(QStringLiteral("state %1").arg(mediaState()));
    return idleUntilKilled();
}

// One life of a medium found used up or full at a start, its pockets checked as the
// campaign checks them at every start and move (the ledger names a blank picked where
// the machine laid a part). mode "tray": production out of a small TrayM back into it;
// "tube": into the tube output. Actions:
// - "lastblank": the job runs until the input's last blank is picked, then this process
//   kills itself a moment later (the pick on the disk);
// - "heldfull": a short job fills TrayM but for one pocket, held as a place cut short
//   leaves it, and the process waits to be killed;
// - "window": the tube output's capacity set from the window's setter (param picks it),
//   then the job, ended by the parent;
// - "finish": the operator clears what a kill left, releases what a stop names and
//   exchanges what the machine asks for, until the job is done.
int runFullChild(const QString &folder, const QString &mode, const QString &action, quint32 param)
{
    const bool first = !QFile::exists(folder + QStringLiteral("/sessions.db"));
    logHandler = qInstallMessageHandler(echoNaming);
    ProductionWorld world(0.1, {}, folder);
    TermClose term(world);
    TermClose::current = &term;
    CampaignLife life(world, mode, param);
    life.checkAtStart();
    life.watchMoves();
    life.prepare(first);
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    if (first && mode == QLatin1String("tray")) {
        trayM->setTraySize(QSize(3, 2));
        trayM->ioReset();
        trayM->setPickCell(QPoint(0, 0));
        HolderCheckpoint::keepChange();
    }
    const auto blanks = [trayM] {
        const QList<Cell *> cells = trayM->ioCells();
        return std::count_if(cells.cbegin(), cells.cend(),
                             [](const Cell *cell) { return cell->payloadId() == 0; });
    };
    if (action == QLatin1String("lastblank")) {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (blanks() > 0 || !watch.isActive())
                return;
            watch.stop();
            say(QStringLiteral("last blank picked"));
            QTimer::singleShot(30, [] { ::raise(SIGKILL); });
        });
        watch.start(1);
        say(QStringLiteral("running"));
        const Ex ended = life.runJob();
        say(QStringLiteral("ended %1").arg(ended.brief()));
        // A run that ended at once (it asked for the tray) still dies as the kill comes.
        return idleUntilKilled();
    }
    if (action == QLatin1String("heldfull")) {
        // Parts of the job laid back into the tray until one blank is left; its pocket is
        // then held, and the tray holds nothing more to pick or room to put.
        Job &job = *objectRegistry.job;
        world.prepare(campaignJob, int(trayM->ioCells().size()) - 1, false, false, false);
        const Ex ended = life.startRun(objectRegistry.autoProg, 600000);
        say(QStringLiteral("ended %1 at %2").arg(ended.brief()).arg(job.pass()));
        for (Cell *cell : trayM->ioCells())
            if (cell->payloadId() == 0)
                holdPocket(cell);
        HolderCheckpoint::keepChange();
        life.prepare(false);
        if (storeIdle(world) != QLatin1String("stored 200 200"))
            violation(QStringLiteral("idle store refused"));
        return idleUntilKilled();
    }
    if (action == QLatin1String("window")) {
        auto *tubeOut = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
        // Raised at first, then lowered below what the tubes may count by now.
        const int wanted = QList<int>{3, 1, 2}.at(int(param % 3));
        tubeOut->setIoCap(wanted);
        int counted = 0;
        for (const Tube *tube : tubeOut->tubes())
            counted = std::max(counted, tube->count());
        say(QStringLiteral("capacity %1 asked, %2 taken").arg(wanted).arg(tubeOut->ioCap()));
        if (tubeOut->ioCap() < counted)
            violation(QStringLiteral("capacity %1 below a count of %2").arg(tubeOut->ioCap()).arg(counted));
        say(QStringLiteral("running"));
        const Ex ended = life.runJob();
        say(QStringLiteral("ended %1").arg(ended.brief()));
        return idleUntilKilled();
    }
    for (int round = 0; round < 12; ++round) {
        if (!objectRegistry.dataParcelsModel->leftBehind().isEmpty() ||
            !unavailableNozzlesAndSockets().isEmpty())
            life.clear();
        life.prepare(false);
        const Ex ended = life.runJob();
        if (ended.error() == Exx::EX_AUTO_JOB_DONE)
            return 0;
        if (!CampaignLife::heldStop(ended).isEmpty()) {
            life.releaseNamed(ended);
        } else if (ended.brief() == QStringLiteral("Please exchange %1 manually").arg(trayM->ioName())) {
            // The operator puts a tray of blanks in: the program takes it at the next start.
            life.ledger.emptied(trayM->ioTag());
            say(QStringLiteral("exchange %1").arg(trayM->ioTag()));
        } else if (objectRegistry.dataParcelsModel->leftBehind().isEmpty() &&
                   unavailableNozzlesAndSockets().isEmpty()) {
            violation(QStringLiteral("the job ended with %1").arg(ended.brief()));
            return 3;
        }
    }
    violation(QStringLiteral("the job not done in 12 runs"));
    return 3;
}

// One life: comes up on the folder, checks, clears what the last kill left, then does
// what the parent chose until it ends or is killed.
int runCampaignChild(const QString &folder, const QString &mode, const QString &action, quint32 param)
{
    if (mode.startsWith(QStringLiteral("keep-")))
        return runKeepChild(folder, mode.mid(5), action);
    if (mode.startsWith(QStringLiteral("owed-")))
        return runOwedChild(folder, mode.mid(5), action, param);
    if (mode.startsWith(QStringLiteral("full-")))
        return runFullChild(folder, mode.mid(5), action, param);
    if (mode.startsWith(finishedMode))
        return runFinishedChild(folder, mode, action, param);
    const bool first = !QFile::exists(folder + QStringLiteral("/sessions.db"));
    logHandler = qInstallMessageHandler(echoNaming);
    ProductionWorld world(0.1, {}, folder);
    TermClose term(world);
    TermClose::current = &term;
    CampaignLife life(world, mode, param);
    life.checkAtStart();
    life.watchMoves();
    if (converting(mode))
        return runConversionLife(world, life, first, action);

    life.prepare(first);
    life.postShapesAndPockets();
    // With pockets held the machine is stored while idle; a life the parent ends may keep
    // them held, ended so.
    if (!objectRegistry.dataParcelsModel->heldPockets().isEmpty()) {
        if (storeIdle(world) != QLatin1String("stored 200 200"))
            violation(QStringLiteral("idle store refused"));
        life.checkHeldKept();
        const bool ended = action == QLatin1String("run") || action == QLatin1String("refuse") ||
                           action == QLatin1String("term");
        if (ended && param % 3 != 0) {
            say(QStringLiteral("kept held"));
            return idleUntilKilled();
        }
    }
    if (!objectRegistry.dataParcelsModel->leftBehind().isEmpty() ||
        !unavailableNozzlesAndSockets().isEmpty() ||
        !objectRegistry.dataParcelsModel->heldPockets().isEmpty()) {
        life.clear();
        life.prepare(false);
    }
    life.postPartIds();
    if (action == QLatin1String("check"))
        return 0;
    if (action == QLatin1String("job"))
        return postJobAndStay(world, param);
    if (action == QLatin1String("halt"))
        life.haltAfterMs = 500 + int(param % 8000);
    if (action == QLatin1String("stop")) {
        // At the place into the output's second pocket or a later one (its first for a tube).
        life.stopAtOutput = true;
        life.stopAtIndex = mode == QLatin1String("tube") ? int(param % 4) : 1 + int(param % 3);
    }
    if (action.startsWith(QLatin1String("cut-")))
        stopAtUnderWay(action.mid(4));
    Job &job = *objectRegistry.job;
    if (action == QLatin1String("refuse"))
        life.refuseAt = job.pass() + 1 + int(param % quint32(std::max(1, campaignQty - job.pass())));
    say(QStringLiteral("running"));
    Ex ended = life.runJob();
    closeIfTerminated();
    life.checkHeldKept();
    // A clean close is asked for whenever the parent chooses: after the job, while idle.
    // A halted life is killed while idle.
    if (action == QLatin1String("term") || action == QLatin1String("halt"))
        return idleUntilKilled();
    if (action != QLatin1String("refuse") || life.refused == 0)
        return ended.error() == Exx::EX_AUTO_JOB_DONE ? 0 : 3;
    unlockSessions();
    say(QStringLiteral("refused %1 at %2").arg(life.refused.load()).arg(job.pass()));
    life.refuseAt = 0;
    // The start after it counts the part; the parent kills a moment after, or it dies at
    // the count itself.
    const bool atOnce = param % 3 == 0;
    QObject::connect(
        &job, &Statistics::passChanged, &job,
        [&job, atOnce] {
            static bool counted = false;
            if (std::exchange(counted, true))
                return;
            say(QStringLiteral("settled %1").arg(job.pass()));
            if (atOnce)
                ::raise(SIGKILL);
        },
        Qt::DirectConnection);
    life.prepare(false);
    ended = life.startRun(objectRegistry.autoProg, 600000);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    // A start that ended at once (the job reached) is killed while idle.
    return idleUntilKilled();
}

struct LifeResult {
    QStringList lines;
    QString errors;
    bool crashed = false;
    int exitCode = 0;
};

// Runs one life; killAfter: where the parent kills it (a line's prefix and the
// milliseconds after it), none when it is not killed by the parent. With a power cut,
// however the life ended, the power goes off then: what it did not sync is lost.
LifeResult runLife(const QString &folder, const QString &mode, const QString &action, quint32 param,
                   const QString &killAfterLine = {}, int killAfterMs = 0, int signal = SIGKILL,
                   PowerCut *cut = nullptr)
{
    QProcess child;
    QProcessEnvironment armed;
    if (cut)
        cut->arm(armed);
    startQuietChild(child, {QLatin1String(campaignArgument), folder, mode, action, QString::number(param)},
                    armed);
    LifeResult result;
    if (!child.waitForStarted(30000)) {
        result.lines << QStringLiteral("violation child did not start");
        return result;
    }
    QByteArray out;
    const auto readLines = [&] { result.lines << newLines(child, out); };
    const auto seen = [&](const QString &prefix) {
        return std::any_of(result.lines.cbegin(), result.lines.cend(),
                           [&prefix](const QString &line) { return line.startsWith(prefix); });
    };
    // Heads the life in a failure's report: what it was asked to do and how it was ended.
    result.lines << QStringLiteral("life %1%2%3")
                        .arg(action,
                             killAfterLine.isEmpty() ? QString()
                                                     : QStringLiteral(", %1 %2 ms after \"%3\"")
                                                           .arg(signal == SIGTERM ? QStringLiteral("SIGTERM")
                                                                                  : QStringLiteral("kill"))
                                                           .arg(killAfterMs)
                                                           .arg(killAfterLine),
                             cut ? QStringLiteral(", then the power cut") : QString());
    QDeadlineTimer limit(900000);
    bool killed = false;
    while (child.state() != QProcess::NotRunning && !limit.hasExpired()) {
        child.waitForReadyRead(10);
        readLines();
        // A life that keeps its pockets held goes idle at once: ended the same way.
        if (!killed && !killAfterLine.isEmpty() && (seen(killAfterLine) || seen(QStringLiteral("idle")))) {
            QDeadlineTimer at(killAfterMs);
            while (!at.hasExpired() && child.state() != QProcess::NotRunning)
                child.waitForReadyRead(5);
            readLines();
            if (signal == SIGTERM)
                child.terminate();
            else
                child.kill();
            killed = true;
        }
    }
    if (child.state() != QProcess::NotRunning) {
        // Where it hangs, for the report.
        result.lines << stacksOf(child.processId());
        child.kill();
        result.lines << QStringLiteral("violation life %1 did not end").arg(action);
    }
    child.waitForFinished(30000);
    readLines();
    result.errors = QString::fromUtf8(child.readAllStandardError());
    if (cut) {
        QString error;
        const int undone = cut->cut(&error);
        result.lines << (undone < 0 ? QStringLiteral("violation power cut failed: %1").arg(error)
                                    : QStringLiteral("power cut: %1 changes lost").arg(undone));
    }
    // Kept with the folder: each life's warnings, after its lines.
    if (qEnvironmentVariableIsSet("TOVRA_CRASH_KEEP")) {
        QFile kept(folder + QStringLiteral("/lives.log"));
        if (kept.open(QIODevice::Append))
            kept.write((result.lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr:\n") +
                        result.errors + QStringLiteral("\n=====\n"))
                           .toUtf8());
    }
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = child.exitCode();
    return result;
}

// A pocket held at the start of the life before, or held by it, is held at this one's,
// unless that life released it or reset its medium: a violation added to life otherwise.
void checkHeldBetween(LifeResult &life, const LifeResult &before)
{
    const auto heldAtStart = [](const LifeResult &of) -> std::optional<QStringList> {
        const QStringList lines = of.lines.filter(QRegularExpression(QStringLiteral("^held ")));
        if (lines.isEmpty())
            return std::nullopt;
        return lines.first().mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    std::optional<QStringList> was = heldAtStart(before);
    const std::optional<QStringList> is = heldAtStart(life);
    if (!was || !is)
        return;
    // And those the life before held itself.
    for (const QString &line : before.lines.filter(QRegularExpression(QStringLiteral("^hold "))))
        *was << line.mid(5);
    for (const QString &tag : *was) {
        if (is->contains(tag) || before.lines.contains(QRegularExpression(
                                     QStringLiteral("^released %1 .*").arg(QRegularExpression::escape(tag)))))
            continue;
        const QString medium = tag.section(QStringLiteral("::"), 0, 0);
        if (before.lines.contains(QStringLiteral("exchange %1").arg(medium)) ||
            before.lines.contains(QStringLiteral("reset %1").arg(medium)))
            continue;
        life.lines << QStringLiteral("violation held pocket %1 lost its mark between two lives").arg(tag)
                   << QStringLiteral("-- the life before:") << before.lines;
    }
}

// The job a life posted just before its kill is the one the next start has.
void checkJobKept(LifeResult &life, const LifeResult &before)
{
    const QString prefix = QStringLiteral("posted job 200 ");
    const QString posted = before.lines.filter(QRegularExpression(QStringLiteral("^") + prefix)).value(0);
    if (posted.isEmpty())
        return;
    const QString restored = QStringLiteral("restored job ") + posted.mid(prefix.size());
    if (!life.lines.contains(restored))
        life.lines
            << QStringLiteral("violation the job answered before the kill was lost: no \"%1\"").arg(restored);
}

// A life of its own between two others, now and then: a conversion killed as it carries
// parts, or halted, or production killed between conversions; a production halted, or idle
// when a job is posted just before a kill.
QString extraLifeOf(const QString &mode, int draw)
{
    if (converting(mode))
        return draw == 0   ? QStringLiteral("carry")
               : draw == 1 ? QStringLiteral("halt")
               : draw == 2 ? QStringLiteral("prod")
                           : QString();
    return draw == 0 ? QStringLiteral("job") : draw == 1 ? QStringLiteral("halt") : QString();
}

const QStringList campaignModes = {QStringLiteral("tray"), QStringLiteral("reel"), QStringLiteral("tube"),
                                   QStringLiteral("conv")};

// The seed picks the kind of run (seed mod 4: tray, reel, tube, conversions); the
// conversions' output by the seed's bits above the lowest 16 ((bits + 2) mod 3: TrayA,
// the reel output, the tube output), so that the seeds fixed before the reel and the tube
// kept their TrayA.
QString campaignModeOf(quint32 seed)
{
    const QString mode = campaignModes.at(int(seed % quint32(campaignModes.size())));
    if (mode != QLatin1String("conv"))
        return mode;
    return QStringList{QStringLiteral("conv"), QStringLiteral("conv-reel"), QStringLiteral("conv-tube")}.at(
        int(((seed >> 16) + 2) % 3));
}

// One seed's campaign: its mode and its lives come from the seed. Empty when every
// start found what must hold; else what it found, the seed first.
QString campaignOf(quint32 seed, int *lives = nullptr)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no folder");
    // The lives' folder with their logs, kept to look into a failure.
    if (qEnvironmentVariableIsSet("TOVRA_CRASH_KEEP")) {
        dir.setAutoRemove(false);
        say(QStringLiteral("seed %1 folder %2").arg(seed).arg(dir.path()));
    }
    QRandomGenerator random(seed);
    const QString mode = campaignModeOf(seed);
    QStringList report;
    // A start finds what the lives before it left: all of them go into the report.
    QStringList history;
    const auto failed = [&](const LifeResult &life) {
        const QStringList found = life.lines.filter(QRegularExpression(QStringLiteral("^violation ")));
        if (found.isEmpty()) {
            history << QStringLiteral("-- earlier life:") << life.lines;
            return false;
        }
        report << found << history;
        report << QStringLiteral("-- life:") << life.lines;
        return true;
    };
    QString previousMaps;
    // A conversion's maps at a start are those the idle life before it said it left.
    const auto checkMaps = [&previousMaps](LifeResult &life) {
        const QString maps = life.lines.filter(QRegularExpression(QStringLiteral("^maps "))).value(0);
        if (!previousMaps.isEmpty() && maps != QStringLiteral("maps ") + previousMaps)
            life.lines << QStringLiteral("violation after the kill %1, left %2").arg(maps, previousMaps);
    };
    const auto failure = [&](const QString &where) {
        return QStringLiteral("seed %1 (%2, %3): replay with TOVRA_CRASH_SEED=%1\n%4")
            .arg(seed)
            .arg(mode, where, report.join(QLatin1Char('\n')));
    };
    LifeResult previousLife;
    // Half the lives, however they end, end in a power cut. Drawn apart from the lives'
    // own choices, which stay as the seed made them before cuts were drawn.
    PowerCut power(dir.path(),
                   {QStringLiteral("exchanges"), QStringLiteral("world"), QStringLiteral("lives.log")});
    QRandomGenerator cuts(seed ^ 0x9e3779b9u);
    // The lives between the others come from a generator of their own: a seed's other
    // lives stay what they were before there were any.
    QRandomGenerator extra(seed ^ 0x5bd1e995u);
    // What each life was asked to do, for the seed's line.
    QStringList ran;
    const auto noteLife = [&ran](const LifeResult &life) {
        ran << life.lines.value(0).section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(','));
    };
    const int kills = 2 + int(random.bounded(2));
    for (int n = 0; n <= kills; ++n) {
        const bool last = n == kills;
        LifeResult life;
        const quint32 param = random.generate();
        PowerCut *cut = cuts.bounded(2) == 0 ? &power : nullptr;
        if (converting(mode) && n == 0) {
            // Production first, killed as it works: the conversions start after what it left.
            life = runLife(dir.path(), mode, QStringLiteral("prod"), param, QStringLiteral("running"),
                           int(random.bounded(6000, 18000)), SIGKILL, cut);
            previousMaps.clear();
        } else if (converting(mode)) {
            // Killed while idle after the conversion's closing exchange (or its stop at a held
            // pocket), or in its middle; now and then with a pocket of its input held first.
            const bool idle = last || random.bounded(3) != 0;
            const QString action = idle && param % 3 == 1 ? QStringLiteral("held") : QStringLiteral("idle");
            life = idle ? runLife(dir.path(), mode, action, param, QStringLiteral("idle"),
                                  last ? 0 : int(random.bounded(3000)), SIGKILL, cut)
                        : runLife(dir.path(), mode, QStringLiteral("run"), param, QStringLiteral("running"),
                                  int(random.bounded(500, 8000)), SIGKILL, cut);
            checkMaps(life);
            previousMaps =
                idle ? life.lines.filter(QRegularExpression(QStringLiteral("^left "))).value(0).mid(5)
                     : QString();
        } else if (last) {
            life = runLife(dir.path(), mode, QStringLiteral("finish"), param, {}, 0, SIGKILL, cut);
            if (!life.lines.contains(QStringLiteral("ended Job done.")))
                life.lines << QStringLiteral("violation the job was not done");
        } else {
            // The tray has no stop (kind 2 there is the close).
            const int kind = int(random.bounded(mode == QLatin1String("tray") ? 3 : 4));
            const bool term = kind == 3 || (kind == 2 && mode == QLatin1String("tray"));
            if (n == 0 && mode != QLatin1String("tray"))
                life = runLife(dir.path(), mode, QStringLiteral("stop"), param, {}, 0, SIGKILL, cut);
            else if (kind == 0)
                life = runLife(dir.path(), mode, QStringLiteral("refuse"), param, QStringLiteral("settled "),
                               QList<int>{0, 30, 600}.at(int(param % 3)), SIGKILL, cut);
            else if (kind == 1)
                life = runLife(dir.path(), mode, QStringLiteral("run"), param, QStringLiteral("running"),
                               int(random.bounded(500, 12000)), SIGKILL, cut);
            else if (term)
                life = runLife(dir.path(), mode, QStringLiteral("term"), param, QStringLiteral("running"),
                               int(random.bounded(500, 12000)), SIGTERM, cut);
            else
                life = runLife(dir.path(), mode, QStringLiteral("stop"), param, {}, 0, SIGKILL, cut);
            if (life.lines.contains(QStringLiteral("terminating")) &&
                (life.crashed || life.exitCode != 0 || !life.lines.contains(QStringLiteral("closed"))))
                life.lines << QStringLiteral("violation SIGTERM did not close the program (exit %1%2)")
                                  .arg(life.exitCode)
                                  .arg(life.crashed ? QStringLiteral(", crashed") : QString());
            // A refusal whose settling start ended at once: killed while idle.
            else if (life.lines.contains(QStringLiteral("idle")) && !life.crashed && !term)
                life.lines << QStringLiteral("violation idle life was not killed");
        }
        checkHeldBetween(life, previousLife);
        checkJobKept(life, previousLife);
        noteLife(life);
        previousLife = life;
        if (failed(life))
            return failure(QStringLiteral("life %1").arg(n));
        const QString between = last ? QString() : extraLifeOf(mode, int(extra.bounded(4)));
        if (between.isEmpty())
            continue;
        const quint32 extraParam = extra.generate();
        PowerCut *extraCut = extra.bounded(2) == 0 ? &power : nullptr;
        const QString killAfter = between == QLatin1String("job")    ? QStringLiteral("posted job ")
                                  : between == QLatin1String("halt") ? QStringLiteral("idle")
                                  : between == QLatin1String("prod") ? QStringLiteral("running")
                                                                     : QString();
        const int killAfterMs = between == QLatin1String("prod") ? int(extra.bounded(6000, 18000)) : 0;
        LifeResult added =
            runLife(dir.path(), mode, between, extraParam, killAfter, killAfterMs, SIGKILL, extraCut);
        if (converting(mode)) {
            checkMaps(added);
            previousMaps.clear();
        }
        checkHeldBetween(added, previousLife);
        checkJobKept(added, previousLife);
        noteLife(added);
        previousLife = added;
        if (failed(added))
            return failure(QStringLiteral("%1 after life %2").arg(between).arg(n));
    }
    // And the start after the last one.
    LifeResult after = runLife(dir.path(), mode, QStringLiteral("check"), 0);
    checkHeldBetween(after, previousLife);
    checkJobKept(after, previousLife);
    if (failed(after))
        return failure(QStringLiteral("after the last life"));
    noteLife(after);
    say(QStringLiteral("seed %1 (%2) lives: %3").arg(seed).arg(mode, ran.join(QStringLiteral(", "))));
    if (lives)
        *lives = int(ran.size());
    return {};
}

} // namespace

class TstProductionCrash : public QObject {
    Q_OBJECT

private slots:
    void killedJobCountsEveryPartOnce();
    void exchangeOutlivesAKill_data();
    void exchangeOutlivesAKill();
    void heldOutputPocketOutlivesAClearing_data();
    void heldOutputPocketOutlivesAClearing();
    void mediaKeepTheirState_data();
    void mediaKeepTheirState();
    void idleChangeAfterARefusedRecordOutlivesAKill_data();
    void idleChangeAfterARefusedRecordOutlivesAKill();
    void mediumFullAtAStart_data();
    void mediumFullAtAStart();
    void cutBetweenMovesSharingASync_data();
    void cutBetweenMovesSharingASync();
    void convertedFinishedPartsCountedOnce_data();
    void convertedFinishedPartsCountedOnce();
    void faultCampaign_data();
    void faultCampaign();
    void longFaultCampaign();
};

void TstProductionCrash::exchangeOutlivesAKill_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("killAfterMs");
    QTest::newRow("killed as the closing exchange ends") << QStringLiteral("idle") << 0;
    QTest::newRow("killed idle after the closing exchange") << QStringLiteral("idle") << 3000;
    QTest::newRow("output emptied by its reset, then killed") << QStringLiteral("reset") << 500;
}

// A conversion ends with the input tray's exchange (a fresh tray of parts); the program
// killed after it comes back with the maps as they were left.
void TstProductionCrash::exchangeOutlivesAKill()
{
    QFETCH(QString, action);
    QFETCH(int, killAfterMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mode = QStringLiteral("conv");
    const LifeResult run = runLife(dir.path(), mode, action, 0, QStringLiteral("idle"), killAfterMs);
    QVERIFY2(run.crashed && run.lines.contains(QStringLiteral("ended Conversion done.")),
             qPrintable(run.lines.join('\n')));
    const QString left = run.lines.filter(QRegularExpression(QStringLiteral("^left "))).value(0).mid(5);
    QCOMPARE(left, action == QLatin1String("reset") ? QStringLiteral("%1 0").arg(convQty)
                                                    : QStringLiteral("%1 %1").arg(convQty));
    const LifeResult after = runLife(dir.path(), mode, QStringLiteral("check"), 0);
    QCOMPARE(after.lines.filter(QRegularExpression(QStringLiteral("^maps "))).value(0),
             QStringLiteral("maps ") + left);
}

void TstProductionCrash::heldOutputPocketOutlivesAClearing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<quint32>("param");
    // The place cut short goes into the reel's second or fourth pocket, or a tube's mouth.
    QTest::newRow("reel output, second pocket") << QStringLiteral("reel") << quint32(0);
    QTest::newRow("reel output, fourth pocket") << QStringLiteral("reel") << quint32(2);
    QTest::newRow("tube output") << QStringLiteral("tube") << quint32(1);
}

// Killed in a place into the output: the pocket it may have filled is held. The clearing
// after the restart fills no held pocket, moves none on and rejects no passed part for
// it; it stops naming the pocket, which the operator releases, and the job then ends.
void TstProductionCrash::heldOutputPocketOutlivesAClearing()
{
    QFETCH(QString, mode);
    QFETCH(quint32, param);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const LifeResult killed = runLife(dir.path(), mode, QStringLiteral("stop"), param);
    const QString stop = killed.lines.filter(QRegularExpression(QStringLiteral("^stop "))).value(0);
    QVERIFY2(killed.crashed && !stop.isEmpty(), qPrintable(killed.lines.join('\n')));
    const QString pocket = stop.split(QLatin1Char(' ')).value(2);
    QStringList found;
    for (const QString action :
         {QStringLiteral("check"), QStringLiteral("finish"), QStringLiteral("check")}) {
        const LifeResult life = runLife(dir.path(), mode, action, param);
        found << life.lines.filter(QRegularExpression(QStringLiteral("^violation ")));
        if (action == QLatin1String("check") && found.isEmpty() &&
            life.lines.contains(QStringLiteral("held ") + pocket))
            QVERIFY2(life.lines.contains(QStringLiteral("released %1 []").arg(pocket)),
                     qPrintable(life.lines.join('\n')));
        if (action == QLatin1String("finish"))
            QVERIFY2(life.lines.contains(QStringLiteral("ended Job done.")),
                     qPrintable(life.lines.join('\n')));
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

void TstProductionCrash::mediaKeepTheirState_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("powerCut");
    for (const QString output : {QStringLiteral("reel"), QStringLiteral("tube")})
        for (const QString ending :
             {QStringLiteral("term"), QStringLiteral("store"), QStringLiteral("place")})
            QTest::newRow(qPrintable(QStringLiteral("%1 output, %2").arg(output, ending)))
                << output << ending << false;
    // The power off right after: the close's store, the idle store's and the places'
    // records are on the disk.
    QTest::newRow("reel output, term, then a power cut")
        << QStringLiteral("reel") << QStringLiteral("term") << true;
    QTest::newRow("tube output, store, then a power cut")
        << QStringLiteral("tube") << QStringLiteral("store") << true;
    QTest::newRow("reel output, place, then a power cut")
        << QStringLiteral("reel") << QStringLiteral("place") << true;
}

// Trays, reels and tubes, inputs and outputs: their parts, held pockets and fill counts
// come back as they were after a clean close, an idle store and a kill, and a kill after
// places alike, also when the power goes off then.
void TstProductionCrash::mediaKeepTheirState()
{
    QFETCH(QString, output);
    QFETCH(QString, ending);
    QFETCH(bool, powerCut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut power(dir.path(), {QStringLiteral("lives.log")});
    const bool term = ending == QLatin1String("term");
    const LifeResult life = runLife(dir.path(), QStringLiteral("keep-") + output, ending, 0,
                                    term ? QStringLiteral("waiting") : QStringLiteral("idle"), 0,
                                    term ? SIGTERM : SIGKILL, powerCut ? &power : nullptr);
    const QString state = life.lines.filter(QRegularExpression(QStringLiteral("^state "))).value(0);
    QVERIFY2(!state.isEmpty() && life.lines.contains(QStringLiteral("ended Job done.")),
             qPrintable(life.lines.join('\n')));
    if (term)
        QVERIFY2(!life.crashed && life.exitCode == 0 && life.lines.contains(QStringLiteral("closed")),
                 qPrintable(life.lines.join('\n')));
    else
        QVERIFY(life.crashed);
    if (ending == QLatin1String("store"))
        QVERIFY2(life.lines.contains(QStringLiteral("stored 200 200")), qPrintable(life.lines.join('\n')));
    if (powerCut)
        QVERIFY2(
            life.lines.filter(QRegularExpression(QStringLiteral("^power cut: \\d+ changes lost$"))).size() ==
                1,
            qPrintable(life.lines.join('\n')));
    const LifeResult after =
        runLife(dir.path(), QStringLiteral("keep-") + output, QStringLiteral("check"), 0);
    const QString found = after.lines.filter(QRegularExpression(QStringLiteral("^state "))).value(0);
    const QJsonObject was = QJsonDocument::fromJson(state.mid(6).toUtf8()).object();
    const QJsonObject is = QJsonDocument::fromJson(found.mid(6).toUtf8()).object();
    // Every medium that came back otherwise, not only the first.
    QStringList changed;
    const auto text = [](const QJsonValue &value) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    };
    for (auto it = was.begin(); it != was.end(); ++it)
        if (is.value(it.key()) != it.value())
            changed << QStringLiteral("%1 was %2, is %3")
                           .arg(it.key(), text(it.value()), text(is.value(it.key())));
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    QCOMPARE(found, state);
}

void TstProductionCrash::idleChangeAfterARefusedRecordOutlivesAKill_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("change");
    QTest::newRow("output tray exchanged") << QStringLiteral("tray") << QStringLiteral("exchange");
    QTest::newRow("output tray reset") << QStringLiteral("tray") << QStringLiteral("reset");
    QTest::newRow("reel output reset") << QStringLiteral("reel") << QStringLiteral("reset");
    QTest::newRow("tube output reset") << QStringLiteral("tube") << QStringLiteral("reset");
    QTest::newRow("input tray exchanged, reel output untouched")
        << QStringLiteral("reel") << QStringLiteral("input");
}

// A place whose record was refused leaves its part counted by nobody yet; a change the
// operator makes while idle before the next start is kept all the same, with that part's
// count: killed right after it, the program comes back with the media as changed, no
// pocket held and no move to check, and the part counted once.
void TstProductionCrash::idleChangeAfterARefusedRecordOutlivesAKill()
{
    QFETCH(QString, output);
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mode = QStringLiteral("owed-") + output;
    const LifeResult life = runLife(dir.path(), mode, change, 0, QStringLiteral("idle"), 0);
    const QString all = life.lines.join('\n');
    const QStringList refused =
        life.lines.filter(QRegularExpression(QStringLiteral("^refused \\d+ at \\d+$"))).value(0).split(' ');
    const QString state = life.lines.filter(QRegularExpression(QStringLiteral("^state "))).value(0);
    QVERIFY2(life.crashed && refused.size() == 4 && refused.at(1).toInt() > 0 && !state.isEmpty(),
             qPrintable(all));
    const int part = refused.at(1).toInt();
    const int counted = refused.at(3).toInt();
    const LifeResult after = runLife(dir.path(), mode, QStringLiteral("check"), quint32(part));
    const QString found = after.lines.filter(QRegularExpression(QStringLiteral("^state "))).value(0);
    // Parts the halt left in sockets or on nozzles are named; the refused part and a move
    // to check are not.
    const QRegularExpression named(QStringLiteral("^violation |^sink .*(%1|\\b%2 in )")
                                       .arg(QRegularExpression::escape(movesText))
                                       .arg(part));
    const QStringList wrong = after.lines.filter(named);
    const bool countedOnce =
        after.lines.contains(QStringLiteral("good %1 1").arg(part)) &&
        after.lines.filter(QRegularExpression(QStringLiteral("^counts job %1 ").arg(counted + 1))).size() ==
            1;
    // The maps are long: the lives are printed whole, the failures named short.
    if (!wrong.isEmpty() || found != state || !countedOnce)
        say(all + QStringLiteral("\n-- after the kill:\n") + after.lines.join('\n'));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n').left(600)));
    QVERIFY2(found == state, "the media are not as the change left them");
    QVERIFY2(countedOnce, qPrintable(QStringLiteral("part %1 not counted once after the %2 counted before it")
                                         .arg(part)
                                         .arg(counted)));
}

void TstProductionCrash::mediumFullAtAStart_data()
{
    // The lives, each "action" or "action@line" for the parent's kill after that line.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("lives");
    QTest::newRow("killed just after the input's last blank is picked")
        << QStringLiteral("tray") << QStringList{QStringLiteral("lastblank"), QStringLiteral("finish")};
    QTest::newRow("a held pocket in a full tray, then a start")
        << QStringLiteral("tray") << QStringList{QStringLiteral("heldfull@idle"), QStringLiteral("finish")};
    QTest::newRow("capacities from the window's setter between lives")
        << QStringLiteral("tube")
        << QStringList{QStringLiteral("window@running"), QStringLiteral("window@running"),
                       QStringLiteral("window@running"), QStringLiteral("finish")};
}

// A medium found used up or full at a start is taken as exchanged only when its exchange
// was asked for: a finished part is never picked again as a blank, a held mark stays until
// it is released, and every count of the output stays the parts the records put into it,
// whatever capacity the window was given between the lives.
void TstProductionCrash::mediumFullAtAStart()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, lives);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList all;
    QStringList found;
    for (qsizetype n = 0; n < lives.size(); ++n) {
        const QString action = lives.at(n).section(QLatin1Char('@'), 0, 0);
        const QString killAfter = lives.at(n).section(QLatin1Char('@'), 1);
        const LifeResult life = runLife(dir.path(), QStringLiteral("full-") + mode, action, quint32(n),
                                        killAfter, killAfter.isEmpty() ? 0 : 1500 + 700 * int(n));
        all << life.lines;
        found << life.lines.filter(QRegularExpression(QStringLiteral("^violation ")));
        if (action == QLatin1String("lastblank"))
            QVERIFY2(life.crashed && life.lines.contains(QStringLiteral("last blank picked")),
                     qPrintable(life.lines.join('\n')));
        if (action == QLatin1String("finish"))
            QVERIFY2(life.exitCode == 0 && !life.crashed, qPrintable(all.join('\n')));
    }
    if (!found.isEmpty())
        say(all.join('\n'));
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

void TstProductionCrash::cutBetweenMovesSharingASync_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action");
    QTest::newRow("tray, after the first of four picks")
        << QStringLiteral("tray") << QStringLiteral("cut-pick");
    QTest::newRow("tray, between a unit's result and the next pick")
        << QStringLiteral("tray") << QStringLiteral("cut-result");
    QTest::newRow("reel, after the first of four picks")
        << QStringLiteral("reel") << QStringLiteral("cut-pick");
}

// The record of a move reaches the disk with the next move's under-way row: the power
// gone between them leaves the move under way, its places named and checked, and the
// job ends with every part where the machine put it and counted once.
void TstProductionCrash::cutBetweenMovesSharingASync()
{
    QFETCH(QString, mode);
    QFETCH(QString, action);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut power(dir.path(),
                   {QStringLiteral("exchanges"), QStringLiteral("world"), QStringLiteral("lives.log")});
    const LifeResult cut = runLife(dir.path(), mode, action, 0, {}, 0, SIGKILL, &power);
    QStringList report = cut.lines;
    QVERIFY2(cut.crashed && !cut.lines.filter(QRegularExpression(QStringLiteral("^stop "))).isEmpty(),
             qPrintable(report.join('\n')));
    LifeResult finish = runLife(dir.path(), mode, QStringLiteral("finish"), 1);
    checkHeldBetween(finish, cut);
    report << QStringLiteral("-- finish:") << finish.lines;
    QVERIFY2(finish.lines.contains(QStringLiteral("ended Job done.")), qPrintable(report.join('\n')));
    LifeResult after = runLife(dir.path(), mode, QStringLiteral("check"), 0);
    checkHeldBetween(after, finish);
    report << QStringLiteral("-- check:") << after.lines;
    const QStringList found =
        (cut.lines + finish.lines + after.lines).filter(QRegularExpression(QStringLiteral("^violation ")));
    QVERIFY2(found.isEmpty(), qPrintable(report.join('\n')));
}

void TstProductionCrash::convertedFinishedPartsCountedOnce_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<quint32>("param");
    QTest::addColumn<bool>("powerCut");
    const QString tray = finishedMode;
    const QString reel = finishedMode + QStringLiteral("-reel");
    const QString tube = finishedMode + QStringLiteral("-tube");
    QTest::newRow("killed while carrying") << tray << QStringLiteral("carry") << quint32(0) << false;
    QTest::newRow("killed while carrying, then the power cut")
        << tray << QStringLiteral("carry") << quint32(0) << true;
    QTest::newRow("killed at its first place") << tray << QStringLiteral("place") << quint32(0) << false;
    QTest::newRow("killed at its sixth place, then the power cut")
        << tray << QStringLiteral("place") << quint32(5) << true;
    QTest::newRow("onto the reel, killed after its end")
        << reel << QStringLiteral("done") << quint32(0) << false;
    QTest::newRow("onto the reel, killed at its third place, then the power cut")
        << reel << QStringLiteral("place") << quint32(2) << true;
    QTest::newRow("into the tubes, killed after its end, then the power cut")
        << tube << QStringLiteral("done") << quint32(0) << true;
    QTest::newRow("into the tubes, killed while carrying")
        << tube << QStringLiteral("carry") << quint32(0) << false;
}

// Each start finds the scopes counting what their rows hold and every part where its
// row says; the clearing puts the finished parts away and the job counts none again.
void TstProductionCrash::convertedFinishedPartsCountedOnce()
{
    QFETCH(QString, mode);
    QFETCH(QString, action);
    QFETCH(quint32, param);
    QFETCH(bool, powerCut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut power(dir.path(), {QStringLiteral("lives.log")});
    const bool done = action == QLatin1String("done");
    const LifeResult killed =
        runLife(dir.path(), mode, action, param, done ? QStringLiteral("idle") : QString(), 0, SIGKILL,
                powerCut ? &power : nullptr);
    const QString all = killed.lines.join('\n');
    QVERIFY2(killed.crashed && killed.lines.contains(QStringLiteral("ended Job done.")), qPrintable(all));
    const QString counted = killed.lines.filter(QRegularExpression(QStringLiteral("^counted "))).value(0);
    // Finished parts were on the nozzles, or in the place cut short, or all of them converted.
    const QString carried =
        killed.lines.filter(QRegularExpression(QStringLiteral("^(riding|stop) [1-9]"))).value(0);
    QVERIFY2(
        counted == QStringLiteral("counted %1").arg(finishedQty) &&
            (done ? killed.lines.contains(QStringLiteral("converted Conversion done.")) : !carried.isEmpty()),
        qPrintable(all));
    const LifeResult after = runLife(dir.path(), mode, QStringLiteral("check"), 0);
    const QString report = all + QStringLiteral("\n-- after:\n") + after.lines.join('\n');
    QVERIFY2(after.lines.filter(QRegularExpression(QStringLiteral("^violation "))).isEmpty(),
             qPrintable(report));
    QVERIFY2(after.lines.filter(QRegularExpression(QStringLiteral("^cleared "))).last() ==
                 QStringLiteral("cleared Clearing Done."),
             qPrintable(report));
    QVERIFY2(after.lines.contains(counted), qPrintable(report));
    // A place cut short holds its pocket and names it, and the part is counted there.
    if (action == QLatin1String("place")) {
        const QString pocket = carried.section(u' ', 3, 3);
        QVERIFY2(after.lines.filter(QRegularExpression(QStringLiteral("^riding .* held ") +
                                                       QRegularExpression::escape(pocket) + u'$'))
                             .size() == 1 &&
                     after.lines.contains(QStringLiteral("part in %1 []").arg(pocket)),
                 qPrintable(report));
    }
}

void TstProductionCrash::faultCampaign_data()
{
    QTest::addColumn<quint32>("seed");
    // A replay runs the seed asked for alone.
    if (const QByteArray replay = qgetenv("TOVRA_CRASH_SEED"); !replay.isEmpty()) {
        QTest::newRow("replay") << replay.toUInt();
        return;
    }
    // One seed per kind of run: the seed picks it (campaignModeOf).
    QTest::newRow("production into the tray") << quint32(86000);
    QTest::newRow("production into the reel") << quint32(86001);
    QTest::newRow("production into the tubes") << quint32(86002);
    QTest::newRow("conversions with exchanges") << quint32(86003);
    // A pocket of the conversion's input held: the conversion and production after it stop at
    // it, never exchanging TrayM, until the operator releases it a life later.
    QTest::newRow("conversions with a held pocket in their input") << quint32(86011);
    // Conversions onto the reel output and into the tube output: each place's row names the
    // medium, also once the tape has stepped on or the part has slid in, whatever ended a life.
    QTest::newRow("conversions onto the reel") << quint32(131075);
    QTest::newRow("conversions into the tubes") << quint32(196611);
    // A place into the reel whose record is refused, then settled by a start that is
    // killed: the part is on the tape, which has stepped on, and its move is settled.
    QTest::newRow("settled place into a reel that stepped on") << quint32(732129);
    // A conversion killed as it carries a part: the next start names the part without a
    // record, production is refused, and the clearing puts the part into the reject tray.
    QTest::newRow("conversion killed carrying a part") << quint32(900003);
}

void TstProductionCrash::faultCampaign()
{
    QFETCH(quint32, seed);
    say(QStringLiteral("seed %1 (replay with TOVRA_CRASH_SEED=%1)").arg(seed));
    const QString found = campaignOf(seed);
    // Qt Test cuts a long message short: the whole report goes to the output first.
    if (!found.isEmpty())
        say(found);
    QVERIFY2(found.isEmpty(), qPrintable(found));
}

// On demand: TOVRA_CRASH_SEEDS=n runs n seeds from TOVRA_CRASH_SEED (else a random one),
// TOVRA_CRASH_JOBS of them at a time.
void TstProductionCrash::longFaultCampaign()
{
    const int count = qEnvironmentVariableIntValue("TOVRA_CRASH_SEEDS");
    if (count <= 0)
        QSKIP("TOVRA_CRASH_SEEDS not set");
    const QByteArray from = qgetenv("TOVRA_CRASH_SEED");
    const quint32 base = from.isEmpty() ? QRandomGenerator::global()->generate() : from.toUInt();
    const int jobs = std::max(1, qEnvironmentVariableIntValue("TOVRA_CRASH_JOBS"));
    say(QStringLiteral("seeds %1 from %2, %3 at a time").arg(count).arg(base).arg(jobs));
    QMutex lock;
    QStringList failures;
    int done = 0;
    int lives = 0;
    std::atomic<int> next{0};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                const quint32 seed = base + quint32(i);
                int ran = 0;
                const QString found = campaignOf(seed, &ran);
                QMutexLocker locked(&lock);
                ++done;
                lives += ran;
                if (!found.isEmpty()) {
                    failures << found;
                    say(found);
                }
                say(QStringLiteral("seed %1 %2 (%3 of %4, %5 failed)")
                        .arg(seed)
                        .arg(found.isEmpty() ? QStringLiteral("passed") : QStringLiteral("FAILED"))
                        .arg(done)
                        .arg(count)
                        .arg(failures.size()));
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    say(QStringLiteral("campaign: %1 seeds, %2 lives, %3 failed, %4 s")
            .arg(count)
            .arg(lives)
            .arg(failures.size())
            .arg(clock.elapsed() / 1000));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n\n"))));
}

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
        const auto readLines = [&] { lines << newLines(child, out); };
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
        QVERIFY2(has(QStringLiteral("running")), qPrintable(lines.join(QLatin1Char('\n')) + errors));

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
            // "Part 7 was left ..." or "Parts 7, 8 were left ...".
            QVERIFY2(has(QStringLiteral("refused Part")), qPrintable(lines.join('\n')));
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
    if (argc >= 6 && qstrcmp(argv[1], campaignArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runCampaignChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]).toUInt());
    }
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
