// Every change a line controller or the window makes, answered during a run (or just after
// one) and the program's life ended right after the answer: a kill, a SIGTERM, or a power
// cut that keeps only what was synced (tests/support/PowerCut.h), in some lives tearing
// what was written after the last sync. The start after it has every change answered 200
// and none refused, and every invariant of the records holds.
//
// A campaign is a seed: its lives run one after another in one data folder, each a child
// program (this one with "--life"), the parent drawing what each life does from the seed.
// A life comes up on what the one before left, checks it (below), clears what a kill left
// in the machine, runs production from trays, from TrayM and TrayA taking turns, from tubes
// or from reels, or a conversion, and at a moment of the run (or once it is stopped) makes
// one change of the kinds its campaign takes: options, a unit's switch (over the route or
// the window's), the job, the project or the session, the media roles, a medium's capacity
// or counts, a held pocket or a release. A change a run refuses (roles, media and pockets
// while it goes: 409) must have changed nothing.
//
// At each start, whatever ended the life before: the change answered then is there (or,
// refused, is not); no part is in two places; every part in a holder has its record and
// row; every row of a picked part is in a holder or settled; the job, project and session
// rows and what the machine shows agree, and each table's counts add up to the parts the
// rows put into a final place; fill counts stay within their capacities; a held pocket
// keeps its mark until released; TrayM and TrayA have one working tray; counts never go
// down from one start to the next. A run ends with a reason, never by its 30 s stall.
//
// CTest runs the fixed seeds of each kind in parts; TOVRA_ANSWER_SEEDS=n runs n more seeds
// of every kind (from TOVRA_ANSWER_SEED when set), and a failure prints its seed.

#include "PowerCut.h"
#include "ProductionWorld.h"

#include "app/TerminationSignals.h"
#include "auto/MoveRecorder.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "records/SnapshotService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

const char *lifeArgument = "--life";

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void violation(const QString &what)
{
    say(QStringLiteral("violation ") + what);
}

QString compact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// ---- What a life does, drawn by the parent ----

const QStringList modes{QStringLiteral("tray"), QStringLiteral("pair"), QStringLiteral("tubes"),
                        QStringLiteral("reels"), QStringLiteral("conv")};

struct Plan {
    QString mode;
    QString kind;
    // "run": the change while the run goes; "idle": once it is stopped.
    QString moment;
    // "kill", "term", "cut", "tear": how the life ends, right after the answer.
    QString end;
    int delayMs = 0;
    quint32 draw = 0;
    // How the life before ended: after a close (SIGTERM) parts a halt left in the units are
    // the next run's, not named as a kill's are.
    QString before = QStringLiteral("none");

    QStringList arguments() const
    {
        return {mode, kind, moment, end, QString::number(delayMs), QString::number(draw), before};
    }
    static Plan of(const QStringList &a)
    {
        return {a.value(0),         a.value(1),          a.value(2), a.value(3),
                a.value(4).toInt(), a.value(5).toUInt(), a.value(6)};
    }
};

// ---- The child: one life ----

Tray *tray(Io *io)
{
    return qobject_cast<Tray *>(io);
}

QSqlQuery query(const QString &statement)
{
    QSqlQuery q(Databases::sessionsHere());
    if (!q.exec(statement))
        violation(QStringLiteral("query failed: %1").arg(statement));
    return q;
}

int number(const QString &statement)
{
    QSqlQuery q = query(statement);
    return q.next() ? q.value(0).toInt() : -1;
}

QList<Holder *> everyHolder()
{
    QList<Holder *> all;
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            all << cell;
    for (Device *unit : std::as_const(deviceList))
        for (Socket *socket : unit->socketList())
            all << socket;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        all << nozzle;
    return all;
}

Cell *cellTagged(const QString &tag)
{
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
    return nullptr;
}

Io *mediumTagged(const QString &tag)
{
    for (Io *io : ioList())
        if (io->ioTag() == tag)
            return io;
    return nullptr;
}

QJsonObject scopeRows(const QString &table)
{
    QJsonObject rows;
    QSqlQuery q = query(QStringLiteral("select name, pass, fail from %1").arg(table));
    while (q.next())
        rows.insert(q.value(0).toString(), QJsonArray{q.value(1).toInt(), q.value(2).toInt()});
    return rows;
}

Statistics *scopeNamed(const QString &key)
{
    return key == QLatin1String("job")       ? static_cast<Statistics *>(objectRegistry.job)
           : key == QLatin1String("project") ? static_cast<Statistics *>(objectRegistry.project)
                                             : static_cast<Statistics *>(objectRegistry.session);
}

QJsonObject optionsNow()
{
    QJsonObject json;
    objectRegistry.option->prop(json);
    return json;
}

QJsonArray rolesNow()
{
    const Option &o = *objectRegistry.option;
    return {o.ioInput(), o.ioOutput(), o.ioAux(), o.ioNg()};
}

