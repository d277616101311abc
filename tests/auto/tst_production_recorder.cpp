// Every move of every run goes through one recorder; on the whole simulated machine:
// - a conversion's passes pick and place within themselves, and each move counts as
//   progress: a conversion of hundreds of parts at a short stall limit ends done;
// - a finished part a conversion took along, which a kill left on a nozzle, is put away by
//   the clearing and counted once, in the scopes and the session that counted it first;
// - a part whose place into an output pocket was cut short waits while that pocket is
//   held: the clearing puts it nowhere else and stops naming it; released empty, the
//   pocket lets the part go on, and said to hold it, it counts the part there once and
//   frees the nozzle (from the window's model or over the route), and a pocket no part
//   waits for is refused so; a word whose record the database refuses is answered 500
//   with the file and the database's words, taken as shown.
#include "ProductionRuns.h"
#include "auto/RunProgress.h"
#include "core/LifeCycle.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/PocketParts.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTest>

namespace {

// What the scopes counted, as their rows have it.
QString scopeRows(const std::function<QStringList(const QString &)> &column, const QString &job)
{
    // A scope without its row yet counts nothing.
    return QStringLiteral("job %1 project %2 sessions %3")
        .arg(
            column(QStringLiteral("select coalesce((select pass || '/' || fail from job9 where name = '%1'), "
                                  "'0/0')")
                       .arg(job))
                .value(0),
            column(QStringLiteral("select coalesce((select pass || '/' || fail from project9 where name = "
                                  "'E2E project'), '0/0')"))
                .value(0),
            column(QStringLiteral(
                       "select coalesce(sum(pass), 0) || '/' || coalesce(sum(fail), 0) from session9"))
                .value(0));
}

int tubeTotal(TubeOut *tubes)
{
    int total = 0;
    for (const Tube *tube : tubes->tubes())
        total += tube->count();
    return total;
}

} // namespace

class TstProductionRecorder : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void conversionOfHundredsEndsDone();
    void clearingCountsAFinishedPartOnce();
    void cutShortPartWaitsForItsPocket_data();
    void cutShortPartWaitsForItsPocket();
    void partInCountsByTheResult_data();
    void partInCountsByTheResult();
    void conversionRecordsEveryPlace_data();
    void conversionRecordsEveryPlace();
    void refillOutlivesAKill_data();
    void refillOutlivesAKill();

private:
    QStringList column(const QString &statement) const { return world->column(statement); }
};

// Each pass picks parts and puts them down again: the nozzles and sockets hold nothing at
// its start and at its end. The run goes on while it moves parts, through the trays'
// exchanges, until the quantity.
void TstProductionRecorder::conversionOfHundredsEndsDone()
{
    world->prepare(QStringLiteral("recorder-conv"), 1, false);
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOTRAYA);
    // TrayA is the output: no aux tray beside it.
    const int aux = option.ioAux();
    option.setIoAux(Io::IONONE);
    const auto auxBack = qScopeGuard([&option, aux] { option.setIoAux(aux); });
    option.setIsAutoTray(true);
    option.setIsTrayDumb(true);
    world->machine->initializer->newIoUi();
    objectRegistry.trayA->ioReset();
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    constexpr int quantity = 300;
    counter.setQuantity(quantity);
    RunProgress::setStallLimitMs(2000);
    const Ex ended = world->run(objectRegistry.autoConv, runLimitMs);
    RunProgress::setStallLimitMs(RunProgress::defaultStallLimitMs);
    option.setIsTrayDumb(false);
    QCOMPARE(ended.brief(), QStringLiteral("Conversion done."));
    QCOMPARE(counter.count(), quantity);
}