// What an answered change set, as the start after it finds it; empty when it is so.
QString missing(const QJsonObject &expect)
{
    const QString kind = expect.value(QStringLiteral("kind")).toString();
    const QJsonObject set = expect.value(QStringLiteral("set")).toObject();
    QStringList wrong;
    if (kind == QLatin1String("option")) {
        const QJsonObject now = optionsNow();
        for (auto it = set.begin(); it != set.end(); ++it)
            if (now.value(it.key()).toDouble() != it.value().toDouble())
                wrong << QStringLiteral("%1 %2").arg(it.key(), compact(now.value(it.key())));
    } else if (kind.startsWith(QLatin1String("unit"))) {
        for (auto it = set.begin(); it != set.end(); ++it)
            for (const Device *unit : std::as_const(deviceList))
                if (unit->ioTag() == it.key() && unit->isUsed() != it.value().toBool())
                    wrong << QStringLiteral("%1 used %2").arg(it.key()).arg(unit->isUsed());
    } else if (kind == QLatin1String("job") || kind == QLatin1String("project") ||
               kind == QLatin1String("session")) {
        const Statistics &scope = *scopeNamed(kind);
        const QString name = set.value(QStringLiteral("name")).toString();
        if (scope.name() != name || scope.qty() != set.value(QStringLiteral("qty")).toInt() ||
            scope.isTotal() != set.value(QStringLiteral("is_total")).toBool())
            wrong << QStringLiteral("%1 %2 qty %3").arg(kind, scope.name()).arg(scope.qty());
        if (number(QStringLiteral("select count(*) from %1 where name = '%2'")
                       .arg(kind + QLatin1Char('9'), name)) != 1)
            wrong << QStringLiteral("no row of %1").arg(name);
    } else if (kind == QLatin1String("roles")) {
        if (rolesNow() != set.value(QStringLiteral("roles")).toArray())
            wrong << QStringLiteral("roles %1").arg(compact(rolesNow()));
    } else if (kind == QLatin1String("capacity") || kind == QLatin1String("count")) {
        for (auto it = set.begin(); it != set.end(); ++it) {
            const QJsonObject section = SnapshotService::instance().section(it.key());
            const QJsonObject posted = it.value().toObject();
            for (auto key = posted.begin(); key != posted.end(); ++key)
                if (section.value(key.key()) != key.value())
                    wrong << QStringLiteral("%1.%2 %3")
                                 .arg(it.key(), key.key(), compact(section.value(key.key())));
        }
    } else if (kind == QLatin1String("hold") || kind == QLatin1String("release")) {
        const QStringList held = objectRegistry.dataParcelsModel->heldPockets();
        for (const QJsonValue tag : set.value(QStringLiteral("held")).toArray()) {
            const Cell *cell = cellTagged(tag.toString());
            if (!held.contains(tag.toString()) || !cell || cell->payloadId() != Holder::Unavailable)
                wrong << QStringLiteral("%1 not held").arg(tag.toString());
        }
        for (const QJsonValue tag : set.value(QStringLiteral("free")).toArray())
            if (held.contains(tag.toString()))
                wrong << QStringLiteral("%1 held").arg(tag.toString());
    }
    return wrong.join(QStringLiteral(", "));
}

// What must hold at every start; closed: the life before ended by a close.
void checkInvariants(bool closed)
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    QMap<int, QStringList> places;
    for (const Holder *holder : everyHolder())
        if (holder->isRegistered())
            places[holder->payloadId()] << QString::number(quintptr(holder), 16);
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        if (it.value().size() > 1)
            violation(QStringLiteral("part %1 in %2 places").arg(it.key()).arg(it.value().size()));
        if (!parcels.contains(it.key()))
            violation(QStringLiteral("part %1 in a holder without its record").arg(it.key()));
        if (number(QStringLiteral("select count(*) from parcel where parcel_id = %1").arg(it.key())) != 1)
            violation(QStringLiteral("part %1 in a holder without its row").arg(it.key()));
    }
    // A picked part's row, no holder naming it and no result: a kill in its pick left it.
    QSqlQuery strays = query(QStringLiteral("select parcel_id from parcel where code = -1 and output = -1"));
    while (strays.next()) {
        const int id = strays.value(0).toInt();
        if (!places.contains(id) && !parcels.contains(id))
            violation(QStringLiteral("row of part %1 in no holder, never settled").arg(id));
    }
    // Every part a kill left in the units or on the nozzles is named for the clearing,
    // with the result of an interrupted part, when the start took where the parts are from
    // the checkpoint; a close halted the run and left them to it, and the store of a
    // machine stopped between parts to the next run.
    const bool recovered = !closed && HolderCheckpoint::read().has_value();
    const QList<int> left = parcels.leftBehind();
    QList<const Holder *> carrying;
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            carrying << socket;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        carrying << nozzle;
    for (const Holder *holder : std::as_const(carrying))
        if (recovered && holder->isRegistered() &&
            (!left.contains(holder->payloadId()) || parcels.retCodeOf(holder->payloadId()).value_or(-1) < 0))
            violation(QStringLiteral("part %1 a kill left in the machine is not named as interrupted")
                          .arg(holder->payloadId()));
    // The scopes: what the machine shows is its row, and each table counts every part
    // the rows put into a final place once.
    const int placed = number(QStringLiteral("select count(*) from parcel where output >= 0"));
    for (const QString &key : {QStringLiteral("job"), QStringLiteral("project"), QStringLiteral("session")}) {
        const Statistics &scope = *scopeNamed(key);
        const QString table = key + QLatin1Char('9');
        const QJsonArray row = scopeRows(table).value(scope.name()).toArray();
        if (!scope.name().isEmpty() &&
            (row.at(0).toInt() != scope.pass() || row.at(1).toInt() != scope.fail()))
            violation(QStringLiteral("%1 %2 shows %3/%4, its row %5")
                          .arg(key, scope.name())
                          .arg(scope.pass())
                          .arg(scope.fail())
                          .arg(compact(row)));
        const int counted = number(QStringLiteral("select coalesce(sum(pass + fail), 0) from %1").arg(table));
        if (counted != placed)
            violation(QStringLiteral("%1 rows count %2 parts, %3 rows of parts placed")
                          .arg(table)
                          .arg(counted)
                          .arg(placed));
    }
    // Counts within capacities.
    for (Io *io : ioList()) {
        QList<std::pair<int, int>> fills;
        if (auto *reel = qobject_cast<ReelMedium *>(io))
            fills.append({reel->reel()->count(), reel->reel()->cap()});
        else if (auto *feeder = qobject_cast<TubeFeeder *>(io))
            for (const Tube *tube : feeder->tubes())
                fills.append({tube->count(), tube->cap()});
        for (const auto &[count, cap] : std::as_const(fills))
            if (count < 0 || count > cap)
                violation(QStringLiteral("%1 counts %2 of %3").arg(io->ioTag()).arg(count).arg(cap));
    }
    // A part in a pocket is one the records put into that medium; no passed part lies in
    // the reject tray.
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            if (cell->isRegistered() && parcels.contains(cell->payloadId()) &&
                parcels.parcel(cell->payloadId())->idOut() != int(io->ioId()))
                violation(QStringLiteral("part %1 in %2, its record puts it into %3")
                              .arg(cell->payloadId())
                              .arg(cell->cellLongTag())
                              .arg(parcels.parcel(cell->payloadId())->idOut()));
    if (const int passed = number(QStringLiteral("select count(*) from parcel where code = 0 and output = %1")
                                      .arg(int(Io::IOIDTRAYNG)));
        passed != 0)
        violation(QStringLiteral("%1 passed parts in the reject tray").arg(passed));
    // Held pockets are held where they are listed.
    for (const QString &tag : parcels.heldPockets()) {
        const Cell *cell = cellTagged(tag);
        if (cell && cell->payloadId() != Holder::Unavailable)
            violation(QStringLiteral("held pocket %1 holds %2").arg(tag).arg(cell->payloadId()));
    }
    const Option &o = *objectRegistry.option;
    if (o.ioInput() == Io::IOTRAYX &&
        tray(objectRegistry.trayM)->isCurrent() == tray(objectRegistry.trayA)->isCurrent())
        violation(QStringLiteral("TrayM and TrayA working %1").arg(tray(objectRegistry.trayM)->isCurrent()));
    QJsonObject counts;
    for (const QString &table :
         {QStringLiteral("job9"), QStringLiteral("project9"), QStringLiteral("session9")})
        counts.insert(table, scopeRows(table));
    say(QStringLiteral("counts ") + compact(counts));
    QStringList held = parcels.heldPockets();
    held.sort();
    say(QStringLiteral("held ") + held.join(u','));
}

// SIGTERM as the program takes it: the run halted, then the close.
class TermClose : public QObject {
public:
    explicit TermClose(ProductionWorld &world) : world(world)
    {
        connect(&watch, &TerminationSignals::received, this, [this] {
            objectRegistry.activeObject->haltUi();
            this->world.machine->initializer->uninitUi();
            say(QStringLiteral("closed"));
            std::_Exit(0);
        });
    }

private:
    ProductionWorld &world;
    TerminationSignals watch;
};

class Life {
public:
    Life(ProductionWorld &world, const Plan &plan) : world(world), plan(plan), random(plan.draw)
    {
        lifeClock.start();
    }

    // The machine as the mode runs it: its roles, its media's shapes, the options a run
    // here needs. The job keeps what was posted.
    void setUp()
    {
        Option &o = *objectRegistry.option;
        ActiveObject &active = *objectRegistry.activeObject;
        active.setIsHalting(false);
        active.setIsStopping(false);
        o.setAutoCvForInpick(false);
        o.setEmptyVisualCheck(false);
        o.setEmptySocketCheck(false);
        o.setIsAdapterMatchChecked(false);
        o.setAutoUseJobQty(false);
        o.setAutoUseProjectQty(false);
        o.setAutoUseSessionQty(false);
        o.setAutoOutputRetryInterval(50);
        o.setTubeOutInterval(50);
        o.setTubeInInterval(50);
        o.setReelinWaitTime(50);
        o.setIsAutoTray(true);
        o.setIsTrayDumb(true);
        // The units' simulator finds a socket not ready now and then: no re-seating rounds,
        // so that parts come back programmed within a life.
        o.setIcSocketCorrection(0);
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setIsUsed(true);
        // Units D5 to D8 stand beyond the gantry's travel; D1 always works.
        for (Device *unit : std::as_const(deviceList))
            if (unit->deviceIndex() >= 4 || unit->deviceIndex() == 0)
                unit->setIsUsed(unit->deviceIndex() < 4);
        QList<int> roles{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOTRAYNG};
        if (plan.mode == QLatin1String("pair"))
            roles = {Io::IOTRAYX, Io::IOTRAYX, Io::IONONE, Io::IOTRAYNG};
        else if (plan.mode == QLatin1String("tubes"))
            roles = {Io::IOTUBEIN, Io::IOTUBEOUT, Io::IONONE, Io::IOTRAYNG};
        else if (plan.mode == QLatin1String("reels"))
            roles = {Io::IOREELIN, Io::IOREELOUT, Io::IONONE, Io::IOTRAYNG};
        else if (plan.mode == QLatin1String("conv"))
            roles = {Io::IOTRAYM, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG};
        o.setIoInput(roles.at(0));
        o.setIoOutput(roles.at(1));
        o.setIoAux(roles.at(2));
        o.setIoNg(roles.at(3));
        world.machine->initializer->newIoUi();
        auto *m = tray(objectRegistry.trayM);
        auto *a = tray(objectRegistry.trayA);
        if (roles.at(0) == Io::IOTRAYX && !m->isCurrent() && !a->isCurrent())
            m->setIsCurrent(true);
        objectRegistry.conv->setCount(0);
        objectRegistry.conv->setQuantity(1000);
        // The job the parts count into, posted once; later ones are the campaign's.
        if (objectRegistry.job->name().isEmpty() &&
            post(QStringLiteral("/job"), {{QStringLiteral("name"), QStringLiteral("answers")},
                                          {QStringLiteral("qty"), 100000},
                                          {QStringLiteral("is_total"), false}}) != 200)
            violation(QStringLiteral("the first job not taken"));
        // The operator's media, set once: small, so that runs fill and empty them and
        // their exchanges and the pair's turns come within a life.
        if (number(QStringLiteral("select count(*) from parcel")) == 0 && !shaped()) {
            QJsonObject shapes{
                {QStringLiteral("TrayM"), QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{3, 4}}}},
                {QStringLiteral("TrayA"), QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{3, 4}}}},
                {QStringLiteral("TubeOut"),
                 QJsonObject{{QStringLiteral("cellNo"), 2}, {QStringLiteral("ioCap"), 4}}},
                {QStringLiteral("TubeIn"),
                 QJsonObject{{QStringLiteral("cellNo"), 2}, {QStringLiteral("ioCap"), 6}}},
                {QStringLiteral("ReelOut"), QJsonObject{{QStringLiteral("ioCap"), 6}}},
                {QStringLiteral("ReelIn1"), QJsonObject{{QStringLiteral("ioCap"), 5}}},
                {QStringLiteral("ReelIn2"), QJsonObject{{QStringLiteral("ioCap"), 5}}}};
            const int status = post(QStringLiteral("/property"), shapes);
            if (status != 200)
                violation(QStringLiteral("shapes posted: %1").arg(status));
            for (Io *io : ioList())
                if (io->ioTag() != QLatin1String("TrayNG"))
                    io->ioReset();
        }
    }
    bool shaped() const { return tray(objectRegistry.trayM)->trayRows() == 3; }

    int post(const QString &path, const QJsonObject &body, QByteArray *answer = nullptr)
    {
        return world.machine->post(path, QJsonDocument(body).toJson(QJsonDocument::Compact), answer);
    }

    // The operator empties the reject tray when it is full: its held pockets released first.
    void emptyRejectTray()
    {
        Io *ng = objectRegistry.trayNG;
        for (const QString &tag : objectRegistry.dataParcelsModel->heldPockets())
            if (tag.startsWith(ng->ioTag() + QStringLiteral("::")))
                release(tag);
        ng->ioReset();
        say(QStringLiteral("reset %1").arg(ng->ioTag()));
    }

    void release(const QString &tag)
    {
        const QString refusal = objectRegistry.dataParcelsModel->releasePocket(tag);
        say(QStringLiteral("released %1 %2").arg(tag, refusal.isEmpty() ? QStringLiteral("ok") : refusal));
    }

    bool leftovers() const
    {
        DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
        if (!parcels.leftBehind().isEmpty())
            return true;
        for (const Holder *holder : everyHolder())
            if (!qobject_cast<const Cell *>(holder) &&
                (holder->payloadId() == Holder::Unavailable || holder->isLoaded()))
                return true;
        return false;
    }

    // A run watched: it ends with a reason, never by its stall.
    Ex watched(Auto *mode, const std::function<void()> &meanwhile = {})
    {
        const Ex ended = world.run(mode, 240000, meanwhile);
        say(QStringLiteral("ended %1").arg(ended.brief().left(160)));
        if (ended.brief().contains(QStringLiteral("has moved no part for")))
            violation(QStringLiteral("a run stalled: %1").arg(ended.brief()));
        if (ended.brief() == QLatin1String("run overstayed"))
            violation(QStringLiteral("a run overstayed"));
        return ended;
    }

    // What a kill left: the clearing, its held pockets released as the operator finds
    // them empty, until it is done.
    void clear()
    {
        QString last;
        for (int round = 0; round < 6 && leftovers(); ++round) {
            const Ex cleared = watched(objectRegistry.autoClear);
            last = cleared.brief();
            if (cleared.error() == Exx::EX_AUTO_CLEARING_DONE)
                return;
            operatorAnswers(cleared);
        }
        if (leftovers())
            violation(QStringLiteral("the clearing leaves parts in the machine: %1").arg(last));
    }

    // What the operator does about a run's end: releases the pockets it names held, empties
    // the reject tray it says is full, exchanges a tray it asks to be exchanged by hand; a
    // tube or reel asked for is taken as exchanged by the next start.
    void operatorAnswers(const Ex &ended)
    {
        for (const QJsonValue tag : ended.attachedObject().value(QStringLiteral("heldPockets")).toArray())
            release(tag.toString());
        if (ended.brief().contains(objectRegistry.trayNG->ioName()))
            emptyRejectTray();
        // A tray its dumb exchanger left reading offline: the operator sees it is in place.
        if (ended.brief().contains(QStringLiteral("is offline.")))
            for (Io *io : {objectRegistry.trayM, objectRegistry.trayA})
                if (ended.brief().contains(io->ioName()))
                    tray(io)->setIsOnline(true);
        if (ended.brief().startsWith(QStringLiteral("Please exchange")))
            for (Io *io : ioList())
                if (ended.brief().contains(io->ioName()) && io->heldCells().isEmpty()) {
                    io->ioReset();
                    say(QStringLiteral("reset %1").arg(io->ioTag()));
                }
    }

    // The change of the plan's kind: answered (its status), with what it set when it is
    // taken, or what it must have left as it was when it is refused.
    QJsonObject change()
    {
        const QString kind = plan.kind;
        QJsonObject set;
        int status = 0;
        QByteArray answer;
        const int life = int(random.bounded(100000));
        if (kind == QLatin1String("option")) {
            static const QList<std::pair<const char *, std::pair<int, int>>> keys{
                {"maxFailInRow", {50, 99}},
                {"maxFailInRowOnDevice", {50, 99}},
                {"icOpTimeout", {600, 3600}},
                {"slotPlacePuffTime", {0, 40}},
                {"cvThreshold", {50, 95}}};
            const auto &[key, range] = keys.at(int(random.bounded(int(keys.size()))));
            double value = range.first + int(random.bounded(range.second - range.first + 1));
            if (QLatin1String(key) == QLatin1String("cvThreshold"))
                value /= 100;
            set.insert(QLatin1String(key), value);
            if (random.bounded(2))
                status = post(QStringLiteral("/options"), set, &answer);
            else
                status = world.machine->post(
                    QStringLiteral("/option?name=%1&value=%2").arg(QLatin1String(key)).arg(value), {},
                    &answer);
        } else if (kind == QLatin1String("unit") || kind == QLatin1String("unit-window")) {
            const int index = 1 + int(random.bounded(3));
            Device *unit = deviceList.at(index);
            const bool used = !unit->isUsed();
            set.insert(unit->ioTag(), used);
            if (kind == QLatin1String("unit-window")) {
                unit->setIsUsed(used);
                const QString notStored = world.machine->initializer->storeChangeUi();
                status = notStored.isEmpty() ? 200 : 500;
                answer = notStored.toUtf8();
            } else {
                status =
                    world.machine->post(QStringLiteral("/machine/%1?%2")
                                            .arg(used ? QStringLiteral("enable") : QStringLiteral("disable"))
                                            .arg(index),
                                        {}, &answer);
            }
        } else if (kind == QLatin1String("job") || kind == QLatin1String("project") ||
                   kind == QLatin1String("session")) {
            set = {{QStringLiteral("name"), QStringLiteral("%1-%2").arg(kind).arg(life)},
                   {QStringLiteral("qty"), 100 + life % 900},
                   {QStringLiteral("is_total"), life % 2 == 0}};
            status = post(QLatin1Char('/') + kind, set, &answer);
        } else if (kind == QLatin1String("roles")) {
            static const QList<QJsonArray> workable{{2, 2, 0, 7}, {8, 8, 0, 7}, {3, 4, 0, 7}, {5, 6, 0, 7},
                                                    {2, 4, 0, 7}, {2, 6, 0, 7}, {2, 1, 0, 7}};
            QJsonArray roles = rolesNow();
            while (roles == rolesNow())
                roles = workable.at(int(random.bounded(int(workable.size()))));
            set.insert(QStringLiteral("roles"), roles);
            status = post(QStringLiteral("/io"),
                          {{QStringLiteral("input_type"), roles.at(0)},
                           {QStringLiteral("output_type"), roles.at(1)},
                           {QStringLiteral("aux_type"), roles.at(2)},
                           {QStringLiteral("ng_type"), roles.at(3)}},
                          &answer);
        } else if (kind == QLatin1String("capacity")) {
            static const QStringList media{QStringLiteral("TubeOut"), QStringLiteral("TubeIn"),
                                           QStringLiteral("ReelOut"), QStringLiteral("ReelIn1")};
            const QString tag = media.at(int(random.bounded(int(media.size()))));
            set.insert(tag, QJsonObject{{QStringLiteral("ioCap"), 6 + int(random.bounded(6))}});
            status = post(QStringLiteral("/property"), set, &answer);
        } else if (kind == QLatin1String("count")) {
            // A reel's count as a line controller sets it, within its capacity.
            const QString tag = random.bounded(2) ? QStringLiteral("ReelIn1") : QStringLiteral("ReelOut");
            QJsonArray reels =
                SnapshotService::instance().section(tag).value(QStringLiteral("reels")).toArray();
            QJsonObject first = reels.at(0).toObject();
            const int cap = first.value(QStringLiteral("cap")).toInt();
            first.insert(QStringLiteral("count"), int(random.bounded(cap + 1)));
            reels[0] = first;
            set.insert(tag, QJsonObject{{QStringLiteral("reels"), reels}});
            status = post(QStringLiteral("/property"), set, &answer);
        } else if (kind == QLatin1String("hold") || kind == QLatin1String("release")) {
            const QStringList held = objectRegistry.dataParcelsModel->heldPockets();
            if (kind == QLatin1String("release") && !held.isEmpty()) {
                const QString tag = held.at(int(random.bounded(int(held.size()))));
                set.insert(QStringLiteral("free"), QJsonArray{tag});
                status = post(QStringLiteral("/io/release"), {{QStringLiteral("pocket"), tag}}, &answer);
            } else {
                // A free mouth or pocket of an output, as the operator marks one to be looked
                // into: unavailable, and listed.
                QList<Cell *> free;
                for (Io *io : {objectRegistry.tubeOut, objectRegistry.reelOut})
                    for (Cell *cell : io->ioCells())
                        if (cell->payloadId() == Holder::Free)
                            free << cell;
                if (free.isEmpty())
                    return {};
                const Cell *cell = free.at(int(random.bounded(int(free.size()))));
                const QString tag = cell->cellLongTag();
                set.insert(QStringLiteral("held"), QJsonArray{tag});
                status =
                    post(QStringLiteral("/property"),
                         {{cell->io()->ioTag(),
                           QJsonObject{{cell->cellShortTag(),
                                        QJsonObject{{QStringLiteral("payloadId"), Holder::Unavailable}}}}},
                          {QStringLiteral("dataParcelsModel"),
                           QJsonObject{{QStringLiteral("heldPockets"),
                                        QJsonArray::fromStringList(QStringList(held) << tag)}}}},
                         &answer);
            }
        }
        QJsonObject done{{QStringLiteral("kind"), kind},
                         {QStringLiteral("status"), status},
                         {QStringLiteral("busy"), machineBusyId().has_value()}};
        if (status == 200)
            done.insert(QStringLiteral("set"), set);
        else
            done.insert(QStringLiteral("answer"), QString::fromUtf8(answer.left(300)));
        return done;
    }

    // What the kinds a run refuses left as they were, to be found so at the next start.
    QJsonObject unchangedOf(const QString &kind) const
    {
        QJsonObject set;
        if (kind == QLatin1String("roles"))
            set.insert(QStringLiteral("roles"), rolesNow());
        else if (kind == QLatin1String("capacity") || kind == QLatin1String("count"))
            for (const QString &tag : {QStringLiteral("TubeOut"), QStringLiteral("TubeIn"),
                                       QStringLiteral("ReelOut"), QStringLiteral("ReelIn1")}) {
                const QJsonObject section = SnapshotService::instance().section(tag);
                set.insert(
                    tag,
                    kind == QLatin1String("count")
                        ? QJsonObject{{QStringLiteral("reels"), section.value(QStringLiteral("reels"))}}
                        : QJsonObject{{QStringLiteral("ioCap"), section.value(QStringLiteral("ioCap"))}});
            }
        else if (kind == QLatin1String("hold") || kind == QLatin1String("release"))
            set.insert(QStringLiteral("held"),
                       QJsonArray::fromStringList(objectRegistry.dataParcelsModel->heldPockets()));
        return set;
    }

    // The change, its answer said, and the life's end right after it.
    void changeAndEnd()
    {
        // Idle: the operator closes the window a run's end opened (activity 0), once the
        // units have ended their jobs, as a controller waits for before it changes roles or
        // media.
        if (objectRegistry.activeObject->activeId() == ActiveObject::ACT_ERROR) {
            for (QDeadlineTimer units(20000); unitJobsRunning.load() > 0 && !units.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
        }
        // A refused change changes nothing: what stands before it is what the next start
        // must find. A count a run moves is not looked at after a refusal while it runs.
        const bool running = machineBusyId().has_value();
        const QJsonObject before = unchangedOf(plan.kind);
        QJsonObject done = change();
        if (done.isEmpty()) {
            say(QStringLiteral("nothing to change"));
            done = {{QStringLiteral("kind"), QStringLiteral("none")}};
        }
        const int status = done.value(QStringLiteral("status")).toInt();
        if (status != 200 && status != 0) {
            if (status == 500)
                violation(QStringLiteral("change answered 500: %1")
                              .arg(done.value(QStringLiteral("answer")).toString()));
            if (!before.isEmpty() && !(running && plan.kind == QLatin1String("count")))
                done.insert(QStringLiteral("set"), before);
        }
        say(QStringLiteral("answered %1 %2").arg(status).arg(compact(done)));
        say(QStringLiteral("at %1 ms, %2 moves recorded")
                .arg(lifeClock.elapsed())
                .arg(MoveRecorder::recorded()));
        if (plan.end == QLatin1String("term")) {
            ::raise(SIGTERM);
            return;
        }
        ::raise(SIGKILL);
    }

    // The life: a clearing of what was left, the mode's run, the change at its moment.
    void live()
    {
        setUp();
        clear();
        setUp();
        if (leftovers()) {
            changeAndEnd();
            return;
        }
        Auto *mode = plan.mode == QLatin1String("conv") ? static_cast<Auto *>(objectRegistry.autoConv)
                                                        : static_cast<Auto *>(objectRegistry.autoProg);
        QElapsedTimer clock;
        clock.start();
        bool changed = false;
        bool stopping = false;
        for (int round = 0; round < 4 && !changed; ++round) {
            const Ex ended = watched(mode, [&] {
                if (changed || clock.elapsed() < plan.delayMs)
                    return;
                if (plan.moment == QLatin1String("idle")) {
                    if (!stopping) {
                        stopping = true;
                        objectRegistry.activeObject->stopUi();
                    }
                    return;
                }
                changed = true;
                changeAndEnd();
            });
            if (changed)
                return;
            if (stopping || plan.moment == QLatin1String("idle"))
                break;
            // An output or input asked for its exchange, the reject tray is full: the
            // operator does it, and the run starts again.
            operatorAnswers(ended);
            setUp();
        }
        // Idle: the run stopped (or ended by itself before the moment).
        changeAndEnd();
    }

private:
    ProductionWorld &world;
    const Plan plan;
    QRandomGenerator random;
    QElapsedTimer lifeClock;
};