// As the restart after a conversion killed while it carried them leaves them: finished,
// counted parts of the output on the nozzles, to be put away by a clearing, which runs in
// a session of its own.
void TstProductionRecorder::clearingCountsAFinishedPartOnce()
{
    const QString job = QStringLiteral("recorder-once");
    world->prepare(job, 3, false);
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    const QString counted = scopeRows([this](const QString &s) { return column(s); }, job);
    QList<int> carried;
    for (Cell *cell : objectRegistry.trayM->ioCells())
        if (cell->isRegistered() && carried.size() < 2)
            carried << cell->takePayload();
    QCOMPARE(carried.size(), 2);
    for (qsizetype i = 0; i < carried.size(); ++i)
        nozzleList.at(int(i))->setPayload(carried.at(i));
    objectRegistry.dataParcelsModel->setLeftBehind(carried);
    const auto sessionsOf = [this, &carried] {
        QStringList names;
        for (const int id : std::as_const(carried))
            names << column(QStringLiteral("select session_name from parcel where parcel_id = %1").arg(id));
        return names;
    };
    const QStringList sessions = sessionsOf();

    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(scopeRows([this](const QString &s) { return column(s); }, job), counted);
    QCOMPARE(sessionsOf(), sessions);
    // Each lies in a pocket of the output again, where its row says.
    for (const int id : std::as_const(carried)) {
        const QString where =
            column(QStringLiteral("select output || ':' || output_cell from parcel where parcel_id = %1")
                       .arg(id))
                .value(0);
        const Cell *cell = objectRegistry.trayM->ioCells().value(where.section(u':', 1).toInt());
        QVERIFY2(where.section(u':', 0, 0).toInt() == int(Io::IOIDTRAYM) && cell && cell->payloadId() == id,
                 qPrintable(QStringLiteral("part %1 recorded in %2").arg(id).arg(where)));
    }
}

void TstProductionRecorder::cutShortPartWaitsForItsPocket_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("tubes");
    QTest::addColumn<int>("inUnit"); // passed parts in a unit's sockets beside it
    QTest::newRow("found empty, released") << QStringLiteral("release") << 4 << 0;
    QTest::newRow("the part lies there") << QStringLiteral("holds") << 4 << 0;
    QTest::newRow("the part lies there, over the route") << QStringLiteral("route") << 4 << 0;
    QTest::newRow("the part lies there, its record refused") << QStringLiteral("route refused") << 4 << 0;
    QTest::newRow("found empty, its record refused") << QStringLiteral("release refused") << 4 << 0;
    // The other tube has room: every part in the unit goes there before the clearing stops.
    QTest::newRow("two tubes, four passed parts in a unit") << QStringLiteral("route") << 2 << 4;
}