int runLife(const QString &folder, const Plan &plan, const QString &expected)
{
    ProductionWorld world(0.1, {}, folder);
    TermClose term(world);
    if (!expected.isEmpty()) {
        const QJsonObject expect = parsed(expected);
        if (const QString wrong = missing(expect); !wrong.isEmpty())
            violation(QStringLiteral("the change answered before the end is not there: %1; found %2")
                          .arg(expected, wrong));
        else
            say(QStringLiteral("kept %1").arg(expect.value(QStringLiteral("kind")).toString()));
    }
    checkInvariants(plan.before == QLatin1String("term"));
    if (plan.mode == QLatin1String("check"))
        return 0;
    Life life(world, plan);
    life.live();
    // SIGTERM raised: the close follows in the event loop.
    for (QDeadlineTimer limit(120000); !limit.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    violation(QStringLiteral("the life did not end"));
    return 3;
}

// ---- The parent: a campaign of lives ----

struct Campaign {
    quint32 seed = 0;
    QStringList kinds;
    int lives = 0;
};

// The lines of every life, kept for a failure's report.
struct LifeOutcome {
    QStringList lines;
    QString expect;
    bool ended = false;
};

LifeOutcome runChild(const QString &folder, const Plan &plan, const QString &expect, PowerCut *cut)
{
    QProcess child;
    QProcessEnvironment armed;
    if (cut)
        cut->arm(armed);
    if (qEnvironmentVariableIsSet("TOVRA_ANSWER_KEEP"))
        armed.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("x.debug=false"));
    QStringList arguments{QLatin1String(lifeArgument), folder, expect};
    arguments << plan.arguments();
    startQuietChild(child, arguments, armed);
    LifeOutcome outcome;
    QByteArray pending;
    QDeadlineTimer limit(300000);
    while (child.state() != QProcess::NotRunning && !limit.hasExpired()) {
        child.waitForReadyRead(50);
        outcome.lines << newLines(child, pending);
    }
    if (child.state() != QProcess::NotRunning) {
        outcome.lines << stacksOf(child.processId());
        child.kill();
        outcome.lines << QStringLiteral("violation the life did not end");
    }
    child.waitForFinished(30000);
    outcome.lines << newLines(child, pending);
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    // TOVRA_ANSWER_KEEP: the campaign's folder stays, each life's lines and warnings in
    // lives.log beside the machine's folder.
    if (qEnvironmentVariableIsSet("TOVRA_ANSWER_KEEP")) {
        QFile kept(folder + QStringLiteral("/../lives.log"));
        if (kept.open(QIODevice::Append))
            kept.write((QStringLiteral("=== life %1\n").arg(plan.arguments().join(u' ')) +
                        outcome.lines.join(u'\n') + QStringLiteral("\n--- stderr:\n") + errors + u'\n')
                           .toUtf8());
    }
    for (const QString &line : std::as_const(outcome.lines))
        if (line.startsWith(QStringLiteral("answered "))) {
            const QJsonObject done = parsed(line.section(u' ', 2));
            if (done.contains(QStringLiteral("set")))
                outcome.expect = compact(done);
        }
    outcome.ended =
        !outcome.lines.filter(QRegularExpression(QStringLiteral("^answered |^closed$"))).isEmpty();
    if (cut) {
        QString error;
        const quint64 tear = plan.end == QLatin1String("tear") ? quint64(plan.draw) + 1 : 0;
        const int undone = cut->cut(&error, tear);
        outcome.lines << (undone < 0 ? QStringLiteral("violation power cut failed: %1").arg(error)
                                     : QStringLiteral("power cut%1: %2 changes lost")
                                           .arg(tear ? QStringLiteral(" (torn)") : QString())
                                           .arg(undone));
    }
    if (!outcome.ended && plan.mode != QLatin1String("check"))
        outcome.lines << QStringLiteral("violation the life ended before its change (exit %1): %2")
                             .arg(child.exitCode())
                             .arg(errors.right(1500));
    return outcome;
}

QString kindsOf(const QString &part)
{
    if (part == QLatin1String("scopes"))
        return QStringLiteral("job,project,session");
    if (part == QLatin1String("switches"))
        return QStringLiteral("option,unit,unit-window");
    return QStringLiteral("roles,capacity,count,hold,release");
}

// Runs one campaign; its failures, each line headed by the seed, empty when none.
QStringList runCampaign(const Campaign &campaign)
{
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("TOVRA_ANSWER_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("campaign %u kept in %s\n", campaign.seed, qPrintable(dir.path()));
    }
    const QString folder = dir.filePath(QStringLiteral("machine"));
    QDir().mkpath(folder);
    PowerCut cut(folder);
    QRandomGenerator draw(campaign.seed);
    QStringList report;
    QStringList failures;
    QString expect;
    QString endBefore = QStringLiteral("none");
    QJsonObject countsBefore;
    // Held pockets keep their mark from one start to the next unless the life released them.
    std::optional<QSet<QString>> heldBefore;
    QSet<QString> releasedBefore;
    const auto checkLife = [&](const LifeOutcome &outcome) {
        QSet<QString> released;
        for (const QString &line : outcome.lines) {
            if (line.startsWith(QStringLiteral("released ")) && line.endsWith(QStringLiteral(" ok")))
                released << line.section(u' ', 1, 1);
            if (line.startsWith(QStringLiteral("answered 200 ")))
                for (const QJsonValue tag : parsed(line.section(u' ', 2))
                                                .value(QStringLiteral("set"))[QStringLiteral("free")]
                                                .toArray())
                    released << tag.toString();
            if (line.startsWith(QStringLiteral("held "))) {
                const QStringList tags = line.mid(5).split(u',', Qt::SkipEmptyParts);
                const QSet<QString> held(tags.cbegin(), tags.cend());
                if (heldBefore)
                    for (const QString &tag : *heldBefore - releasedBefore)
                        if (!held.contains(tag))
                            failures << QStringLiteral(
                                            "violation held pocket %1 lost its mark between two starts")
                                            .arg(tag);
                heldBefore = held;
            }
            if (line.startsWith(QStringLiteral("violation ")))
                failures << line;
            if (!line.startsWith(QStringLiteral("counts ")))
                continue;
            // No count goes down from one start to the next: what a start found was synced.
            const QJsonObject counts = parsed(line.mid(7));
            for (auto table = countsBefore.begin(); table != countsBefore.end(); ++table) {
                const QJsonObject now = counts.value(table.key()).toObject();
                const QJsonObject was = table.value().toObject();
                for (auto row = was.begin(); row != was.end(); ++row) {
                    const QJsonArray a = row.value().toArray();
                    const QJsonArray b = now.value(row.key()).toArray();
                    if (b.at(0).toInt() < a.at(0).toInt() || b.at(1).toInt() < a.at(1).toInt())
                        failures << QStringLiteral("violation %1 %2 counted %3, at the start before %4")
                                        .arg(table.key(), row.key(), compact(b), compact(a));
                }
            }
            countsBefore = counts;
        }
        releasedBefore = released;
    };
    const QStringList kinds = campaign.kinds;
    int mode = int(campaign.seed % quint32(modes.size()));
    for (int i = 0; i < campaign.lives; ++i) {
        Plan plan;
        // Half the lives go on in the mode of the one before, so that what a kill leaves of
        // a mode (the pair's working tray, a tube's count) meets that mode's next run; the
        // others take the next mode, each seed stepping through all five its own way.
        if (i > 0 && draw.bounded(2) == 0)
            mode = (mode + 1 + int(campaign.seed % 4)) % int(modes.size());
        plan.mode = modes.at(mode);
        plan.kind = kinds.at(int(draw.bounded(int(kinds.size()))));
        const bool refusedWhileRunning = kinds.contains(QStringLiteral("roles"));
        plan.moment =
            draw.bounded(refusedWhileRunning ? 2 : 4) == 0 ? QStringLiteral("idle") : QStringLiteral("run");
        static const QStringList ends{QStringLiteral("kill"), QStringLiteral("term"), QStringLiteral("cut"),
                                      QStringLiteral("tear")};
        plan.end = ends.at(int(draw.bounded(int(ends.size()))));
        plan.delayMs = 300 + int(draw.bounded(9000));
        plan.draw = draw.generate();
        plan.before = endBefore;
        endBefore = plan.end;
        const bool cutHere = plan.end == QLatin1String("cut") || plan.end == QLatin1String("tear");
        const LifeOutcome outcome = runChild(folder, plan, expect, cutHere ? &cut : nullptr);
        report << QStringLiteral("-- life %1: %2").arg(i).arg(plan.arguments().join(u' ')) << outcome.lines;
        checkLife(outcome);
        expect = outcome.expect;
        if (!failures.isEmpty())
            break;
    }
    if (failures.isEmpty()) {
        Plan check;
        check.mode = QStringLiteral("check");
        check.before = endBefore;
        const LifeOutcome outcome = runChild(folder, check, expect, nullptr);
        report << QStringLiteral("-- the last start") << outcome.lines;
        checkLife(outcome);
    }
    // TOVRA_ANSWER_VERBOSE: every campaign's lives, as a failure shows them.
    if (failures.isEmpty() && qEnvironmentVariableIsSet("TOVRA_ANSWER_VERBOSE"))
        for (const QString &line : std::as_const(report))
            std::printf("%s\n", qPrintable(line));
    if (failures.isEmpty())
        return {};
    return QStringList{QStringLiteral("seed %1 (TOVRA_ANSWER_SEED=%1, kinds %2) failed:")
                           .arg(campaign.seed)
                           .arg(kinds.join(u','))}
           << failures << QStringLiteral("its lives:") << report;
}

} // namespace