// A passed part's place into the second tube's mouth was cut short: the start after the
// kill brings it back on its nozzle and holds the mouth, as the stored checkpoint says.
void TstProductionRecorder::cutShortPartWaitsForItsPocket()
{
    QFETCH(QString, answer);
    QFETCH(int, tubes);
    QFETCH(int, inUnit);
    const QString job = QStringLiteral("recorder-cut-%1-%2").arg(answer).arg(inUnit);
    world->prepare(job, 5, false);
    Option &option = *objectRegistry.option;
    option.setIoOutput(Io::IOTUBEOUT);
    option.setTubeOutInterval(50);
    world->machine->initializer->newIoUi();
    auto *tubeOut = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    tubeOut->setCellNo(tubes);
    tubeOut->setIoCap(5);
    tubeOut->ioReset();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int part = parcels.newParcel();
    parcels.parcel(part)->setRetCode(0);
    Nozzle *nozzle = nozzleList.at(1);
    Cell *pocket = tubeOut->ioCells().at(1);
    const QString tag = pocket->cellLongTag();
    cutShortPlace(part, nozzle, pocket);
    QCOMPARE(parcels.heldPockets(), QStringList{tag});
    QCOMPARE(nozzle->payloadId(), part);
    const QString before = scopeRows([this](const QString &s) { return column(s); }, job);
    for (int i = 0; i < inUnit; ++i) {
        const int inSocket = newRecord();
        parcels.parcel(inSocket)->setRetCode(0);
        deviceList.at(0)->socketList().at(i)->setPayload(inSocket);
    }

    // Put nowhere else: the clearing stops naming the part, its nozzle and the pocket.
    const Ex waits = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(waits.error(), Exx::EX_AUTO_NO_OUTPUT_ACC);
    QVERIFY2(waits.brief().contains(QStringLiteral("Part %1 on %2 may lie in pocket %3")
                                        .arg(part)
                                        .arg(nozzle->nozzleName(), pocket->cellLongName())),
             qPrintable(waits.brief()));
    QCOMPARE(waits.attachedObject().value(QStringLiteral("heldPockets")).toArray(), QJsonArray{tag});
    QCOMPARE(nozzle->payloadId(), part);
    QCOMPARE(tubeTotal(tubeOut), inUnit);
    const QList<Socket *> sockets = deviceList.at(0)->socketList();
    QVERIFY(!holdsRegistered(QList<Holder *>(sockets.cbegin(), sockets.cend())));
    if (inUnit == 0)
        QCOMPARE(scopeRows([this](const QString &s) { return column(s); }, job), before);
    else
        QCOMPARE(jobPass(job), inUnit);

    // The units' checks of their sockets after the clearing end first.
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(50);
    if (answer == QLatin1String("release")) {
        QCOMPARE(parcels.releasePocket(tag), QString());
    } else if (answer == QLatin1String("holds")) {
        // Said of a held pocket no part waits for: refused, nothing changes.
        Cell *other = tubeOut->ioCells().at(3);
        other->setPayloadId(Holder::Unavailable);
        parcels.setHeldPockets({tag, other->cellLongTag()});
        QVERIFY(!parcels.releasePocket(other->cellLongTag(), true).isEmpty());
        QCOMPARE(parcels.heldPockets(), (QStringList{tag, other->cellLongTag()}));
        QCOMPARE(parcels.releasePocket(tag, true), QString());
        QCOMPARE(parcels.releasePocket(other->cellLongTag()), QString());
    } else if (answer.endsWith(QLatin1String("refused"))) {
        // The database refuses the word's record: the part's row, or the holders'.
        const bool holds = answer.startsWith(QLatin1String("route"));
        QSqlQuery fault(QSqlDatabase::database(Databases::sessions, false));
        const QStringList tables =
            holds ? QStringList{QStringLiteral("parcel")}
                  : QStringList{QStringLiteral("property"), QStringLiteral("holders_change")};
        for (const QString &table : tables)
            QVERIFY(fault.exec(QStringLiteral("create trigger fault_%1 before insert on %1 begin select "
                                              "raise(abort, 'injected refusal'); end")
                                   .arg(table)));
        QByteArray reply;
        const int status = world->machine->post(
            QStringLiteral("/io/release"),
            QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", holds}}).toJson(), &reply);
        for (const QString &table : tables)
            QVERIFY(fault.exec(QStringLiteral("drop trigger fault_%1").arg(table)));
        // Taken as shown, answered as a store that failed: the file and the database's words.
        const QJsonObject said = QJsonDocument::fromJson(reply).object();
        const QString error = said.value("error").toString();
        QVERIFY2(
            status == 500 &&
                error.contains(QSqlDatabase::database(Databases::sessions, false).databaseName() + ": ") &&
                error.contains("injected refusal") && said.value("pocket").toString() == tag,
            reply.constData());
        QVERIFY2(error.startsWith(holds ? QStringLiteral("Part %1 is counted in ").arg(part)
                                        : pocket->cellLongName() +
                                              QStringLiteral(" is released, but not recorded")),
                 qPrintable(error));
    } else {
        QByteArray reply;
        QCOMPARE(world->machine->post(
                     QStringLiteral("/io/release"),
                     QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", "yes"}}).toJson(), &reply),
                 400);
        QCOMPARE(world->machine->post(
                     QStringLiteral("/io/release"),
                     QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", true}}).toJson(), &reply),
                 200);
    }
    QVERIFY(parcels.heldPockets().isEmpty());
    if (answer.startsWith(QLatin1String("route")) || answer == QLatin1String("holds")) {
        // Counted where it lies, once, and the nozzle is free.
        QCOMPARE(nozzle->payloadId(), int(Holder::Free));
        QCOMPARE(tubeOut->tubes().at(1)->count(), 1);
        // A refused record is written with its count at the next start.
        if (answer != QLatin1String("route refused"))
            QCOMPARE(column(QStringLiteral("select output || ':' || output_cell || ':' || code from parcel "
                                           "where parcel_id = %1")
                                .arg(part))
                         .value(0),
                     QStringLiteral("%1:1:0").arg(int(Io::IOIDTUBEOUT)));
    }
    QCOMPARE(world->run(objectRegistry.autoClear, runLimitMs).brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(tubeTotal(tubeOut), 1 + inUnit);
    QCOMPARE(jobPass(job), 1 + inUnit);
    QCOMPARE(
        intOf(QStringLiteral("select count(*) from parcel where parcel_id = %1 and code = 0 and output = %2")
                  .arg(part)
                  .arg(int(Io::IOIDTUBEOUT))),
        1);
}

void TstProductionRecorder::partInCountsByTheResult_data()
{
    // The part's code before its place was cut short; the roles (output, reject tray) when
    // the place was under way and at the word, "TrayA" the pocket's medium; what the word
    // counts (as the place under way would have: a pass only into the output, for a part
    // that passed), and the code its row keeps.
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("rolesAtPlace");
    QTest::addColumn<QStringList>("rolesAtWord");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("rowCode");
    const QStringList output{QStringLiteral("TrayA"), QStringLiteral("TrayNG")};
    const QStringList reject{QStringLiteral("TrayM"), QStringLiteral("TrayA")};
    const struct {
        const char *name;
        int code;
        bool pass;
        int rowCode;
    } results[] = {{"passed", 0, true, 0},
                   {"failed", 5, false, 5},
                   // The start after the kill gives it the code of a part whose programming was cut short.
                   {"killed while programming", -1, false, 110}};
    const struct {
        const char *name;
        QStringList atPlace;
        QStringList atWord;
    } roles[] = {{"the output", output, output},
                 {"the reject tray", reject, reject},
                 {"the output, made the reject tray after the kill", output, reject},
                 {"the reject tray, made the output after the kill", reject, output}};
    for (const auto &result : results)
        for (const auto &role : roles)
            QTest::newRow(qPrintable(
                QStringLiteral("%1 part, in %2").arg(QLatin1String(result.name), QLatin1String(role.name))))
                << result.code << role.atPlace << role.atWord << (result.pass && role.atPlace == output)
                << result.rowCode;
}

// "Part in" for a part whose place into a pocket of TrayA was cut short: counted once, as
// the place under way would have (into the output a pass when it passed and a fail
// otherwise, into the reject tray a fail), in the job, the project and the session, its row
// naming the pocket.
void TstProductionRecorder::partInCountsByTheResult()
{
    QFETCH(int, code);
    QFETCH(QStringList, rolesAtPlace);
    QFETCH(QStringList, rolesAtWord);
    QFETCH(bool, pass);
    QFETCH(int, rowCode);
    const QString job = QStringLiteral("recorder-part-in");
    // The units' checks of their sockets after an earlier clearing end first.
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(50);
    world->prepare(job, 50, false);
    Option &option = *objectRegistry.option;
    const auto setRoles = [&option, this](const QStringList &roles) {
        const auto type = [](const QString &tag) {
            return tag == QLatin1String("TrayA")   ? int(Io::IOTRAYA)
                   : tag == QLatin1String("TrayM") ? int(Io::IOTRAYM)
                                                   : int(Io::IOTRAYNG);
        };
        option.setIoOutput(type(roles.at(0)));
        option.setIoNg(type(roles.at(1)));
        world->machine->initializer->newIoUi();
    };
    setRoles(rolesAtPlace);
    objectRegistry.trayA->ioReset();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int part = parcels.newParcel();
    parcels.parcel(part)->setRetCode(code);
    Nozzle *nozzle = nozzleList.at(2);
    Cell *pocket = objectRegistry.trayA->ioCells().at(3);
    // A run records the place into the reject tray as one that fails the part.
    cutShortPlace(part, nozzle, pocket, rolesAtPlace.at(1) == QLatin1String("TrayA"));
    // Whatever the row finds, the next finds the machine as it was.
    auto restore = qScopeGuard([&] {
        option.setIoOutput(Io::IOTRAYM);
        option.setIoNg(Io::IOTRAYNG);
        world->machine->initializer->newIoUi();
        nozzle->setPayloadId(Holder::Free);
        parcels.setLeftBehind({});
        parcels.setHeldPockets({});
        objectRegistry.trayA->ioReset();
    });
    setRoles(rolesAtWord);
    // Another restart before the word: what the place would count is kept with the part.
    HolderCheckpoint::keepChange();
    HolderCheckpoint::recover();
    QCOMPARE(nozzle->payloadId(), part);
    const auto counts = [this, &job] {
        return scopeRows([this](const QString &s) { return column(s); }, job);
    };
    const QString before = counts();
    const auto raised = [&before](bool passed) {
        // "job p/f project p/f sessions p/f", each raised by one.
        QStringList words = before.split(u' ');
        for (int i = 1; i < words.size(); i += 2) {
            const int p = words.at(i).section(u'/', 0, 0).toInt();
            const int f = words.at(i).section(u'/', 1, 1).toInt();
            words[i] = QStringLiteral("%1/%2").arg(p + (passed ? 1 : 0)).arg(f + (passed ? 0 : 1));
        }
        return words.join(u' ');
    };

    QCOMPARE(parcels.releasePocket(pocket->cellLongTag(), true), QString());
    const QString after = counts();
    // A session counts what is placed while it runs: none does here.
    QCOMPARE(after.section(u' ', 0, 3), raised(pass).section(u' ', 0, 3));
    QCOMPARE(nozzle->payloadId(), int(Holder::Free));
    QCOMPARE(pocket->payloadId(), part);
    QCOMPARE(column(QStringLiteral("select output || ':' || output_cell || ':' || code from parcel where "
                                   "parcel_id = %1")
                        .arg(part))
                 .value(0),
             QStringLiteral("%1:%2:%3").arg(int(Io::IOIDTRAYA)).arg(pocket->cellIdx()).arg(rowCode));
}

void TstProductionRecorder::conversionRecordsEveryPlace_data()
{
    QTest::addColumn<int>("output");
    QTest::newRow("into a tray") << int(Io::IOTRAYA);
    QTest::newRow("onto a reel") << int(Io::IOREELOUT);
    QTest::newRow("into a tube") << int(Io::IOTUBEOUT);
}

// Finished parts of a job, converted from TrayM into the output: as soon as the conversion
// has ended each row names the medium its part went into, on the disk, whatever became of
// the pocket it was put into (a reel stepped on, a tube's part slid in).
void TstProductionRecorder::conversionRecordsEveryPlace()
{
    QFETCH(int, output);
    const QString job = QStringLiteral("recorder-conv-%1").arg(output);
    constexpr int parts = 4;
    world->prepare(job, parts, false);
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    // TrayM holds the finished parts in its first pockets, blanks after them: the
    // conversion takes the finished ones first.
    QList<int> finished;
    for (const Cell *cell : objectRegistry.trayM->ioCells())
        if (cell->isLoaded() && finished.size() < parts)
            finished << cell->payloadId();
    QVERIFY2(std::all_of(finished.cbegin(), finished.cend(), [](int id) { return id > 0; }),
             qPrintable(QStringLiteral("first parts %1").arg(finished.size())));
    Option &option = *objectRegistry.option;
    option.setIoOutput(output);
    // TrayA takes the parts: not also the aux input, which its emptiness would have
    // exchanged at every pass.
    option.setIoAux(Io::IONONE);
    world->machine->initializer->newIoUi();
    Io *medium = ioOutputList().value(0);
    QVERIFY(medium);
    if (auto *tubes = qobject_cast<TubeOut *>(medium)) {
        tubes->setCellNo(2);
        tubes->setIoCap(10);
    }
    medium->ioReset();
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    counter.setQuantity(parts);
    const Ex ended = world->run(objectRegistry.autoConv, runLimitMs);
    // What the disk holds now: no store of the parcels has come since.
    QStringList rows;
    for (const int id : std::as_const(finished))
        rows << column(QStringLiteral("select output from parcel where parcel_id = %1").arg(id)).value(0);
    option.setIoOutput(Io::IOTRAYM);
    world->machine->initializer->newIoUi();
    objectRegistry.trayM->ioReset();
    QCOMPARE(ended.brief(), QStringLiteral("Conversion done."));
    QCOMPARE(rows, QStringList(parts, QString::number(int(medium->ioId()))));
    QCOMPARE(jobPass(job), parts);
}

void TstProductionRecorder::refillOutlivesAKill_data()
{
    QTest::addColumn<QStringList>("media");
    QTest::addColumn<bool>("olderRow"); // the checkpoint as a version before wrote it
    const QStringList reels{QStringLiteral("ReelIn1"), QStringLiteral("ReelIn2")};
    QTest::newRow("both input reels refilled") << reels << false;
    QTest::newRow("input tubes refilled") << QStringList{QStringLiteral("TubeIn")} << false;
    QTest::newRow("both input reels refilled, an older checkpoint") << reels << true;
}

// A start refilled the inputs and the program was killed before the snapshot was stored
// again: the start after the kill finds each count with the capacity it was filled to, as
// the checkpoint kept them. A checkpoint of a version before, with counts alone, still
// loads: its counts come back and the capacities stay the snapshot's.
void TstProductionRecorder::refillOutlivesAKill()
{
    QFETCH(QStringList, media);
    QFETCH(bool, olderRow);
    world->prepare(QStringLiteral("recorder-refill"), 4, false);
    QList<Io *> inputs;
    for (Io *io : ioList())
        if (media.contains(io->ioTag()))
            inputs << io;
    QCOMPARE(inputs.size(), media.size());
    // As the last store left them: the capacities and counts of an earlier fill.
    const auto asStored = [&inputs] {
        for (Io *io : std::as_const(inputs)) {
            QJsonArray counts;
            QJsonArray caps;
            for (qsizetype i = 0; i < PocketParts::fillCounts(io).size(); ++i) {
                counts.append(0);
                caps.append(40);
            }
            PocketParts::setFillCounts(io, counts, caps);
        }
    };
    const auto fills = [&inputs] {
        QStringList said;
        for (Io *io : std::as_const(inputs))
            said << io->ioTag() + QLatin1Char('=') +
                        QString::fromUtf8(
                            QJsonDocument(QJsonArray{PocketParts::fillCounts(io), PocketParts::fillCaps(io)})
                                .toJson(QJsonDocument::Compact));
        return said.join(u' ');
    };
    QList<int> capsBefore;
    for (Io *io : std::as_const(inputs))
        capsBefore << io->property("ioCap").toInt();
    const auto back = qScopeGuard([&] {
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            inputs.at(i)->setProperty("ioCap", capsBefore.at(i));
            inputs.at(i)->ioReset();
        }
        HolderCheckpoint::keepChange();
    });
    asStored();
    // The refills, one after the other, each kept by the checkpoint, no store after them.
    for (Io *io : std::as_const(inputs)) {
        io->setProperty("ioCap", 97);
        io->ioReset();
        HolderCheckpoint::keepChange();
    }
    const QString refilled = fills();
    if (olderRow) {
        QJsonObject row = HolderCheckpoint::capture();
        row.remove(QStringLiteral("caps"));
        objectRegistry.dataParcelsModel->onRecordsThread([&row] { HolderCheckpoint::write(row); });
    }
    // Killed: the start reads the snapshot's media, then the checkpoint.
    asStored();
    HolderCheckpoint::recover();
    if (!olderRow) {
        QCOMPARE(fills(), refilled);
        return;
    }
    QStringList counts;
    for (Io *io : std::as_const(inputs)) {
        for (const QJsonValue cap : PocketParts::fillCaps(io))
            QCOMPARE(cap.toInt(), 40);
        for (const QJsonValue count : PocketParts::fillCounts(io))
            counts << QString::number(count.toInt());
    }
    QVERIFY2(counts.count(QStringLiteral("97")) == counts.size(), qPrintable(counts.join(u',')));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_recorder.moc"