class TstPowerCutAnswers : public QObject {
    Q_OBJECT

private slots:
    void answeredChangesOutliveTheEnd_data();
    void answeredChangesOutliveTheEnd();
    void longCampaign();
};

void TstPowerCutAnswers::answeredChangesOutliveTheEnd_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("lives");
    // Each seed's lives go round the modes (tray, pair, tubes, reels, conversion) from a
    // mode of its own.
    const struct {
        const char *part;
        quint32 seed;
    } campaigns[] = {
        {"scopes", 1401},   {"scopes", 1402}, {"scopes", 1403}, {"switches", 2401}, {"switches", 2402},
        {"switches", 2403}, {"media", 3401},  {"media", 3402},  {"media", 3403},
    };
    for (const auto &c : campaigns)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(c.part)).arg(c.seed)))
            << QString::fromLatin1(c.part) << c.seed << 6;
}

void TstPowerCutAnswers::answeredChangesOutliveTheEnd()
{
    QFETCH(QString, part);
    QFETCH(quint32, seed);
    QFETCH(int, lives);
    const QStringList failed = runCampaign({seed, kindsOf(part).split(u','), lives});
    // Whole: a long message would be cut short.
    for (const QString &line : failed)
        std::printf("%s\n", qPrintable(line));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0)));
}

// By hand: TOVRA_ANSWER_SEEDS=n more campaigns of every part, from TOVRA_ANSWER_SEED when
// set, each of TOVRA_ANSWER_LIVES lives (8).
void TstPowerCutAnswers::longCampaign()
{
    const int seeds = qEnvironmentVariableIntValue("TOVRA_ANSWER_SEEDS");
    if (seeds <= 0)
        QSKIP("TOVRA_ANSWER_SEEDS not set");
    const int lives = qEnvironmentVariableIsSet("TOVRA_ANSWER_LIVES")
                          ? qEnvironmentVariableIntValue("TOVRA_ANSWER_LIVES")
                          : 8;
    quint32 seed = qEnvironmentVariableIsSet("TOVRA_ANSWER_SEED")
                       ? quint32(qEnvironmentVariableIntValue("TOVRA_ANSWER_SEED"))
                       : QRandomGenerator::global()->generate() % 1000000;
    QStringList failed;
    for (int n = 0; n < seeds && failed.isEmpty(); ++n, ++seed)
        for (const QString &part :
             {QStringLiteral("scopes"), QStringLiteral("switches"), QStringLiteral("media")}) {
            std::printf("campaign %u %s\n", seed, qPrintable(part));
            std::fflush(stdout);
            failed << runCampaign({seed, kindsOf(part).split(u','), lives});
        }
    for (const QString &line : failed)
        std::printf("%s\n", qPrintable(line));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0)));
}

int main(int argc, char *argv[])
{
    if (argc >= 11 && qstrcmp(argv[1], lifeArgument) == 0) {
        QGuiApplication app(argc, argv);
        QStringList plan;
        for (int i = 4; i < 11; ++i)
            plan << QString::fromLocal8Bit(argv[i]);
        return runLife(QString::fromLocal8Bit(argv[2]), Plan::of(plan), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TstPowerCutAnswers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_power_cut_answers.moc"
