// Random edits of the media a line controller reads with GET /property, posted back: tube
// counts and sizes, tray sizes and maps, the parts in pockets, held marks, fill counts and
// capacities, and bodies that are malformed or name pockets there are not. Each answer is
// either 400 with nothing applied or 200 with what it posted shown and every invariant a
// run keeps holding: no recorded part the machine held is left in no holder or put in
// two, every held pocket stays held, and an output's fill counts stay within their
// capacities and count the parts standing in its pockets (a part posted into one counts
// into it, as a place does, also while the output does not track its capacity, which the
// edits switch off and on; a tray always tracks it). Each life of the child machine ends in a kill or a SIGTERM,
// and the next start must find what the last answer left, the invariants holding again.
// The child is this executable with "--edits". TOVRA_EDITS_SEED replays a failed seed
// (the failure prints it); TOVRA_EDITS_SEEDS=n runs n more.

#include "MachineWorld.h"
#include "ProductionWorld.h"
#include "app/TerminationSignals.h"
#include "media/Cell.h"
#include "media/Reel.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// campaignOf passes this as the child's first argument and main looks for it there, before Qt Test
// gets to read the command line.
const char *childArgument = "--edits";
constexpr int editsPerLife = 30;
// The lives that are checked to their end. campaignOf starts one more child after them, only to
// see what it finds, so a seed posts at most 3 * 30 = 90 edits whose result is checked.
constexpr int lives = 3;
// These tags serve both to look up the machine's objects and as section names in the /property
// JSON, so the two must agree.
const QStringList outputs{QStringLiteral("TubeOut"), QStringLiteral("ReelOut")};
const QStringList trays{QStringLiteral("TrayM"), QStringLiteral("TrayA"), QStringLiteral("TrayNG")};
const QStringList pocketMedia{QStringLiteral("TubeIn"), QStringLiteral("TubeOut"), QStringLiteral("ReelIn1"),
                              QStringLiteral("ReelOut")};

void say(const QString &line)
{
    // Flushed line by line, because the child is often killed and buffered text would be lost with
    // it. The parent works from these lines alone.
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

Io *mediumTagged(const QString &tag)
{
    // Gives null for an unknown tag. The callers here pass fixed tags and use the result
    // unchecked.
    for (Io *io : ioList())
        if (io->ioTag() == tag)
            return io;
    return nullptr;
}

Cell *pocketTagged(const QString &tag)
{
    // Gives null when no medium has such a pocket now, for instance after a tray was made smaller.
    // broken() reports that as a fault of the held mark.
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
    return nullptr;
}

// What the invariants look at, read from the machine objects themselves.
struct State {
    // A list with two entries means the part stands in two holders at once; a part in no holder
    // has no entry.
    QMap<int, QStringList> places;               // recorded part -> every holder it stands in
    QStringList held;                            // held pockets, sorted
    // For TubeOut the position in the list is also the tube's index, which broken() relies on to
    // pair pockets with fills.
    QMap<QString, QList<int>> pockets;           // medium -> its pockets' parts in ioCells order
    QMap<QString, QList<QPair<int, int>>> fills; // output -> (count, cap) per tube or reel
    // One number holds both sides of a tray: 3 rows by 4 columns gives 3004.
    QMap<QString, int> shapes;                   // tube feeder -> cellNo; tray -> rows * 1000 + columns

    static State read()
    {
        State s;
        DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
        // Counts a holder only when its id belongs to a part the model still records, so free and
        // unavailable pockets do not appear in places.
        const auto put = [&](const Holder *holder, const QString &tag) {
            if (holder->isRegistered() && parcels.contains(holder->payloadId()))
                s.places[holder->payloadId()] << tag;
        };
        for (Io *io : ioList()) {
            QList<int> ids;
            for (const Cell *cell : io->ioCells()) {
                put(cell, cell->cellLongTag());
                ids << cell->payloadId();
            }
            s.pockets.insert(io->ioTag(), ids);
            if (auto *tube = qobject_cast<TubeFeeder *>(io))
                s.shapes.insert(io->ioTag(), tube->cellNo());
            if (auto *tray = qobject_cast<Tray *>(io))
                s.shapes.insert(io->ioTag(), tray->traySize().height() * 1000 + tray->traySize().width());
        }
        // Sockets and nozzles are read as well as media, since a part held there is not lost, and
        // an edit that also puts it into a pocket has doubled it.
        for (const Device *unit : std::as_const(deviceList))
            for (const Socket *socket : unit->socketList())
                put(socket, socket->cellLongTag());
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            put(nozzle, nozzle->nozzleTag());
        s.held = parcels.heldPockets();
        // Sorted because states are compared as text, where another order of the same pockets
        // would look like a change.
        s.held.sort();
        for (const Tube *tube : qobject_cast<TubeFeeder *>(mediumTagged(QStringLiteral("TubeOut")))->tubes())
            s.fills[QStringLiteral("TubeOut")] << qMakePair(tube->count(), tube->cap());
        const Reel *reel = qobject_cast<ReelOut *>(mediumTagged(QStringLiteral("ReelOut")))->reel();
        s.fills[QStringLiteral("ReelOut")] << qMakePair(reel->count(), reel->cap());
        return s;
    }

    QString text() const
    {
        // Equal states must give equal text, since campaignOf compares the "left" line of one life
        // with the "found" line of the next as strings. The compact form keeps it on one line, as
        // the parent reads line by line.
        QJsonObject json;
        QJsonObject where;
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            where.insert(QString::number(it.key()), QJsonArray::fromStringList(it.value()));
        json.insert(QStringLiteral("places"), where);
        json.insert(QStringLiteral("held"), QJsonArray::fromStringList(held));
        QJsonObject media;
        for (auto it = pockets.cbegin(); it != pockets.cend(); ++it) {
            QJsonArray ids;
            for (const int id : it.value())
                ids.append(id);
            media.insert(it.key(), ids);
        }
        json.insert(QStringLiteral("pockets"), media);
        QJsonObject counts;
        for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
            QJsonArray list;
            for (const auto &[count, cap] : it.value())
                list.append(QJsonArray{count, cap});
            counts.insert(it.key(), list);
        }
        json.insert(QStringLiteral("fills"), counts);
        QJsonObject shape;
        for (auto it = shapes.cbegin(); it != shapes.cend(); ++it)
            shape.insert(it.key(), it.value());
        json.insert(QStringLiteral("shapes"), shape);
        return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    }
};

// What a run keeps, on one state, and from before to after: what it breaks, empty when
// nothing. skipDelta: the outputs whose counts the body set itself.
QStringList broken(const State &before, const State &after, const QStringList &countsGiven = {})
{
    // The held and tracking checks also look at the live machine objects, so after has to be the
    // state just read. With the same state passed twice, as at a start, only the rules on a single
    // state can fail.
    QStringList found;
    for (auto it = after.places.cbegin(); it != after.places.cend(); ++it)
        if (it.value().size() > 1)
            found << QStringLiteral("part %1 in %2").arg(it.key()).arg(it.value().join(u','));
    for (auto it = before.places.cbegin(); it != before.places.cend(); ++it)
        if (!after.places.contains(it.key()))
            found << QStringLiteral("part %1 left %2 for no holder").arg(it.key()).arg(it.value().join(u','));
    // Marks may be added but not lost: an edit that drops one has to be refused, and a 200 that
    // lets it go is reported here.
    for (const QString &tag : before.held) {
        const Cell *cell = pocketTagged(tag);
        if (!after.held.contains(tag) || !cell || cell->payloadId() != Holder::Unavailable)
            found << QStringLiteral("held pocket %1 lost its mark").arg(tag);
    }
    // The reverse of the check above: a mark and the pocket's Unavailable id must go together,
    // also for marks just posted.
    for (const QString &tag : after.held) {
        const Cell *cell = pocketTagged(tag);
        if (!cell || cell->payloadId() != Holder::Unavailable)
            found << QStringLiteral("held pocket %1 not unavailable").arg(tag);
    }
    // An output counts every part standing in its pockets; never beyond its capacity.
    for (const QString &tag : outputs) {
        Io *io = mediumTagged(tag);
        const QList<QPair<int, int>> fills = after.fills.value(tag);
        const QList<int> ids = after.pockets.value(tag);
        // Built to line up with fills: one entry of 0 or 1 for each tube's pocket, but a single
        // sum over the pockets for the reel. Ids from 0 up count as parts.
        QList<int> loaded;
        if (tag == QLatin1String("TubeOut")) {
            for (const int id : ids)
                loaded << (id >= 0 ? 1 : 0);
        } else {
            loaded << int(std::count_if(ids.cbegin(), ids.cend(), [](int id) { return id >= 0; }));
        }
        // The same figures for the earlier state, needed for the comparison of changes below.
        const QList<int> wasIds = before.pockets.value(tag);
        QList<int> wasLoaded;
        if (tag == QLatin1String("TubeOut")) {
            for (const int id : wasIds)
                wasLoaded << (id >= 0 ? 1 : 0);
        } else {
            wasLoaded << int(std::count_if(wasIds.cbegin(), wasIds.cend(), [](int id) { return id >= 0; }));
        }
        for (qsizetype i = 0; i < fills.size(); ++i) {
            const auto [count, cap] = fills.at(i);
            // A capacity posted below the present count shows up here, unless the machine refuses
            // it or brings the count down with it.
            if (count < 0 || count > cap)
                found << QStringLiteral("%1 fill %2 holds %3 of %4").arg(tag).arg(i).arg(count).arg(cap);
            // The count may be higher than the parts standing in the pockets but not lower: 2 with
            // one part at the mouth is fine, 0 with one part there is not.
            if (io->useCap() && i < loaded.size() && count < loaded.at(i))
                found << QStringLiteral("%1 fill %2 counts %3 with %4 parts standing in it")
                             .arg(tag)
                             .arg(i)
                             .arg(count)
                             .arg(loaded.at(i));
            // A count must move by as much as the parts in its pockets do. If the part at a tube's
            // mouth is moved away, its parts go from 1 to 0, so a count of 1 must become 0. The
            // check is left out where the body set the counts, where the capacity changed, and
            // where an index has no partner in the earlier state.
            const QList<QPair<int, int>> was = before.fills.value(tag);
            // Posted parts count into an output whether it tracks its capacity or not, so
            // that tracking switched on again finds them counted.
            if (!countsGiven.contains(tag) && i < was.size() && i < wasLoaded.size() &&
                i < loaded.size() && was.at(i).second == cap &&
                count - was.at(i).first != loaded.at(i) - wasLoaded.at(i))
                found << QStringLiteral("%1 fill %2 went from %3 to %4 while its parts went from %5 to %6")
                             .arg(tag)
                             .arg(i)
                             .arg(was.at(i).first)
                             .arg(count)
                             .arg(wasLoaded.at(i))
                             .arg(loaded.at(i));
        }
    }
    // A tray always tracks its capacity, whatever was posted.
    for (const QString &tag : trays)
        if (!mediumTagged(tag)->useCap())
            found << QStringLiteral("%1 does not track its capacity").arg(tag);
    return found;
}

// The first life's machine: parts in trays, tube mouths and reel pockets, held pockets in
// each kind of medium, outputs part filled.
void setUp(MachineWorld &machine)
{
    auto *trayM = static_cast<Tray *>(mediumTagged(QStringLiteral("TrayM")));
    auto *trayA = static_cast<Tray *>(mediumTagged(QStringLiteral("TrayA")));
    auto *trayNG = static_cast<Tray *>(mediumTagged(QStringLiteral("TrayNG")));
    auto *tubeIn = qobject_cast<TubeIn *>(mediumTagged(QStringLiteral("TubeIn")));
    auto *tubeOut = qobject_cast<TubeOut *>(mediumTagged(QStringLiteral("TubeOut")));
    auto *reelOut = qobject_cast<ReelOut *>(mediumTagged(QStringLiteral("ReelOut")));
    trayM->setTraySize(QSize(4, 3));
    trayA->setTraySize(QSize(3, 2));
    trayNG->setTraySize(QSize(2, 2));
    // The pockets are emptied first, so that the trays hold just the parts placed below.
    for (Tray *tray : {trayM, trayA, trayNG})
        for (Cell *cell : tray->ioCells())
            cell->setPayloadId(Holder::Free);
    // On each tube medium and the reel, shape and capacity come before ioReset and parts and
    // counts after it, so that nothing the reset does touches them.
    tubeIn->setCellNo(3);
    tubeIn->setIoCap(5);
    tubeIn->ioReset();
    tubeOut->setCellNo(4);
    tubeOut->setIoCap(3);
    tubeOut->setUseCap(true);
    tubeOut->ioReset();
    reelOut->setCellNo(ReelOut::pocketCount);
    reelOut->setIoCap(6);
    reelOut->setUseCap(true);
    reelOut->ioReset();
    // Ten records but only eight placed: five in TrayM and one each in TrayA, TubeOut and ReelOut.
    // The last two stand in no holder, and broken() does not miss them, yet an edit can pick them
    // and put them into a pocket.
    QList<int> parts;
    for (int i = 0; i < 10; ++i)
        parts << newRecord();
    for (int i = 0; i < 5; ++i)
        trayM->ioCells().at(i)->setPayloadId(parts.at(i));
    trayA->ioCells().at(2)->setPayloadId(parts.at(5));
    // Placed parts are counted with their place.
    tubeOut->cell(1)->setPayloadId(parts.at(6));
    // Kept within the capacity of 3 set above. Tube 1 counts the part standing at its mouth, while
    // tube 0 counts two with none there, so counts and standing parts differ from the outset.
    const QList<int> counts{2, 1, 1, 0};
    for (int i = 0; i < 4; ++i)
        tubeOut->tube(i)->setCount(counts.at(i));
    reelOut->ioCells().at(0)->setPayloadId(parts.at(7));
    // One of the two counted is the part just put into the first pocket.
    reelOut->reel()->setCount(2);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    QStringList held;
    // Each pocket gets both the Unavailable id and a mark, since broken() reports either one
    // without the other.
    for (Cell *cell : {tubeOut->cell(2), reelOut->ioCells().at(3), trayNG->ioCells().at(3)}) {
        cell->setPayloadId(Holder::Unavailable);
        held << cell->cellLongTag();
    }
    parcels.setHeldPockets(held);
    machine.initializer->storeUi();
}

// Makes the bodies to post. Its only state is the random generator, so a seed replays the same
// edits as long as the snapshots are the same too. Any draw added, removed or moved in here shifts
// the ones after it and gives old seeds a different meaning.
class Editor {
public:
    explicit Editor(quint32 seed) : random(seed) {}

    // One random change of the media section(s) of snapshot; the body to post.
    QJsonObject edit(const QJsonObject &snapshot)
    {
        QJsonObject body;
        // One to three changes, gathered in one body. A later change builds on an earlier one,
        // because sectionOf looks into the body first.
        const int changes = 1 + int(random.bounded(3));
        for (int n = 0; n < changes; ++n)
            change(snapshot, body);
        // Now and then the whole snapshot with the change in it.
        if (random.bounded(4) == 0) {
            // Sections of the body replace those of the snapshot as a whole. After a change of
            // held marks, for example, the posted dataParcelsModel has heldPockets but no parcels.
            QJsonObject whole = snapshot;
            for (auto it = body.begin(); it != body.end(); ++it)
                whole.insert(it.key(), it.value());
            whole.remove(QStringLiteral("~"));
            return whole;
        }
        return body;
    }

private:
    static QJsonObject sectionOf(const QJsonObject &snapshot, const QJsonObject &body, const QString &tag)
    {
        // A section already in the body wins even when an earlier change cut it down to one key.
        // Later changes then find no lists or pockets in it and must cope with that.
        return body.contains(tag) ? body.value(tag).toObject() : snapshot.value(tag).toObject();
    }

    QList<int> recorded(const QJsonObject &snapshot) const
    {
        // Takes the ids from the records rather than from the pockets, so parts that stand in no
        // holder are among them.
        QList<int> ids;
        for (const QJsonValue parcel : snapshot.value(QStringLiteral("dataParcelsModel"))
                                           .toObject()
                                           .value(QStringLiteral("parcels"))
                                           .toArray())
            ids << parcel.toObject().value(QStringLiteral("parcel_id")).toInt();
        return ids;
    }

    int anyPart(const QJsonObject &snapshot)
    {
        const QList<int> ids = recorded(snapshot);
        // Two draws in six give a recorded part, which will often stand somewhere else already.
        // The others give Free, Unavailable, and the numbers 0 and 99999 whether recorded or not,
        // so that many bodies ask for something the machine may have to refuse.
        switch (random.bounded(6)) {
        case 0:
            return Holder::Free;
        case 1:
            return Holder::Unavailable;
        case 2:
            return 0;
        case 3:
            return 99999;
        default:
            return ids.isEmpty() ? 0 : ids.at(int(random.bounded(qsizetype(ids.size()))));
        }
    }

    // The pocket keys of a tube's or reel's section.
    static QStringList pocketKeys(const QJsonObject &section)
    {
        QStringList keys;
        // The prefix is matched with its capital, so "cellNo" and "cells" stay out. The object
        // test drops a pocket key that case 9 of change() has given a bare number.
        for (auto it = section.begin(); it != section.end(); ++it)
            if (it.key().startsWith(QStringLiteral("Cell")) && it.value().isObject())
                keys << it.key();
        return keys;
    }

    template <typename T> T pick(const QList<T> &list)
    {
        // The list must not be empty. The callers pass a fixed list or check first.
        return list.at(int(random.bounded(qsizetype(list.size()))));
    }

    void setPocket(const QJsonObject &snapshot, QJsonObject &body, const QString &tag, const QString &key,
                   int part)
    {
        // Qt's JSON objects are values, so the changed entry has to be put back into the section
        // and the section into the body. The entry's other members are kept as they were.
        QJsonObject section = sectionOf(snapshot, body, tag);
        QJsonObject entry = section.value(key).toObject();
        entry.insert(QStringLiteral("payloadId"), part);
        section.insert(key, entry);
        body.insert(tag, section);
    }

    void setCell(const QJsonObject &snapshot, QJsonObject &body, const QString &tag, int i, int part)
    {
        QJsonObject section = sectionOf(snapshot, body, tag);
        QJsonArray cells = section.value(QStringLiteral("cells")).toArray();
        // An index beyond the map leaves the body as it is, so no map is lengthened by accident.
        if (i >= cells.size())
            return;
        cells[i] = part;
        section.insert(QStringLiteral("cells"), cells);
        body.insert(tag, section);
    }

    void change(const QJsonObject &snapshot, QJsonObject &body)
    {
        // Twelve equal draws for eleven kinds of change: moving a part has two of them, because it
        // is the edit most likely to be valid and to shift parts between media.
        switch (random.bounded(12)) {
        case 0: { // the number of tubes in use
            const QString tag = pick(QStringList{QStringLiteral("TubeIn"), QStringLiteral("TubeOut")});
            QJsonObject section = sectionOf(snapshot, body, tag);
            section.insert(QStringLiteral("cellNo"), 1 + int(random.bounded(8)));
            body.insert(tag, section);
            break;
        }
        case 1: { // a tray's size, with no map, the map kept where it fits, or a new one
            const QString tag = pick(trays);
            QJsonObject section = sectionOf(snapshot, body, tag);
            // Read before the new size goes in, because the old column count is needed to find a
            // pocket in the old map.
            const QJsonArray size = section.value(QStringLiteral("RowsAndColumns")).toArray();
            const int rows = 1 + int(random.bounded(4));
            const int columns = 1 + int(random.bounded(4));
            section.insert(QStringLiteral("RowsAndColumns"), QJsonArray{rows, columns});
            const QJsonArray old = section.value(QStringLiteral("cells")).toArray();
            QJsonArray cells;
            // 0 sends no map, 1 keeps the old one where it fits, 2 fills a new one at random. Way
            // 0 builds a map too before dropping it, and those random draws are part of what a
            // seed replays.
            const int way = int(random.bounded(3));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    // Maps run row by row, so the same pocket has another index once the width
                    // changes. Going from 4 columns to 3, the pocket in row 1, column 2 moves from
                    // index 1 * 4 + 2 = 6 to 1 * 3 + 2 = 5. If an earlier change in this body
                    // removed the map, the reads past its end give 0.
                    const int oldColumns = size.at(1).toInt();
                    const bool inOld = r < size.at(0).toInt() && c < oldColumns;
                    cells.append(way == 1 ? (inOld ? old.at(r * oldColumns + c).toInt() : Holder::Free)
                                          : anyPart(snapshot));
                }
            if (way == 0)
                section.remove(QStringLiteral("cells"));
            else
                section.insert(QStringLiteral("cells"), cells);
            body.insert(tag, section);
            break;
        }
        case 2: { // a pocket's part
            const QString tag = pick(pocketMedia);
            const QStringList keys = pocketKeys(sectionOf(snapshot, body, tag));
            if (!keys.isEmpty())
                setPocket(snapshot, body, tag, pick(keys), anyPart(snapshot));
            break;
        }
        case 3:
        case 4: { // a part moved from where it stands into a pocket that is free
            // A tray pocket is named by its index with an empty key, and a tube or reel pocket by
            // its key with index -1. The put lambda below tells them apart by the index.
            struct Place {
                QString tag;
                QString key;
                int index;
                int part;
            };
            QList<Place> parts;
            QList<Place> free;
            for (const QString &tag : pocketMedia) {
                const QJsonObject section = sectionOf(snapshot, body, tag);
                for (const QString &key : pocketKeys(section)) {
                    // Here whatever is not above 0 goes into the free list, without the test for
                    // Holder::Free that the tray maps get below. A move can therefore also aim at
                    // a pocket that is not really free.
                    const int part = section.value(key).toObject().value(QStringLiteral("payloadId")).toInt();
                    (part > 0 ? parts : free) << Place{tag, key, -1, part};
                }
            }
            for (const QString &tag : trays) {
                const QJsonArray cells =
                    sectionOf(snapshot, body, tag).value(QStringLiteral("cells")).toArray();
                for (int i = 0; i < cells.size(); ++i)
                    if (cells.at(i).toInt() > 0 || cells.at(i).toInt() == Holder::Free)
                        (cells.at(i).toInt() > 0 ? parts : free) << Place{tag, {}, i, cells.at(i).toInt()};
            }
            if (parts.isEmpty() || free.isEmpty())
                break;
            const Place from = pick(parts);
            const Place to = pick(free);
            const auto put = [&](const Place &place, int part) {
                if (place.index >= 0)
                    setCell(snapshot, body, place.tag, place.index, part);
                else
                    setPocket(snapshot, body, place.tag, place.key, part);
            };
            // Both ends of the move go into the same body, so it never asks for the part in two
            // places. The two pockets differ, since none is in both lists.
            put(from, Holder::Free);
            put(to, from.part);
            break;
        }
        case 5: { // a pocket of a tray's map
            const QString tag = pick(trays);
            const QJsonArray cells = sectionOf(snapshot, body, tag).value(QStringLiteral("cells")).toArray();
            if (!cells.isEmpty())
                setCell(snapshot, body, tag, int(random.bounded(qsizetype(cells.size()))), anyPart(snapshot));
            break;
        }
        case 6: { // held marks: one more, or one less
            QJsonObject section = sectionOf(snapshot, body, QStringLiteral("dataParcelsModel"));
            QJsonArray held = section.value(QStringLiteral("heldPockets")).toArray();
            // With no mark left to take away, the draw falls through to adding one.
            if (random.bounded(2) == 0 && !held.isEmpty()) {
                held.removeAt(int(random.bounded(qsizetype(held.size()))));
            } else {
                // The pocket is drawn without regard to what it holds or whether it is marked
                // already. It may contain a part, be missing from a small tray, or come up twice
                // in the list.
                const QString tag = pick(pocketMedia + trays);
                const QJsonObject medium = sectionOf(snapshot, body, tag);
                const QStringList keys = trays.contains(tag)
                                             ? QStringList{QStringLiteral("0:0"), QStringLiteral("1:1")}
                                             : pocketKeys(medium);
                if (!keys.isEmpty())
                    held.append(QStringLiteral("%1::%2").arg(tag, pick(keys)));
            }
            // Only the marks are posted, not the records read along with them.
            body.insert(QStringLiteral("dataParcelsModel"),
                        QJsonObject{{QStringLiteral("heldPockets"), held}});
            break;
        }
        case 7: { // a tube's or the reel's count, or its capacity
            const QString tag = pick(outputs);
            QJsonObject section = sectionOf(snapshot, body, tag);
            const QString key =
                tag == QLatin1String("TubeOut") ? QStringLiteral("tubes") : QStringLiteral("reels");
            QJsonArray list = section.value(key).toArray();
            // Happens when an earlier change in this body replaced the section with one that has
            // no such list.
            if (list.isEmpty())
                break;
            const int i = int(random.bounded(qsizetype(list.size())));
            QJsonObject entry = list.at(i).toObject();
            const int cap = entry.value(QStringLiteral("cap")).toInt();
            // The count reaches one past the capacity: with a cap of 3 it is 0 to 4, and 4 is too
            // many. The cap is drawn from 0 to 7 and may fall below the present count.
            if (random.bounded(2) == 0)
                entry.insert(QStringLiteral("count"), int(random.bounded(cap + 2)));
            else
                entry.insert(QStringLiteral("cap"), int(random.bounded(8)));
            list[i] = entry;
            section.insert(key, list);
            body.insert(tag, section);
            break;
        }
        case 8: { // a medium's capacity
            const QString tag = pick(
                QStringList{QStringLiteral("TubeIn"), QStringLiteral("TubeOut"), QStringLiteral("ReelOut")});
            QJsonObject section = sectionOf(snapshot, body, tag);
            section.insert(QStringLiteral("ioCap"), int(random.bounded(8)));
            body.insert(tag, section);
            break;
        }
        case 9: { // what names no pocket, or is no pocket's entry
            // Each of these replaces the whole section in the body, so an earlier change to the
            // same output is dropped. They are an entry for Cell9, a pocket given as a bare number
            // instead of an object, and a reel with a different number of pockets than setUp gave
            // it.
            switch (random.bounded(3)) {
            case 0:
                body.insert(
                    QStringLiteral("TubeOut"),
                    QJsonObject{{QStringLiteral("Cell9"), QJsonObject{{QStringLiteral("payloadId"), -2}}}});
                break;
            case 1:
                body.insert(QStringLiteral("ReelOut"),
                            QJsonObject{{QStringLiteral("Cell1"), anyPart(snapshot)}});
                break;
            default:
                body.insert(QStringLiteral("ReelOut"), QJsonObject{{QStringLiteral("cellNo"), 1}});
                break;
            }
            break;
        }
        case 10: { // the tracking of an output's or a tray's capacity switched
            const QString tag = pick(outputs + trays);
            QJsonObject section = sectionOf(snapshot, body, tag);
            // A section without the key counts as tracking, so the switch turns it off.
            section.insert(QStringLiteral("useCap"), !section.value(QStringLiteral("useCap")).toBool(true));
            body.insert(tag, section);
            break;
        }
        default: // the snapshot as it was read
            break;
        }
    }

    QRandomGenerator random;
};

// The values body set that GET must show after a 200: every pocket's part, tray map,
// size, number of tubes and count it gave; empty when all are shown.
QStringList notShown(const QJsonObject &body, const QJsonObject &shown, const QJsonObject &was)
{
    // Returns the paths of what was posted but is not shown. Members such as ioCap and useCap are
    // not compared here.
    QStringList missing;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString &tag = it.key();
        if (!pocketMedia.contains(tag) && !trays.contains(tag))
            continue;
        const QJsonObject posted = it.value().toObject();
        const QJsonObject now = shown.value(tag).toObject();
        const QJsonObject before = was.value(tag).toObject();
        for (auto entry = posted.begin(); entry != posted.end(); ++entry) {
            const QString path = tag + u'.' + entry.key();
            // A mouth taken out of use may be named as it was; it is shown no more.
            if (!now.contains(entry.key()) && before.value(entry.key()) == entry.value())
                continue;
            // Only the part is compared, as the other members of a pocket's entry came along from
            // the snapshot.
            if (entry.value().isObject() && entry.value().toObject().contains(QStringLiteral("payloadId"))) {
                if (now.value(entry.key()).toObject().value(QStringLiteral("payloadId")) !=
                    entry.value().toObject().value(QStringLiteral("payloadId")))
                    missing << path;
            } else if (entry.key() == QLatin1String("cellNo") ||
                       entry.key() == QLatin1String("RowsAndColumns") ||
                       entry.key() == QLatin1String("cells")) {
                if (now.value(entry.key()) != entry.value())
                    missing << path;
            } else if (entry.key() == QLatin1String("tubes") || entry.key() == QLatin1String("reels")) {
                // An entry equal to what was read before is skipped. Say the body repeats a tube's
                // count of 1 and also puts a part into that tube: the machine then rightly shows
                // 2, which must not be reported. In an entry that differs, both count and cap must
                // be shown as posted.
                const QJsonArray list = entry.value().toArray();
                const QJsonArray nowList = now.value(entry.key()).toArray();
                const QJsonArray beforeList = before.value(entry.key()).toArray();
                // A count read back as it was is no count given: a part posted with it
                // counts into its output.
                for (qsizetype i = 0; i < list.size(); ++i)
                    for (const char *key : {"count", "cap"})
                        if (i < beforeList.size() && list.at(i) == beforeList.at(i))
                            continue;
                        else if (list.at(i).toObject().value(QLatin1String(key)) !=
                                 nowList.at(i).toObject().value(QLatin1String(key)))
                            missing << QStringLiteral("%1.%2.%3").arg(path).arg(i).arg(QLatin1String(key));
            }
        }
    }
    const QJsonValue held =
        body.value(QStringLiteral("dataParcelsModel")).toObject().value(QStringLiteral("heldPockets"));
    if (held.isArray()) {
        QStringList posted = held.toVariant().toStringList();
        QStringList now = shown.value(QStringLiteral("dataParcelsModel"))
                              .toObject()
                              .value(QStringLiteral("heldPockets"))
                              .toVariant()
                              .toStringList();
        // The body may name a pocket twice and in any order, so its list is sorted and cleared of
        // duplicates. The shown list is only sorted, so that a pocket shown twice is reported.
        posted.sort();
        posted.removeDuplicates();
        now.sort();
        if (posted != now)
            missing << QStringLiteral("dataParcelsModel.heldPockets [%1] shown as [%2]")
                           .arg(posted.join(u','), now.join(u','));
    }
    return missing;
}

// The members of the sections that differ, as "section.key".
QString differences(const QJsonObject &before, const QJsonObject &after)
{
    // Names the members of after that are new or have another value. Each value is wrapped in an
    // array because QJsonDocument takes only arrays and objects, so a 3 is printed as [3].
    QStringList keys;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (it.key() == QLatin1String("~") || before.value(it.key()) == it.value())
            continue;
        const QJsonObject was = before.value(it.key()).toObject();
        const QJsonObject now = it.value().toObject();
        for (auto member = now.begin(); member != now.end(); ++member)
            if (was.value(member.key()) != member.value())
                keys << QStringLiteral("%1.%2 %3 -> %4")
                            .arg(it.key(), member.key(),
                                 QString::fromUtf8(QJsonDocument(QJsonArray{was.value(member.key())})
                                                       .toJson(QJsonDocument::Compact)),
                                 QString::fromUtf8(QJsonDocument(QJsonArray{member.value()})
                                                       .toJson(QJsonDocument::Compact)));
    }
    return keys.join(QStringLiteral("; "));
}

QJsonObject withoutTime(QJsonObject snapshot)
{
    // Works on its own copy, so the caller's snapshot keeps the member. Without this, two
    // snapshots of an unchanged machine could differ.
    snapshot.remove(QStringLiteral("~"));
    return snapshot;
}

QString compact(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// One life: comes up on the folder and says what it found, then posts its edits and says
// what it left, and waits for the parent to end it.
int runEditsChild(const QString &folder, quint32 seed, bool first)
{
    // The lives of a seed share this folder, and it is how one life hands its state to the next.
    MachineWorld machine(folder);
    machine.initializer->openUi();
    // The port stays 0 until the server listens, and the edits below go through it.
    for (QDeadlineTimer up(30000); machine.graph->daemon()->serverPort() == 0 && !up.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // SIGTERM as the program takes it: the close stores the snapshot.
    TerminationSignals term;
    QObject::connect(&term, &TerminationSignals::received, &term, [&machine] {
        // The close must finish before the process ends. _Exit skips destructors and exit handlers
        // and need not flush stdout, which say() has already done for the last line.
        machine.initializer->uninitUi();
        say(QStringLiteral("closed"));
        std::_Exit(0);
    });
    // Only in the first life. Later ones must come up with what the folder holds, or the
    // comparison with the life before would show nothing.
    if (first)
        setUp(machine);
    State state = State::read();
    // Said before the first edit, as the parent compares it with the last "left" line.
    say(QStringLiteral("found %1").arg(state.text()));
    if (const QStringList found = broken(state, state); !found.isEmpty())
        say(QStringLiteral("violation at start: %1").arg(found.join(QStringLiteral("; "))));
    Editor editor(seed);
    int applied = 0;
    int refused = 0;
    for (int n = 0; n < editsPerLife; ++n) {
        // The body and the checks on the answer use the snapshots from GET, while the invariants
        // use State, read from the objects. A reply that merely looks right is therefore not
        // enough.
        const QJsonObject before = machine.getJson(QStringLiteral("/property"));
        const QJsonObject body = editor.edit(before);
        QByteArray answer;
        const int status = machine.post(QStringLiteral("/property"), QJsonDocument(body).toJson(), &answer);
        const QJsonObject after = machine.getJson(QStringLiteral("/property"));
        const State now = State::read();
        QStringList found;
        if (status == 400) {
            ++refused;
            say(QStringLiteral("refusal %1")
                    .arg(QJsonDocument::fromJson(answer).object().value(QStringLiteral("error")).toString()));
            // A refusal must be complete: if just one of several changes in the body had been
            // applied, the two snapshots would differ.
            if (withoutTime(after) != withoutTime(before))
                found << QStringLiteral("refused, yet applied: %1").arg(differences(before, after));
            // The test is only that the error text has an opening bracket in it.
            if (!QJsonDocument::fromJson(answer)
                     .object()
                     .value(QStringLiteral("error"))
                     .toString()
                     .contains(u'('))
                found << QStringLiteral("refused without naming a key: %1").arg(QString::fromUtf8(answer));
        } else if (status == 200) {
            ++applied;
            // The outputs whose counts or capacity the body changed itself.
            QStringList countsGiven;
            for (const QString &tag : outputs) {
                const QJsonObject posted = body.value(tag).toObject();
                const QJsonObject was = before.value(tag).toObject();
                // Only a value that differs from the one read counts as given. A body that repeats
                // the whole snapshot therefore still gets the strict check of counts against
                // parts. A new ioCap is included because it may change capacities and counts.
                for (const char *key : {"tubes", "reels", "ioCap"})
                    if (posted.contains(QLatin1String(key)) &&
                        posted.value(QLatin1String(key)) != was.value(QLatin1String(key)))
                        countsGiven << tag;
            }
            found << broken(state, now, countsGiven);
            for (const QString &path : notShown(body, after, before))
                found << QStringLiteral("%1 answered 200, not applied").arg(path);
        } else {
            found << QStringLiteral("answered %1").arg(status);
        }
        if (!found.isEmpty()) {
            // A 200 answers the whole snapshot: the body and what broke say enough.
            say(QStringLiteral("violation edit %1 (%2): %3\n  body %4\n  answer %5")
                    .arg(n)
                    .arg(status)
                    .arg(found.join(QStringLiteral("; ")), compact(body).left(3000),
                         status == 200 ? QStringLiteral("the snapshot") : QString::fromUtf8(answer)));
            // One violation ends the edits, since later ones would start from a broken state. The
            // lines below are still said, so the parent can end the child as usual.
            break;
        }
        state = now;
    }
    say(QStringLiteral("applied %1 refused %2").arg(applied).arg(refused));
    // Must come before "idle": on that word the parent may kill the child at once, and the next
    // start is measured against this line.
    say(QStringLiteral("left %1").arg(State::read().text()));
    say(QStringLiteral("idle"));
    // Never returns. It keeps handling events so that a SIGTERM can still be taken and the machine
    // closed.
    for (;;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A seed's lives, each ended by a kill or a SIGTERM; empty when every answer and every
// start kept what must hold, else what broke, the seed first.
QString campaignOf(quint32 seed)
{
    QTemporaryDir dir;
    // Separate from the child's generator. For each life it draws the child's seed, then the way
    // to end it, then the delay, and this order is part of what a seed means.
    QRandomGenerator random(seed);
    QString left;
    QStringList history;
    // Runs once more than lives, with life 3 only there to show what life 2 left behind.
    for (int life = 0; life <= lives; ++life) {
        const bool last = life == lives;
        QProcess child;
        startQuietChild(child, {QLatin1String(childArgument), dir.path(), QString::number(random.generate()),
                                life == 0 ? QStringLiteral("first") : QStringLiteral("again")});
        const bool term = random.bounded(2) == 0;
        // Up to 299 ms after the last edit, so that the end falls at varying moments and state
        // stored late would be caught missing.
        const int after = int(random.bounded(300));
        QByteArray pending;
        QStringList lines;
        // Five minutes for a whole life, after which the child is killed and the life counts as a
        // violation.
        QDeadlineTimer limit(300000);
        bool ended = false;
        while (child.state() != QProcess::NotRunning && !limit.hasExpired()) {
            child.waitForReadyRead(20);
            lines << newLines(child, pending);
            // The lines pile up, so "idle" is found again on each pass; ended makes sure the
            // signal is sent once.
            if (!ended && lines.contains(QStringLiteral("idle"))) {
                QTest::qWait(after);
                if (term)
                    child.terminate();
                else
                    child.kill();
                ended = true;
            }
            // The last life only says what the start found.
            if (last && !ended && !lines.filter(QRegularExpression(QStringLiteral("^found "))).isEmpty()) {
                child.kill();
                ended = true;
            }
        }
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            lines << QStringLiteral("violation life did not end");
        }
        child.waitForFinished(30000);
        // Fetches what the child wrote just before it ended.
        lines << newLines(child, pending);
        history << QStringLiteral("-- life %1 (%2 %3 ms after idle)")
                       .arg(life)
                       .arg(term ? QStringLiteral("SIGTERM") : QStringLiteral("kill"))
                       .arg(after)
                << lines;
        // Cuts off the six characters of "found ". With no such line value(0) gives an empty
        // string, which the next check reports.
        const QString found = lines.filter(QRegularExpression(QStringLiteral("^found "))).value(0).mid(6);
        if (found.isEmpty())
            history << QStringLiteral("violation the start said nothing");
        else if (!left.isEmpty() && found != left)
            history
                << QStringLiteral("violation the start found %1, the life before left %2").arg(found, left);
        left = lines.filter(QRegularExpression(QStringLiteral("^left "))).value(0).mid(5);
        if (qEnvironmentVariableIsSet("TOVRA_EDITS_VERBOSE")) {
            for (const QString &line :
                 lines.filter(QRegularExpression(QStringLiteral("^(refusal|applied) "))))
                say(line);
            say(QStringLiteral("ended by %1").arg(term ? QStringLiteral("SIGTERM") : QStringLiteral("kill")));
        }
        // Looks for lines that begin with "violation ", whether the child said them or they were
        // added here, so that prefix must be kept. The first life with one ends the seed, and the
        // text returned has the output of the lives up to it.
        if (!history.filter(QRegularExpression(QStringLiteral("^violation "))).isEmpty())
            return QStringLiteral("seed %1: replay with TOVRA_EDITS_SEED=%1\n%2")
                .arg(seed)
                .arg(history.join(u'\n'));
    }
    return {};
}

} // namespace

class TstMediaEdits : public QObject {
    Q_OBJECT

private slots:
    void editsKeepWhatARunKeeps_data();
    void editsKeepWhatARunKeeps();
};

void TstMediaEdits::editsKeepWhatARunKeeps_data()
{
    QTest::addColumn<quint32>("seed");
    if (const QByteArray replay = qgetenv("TOVRA_EDITS_SEED"); !replay.isEmpty()) {
        // An unset or unreadable number reads as 0 and becomes 1. With seed 7 and a count of 3 the
        // rows are 7, 8 and 9. The count has no effect unless a seed is given as well.
        const int more = std::max(1, qEnvironmentVariableIntValue("TOVRA_EDITS_SEEDS"));
        for (int i = 0; i < more; ++i)
            QTest::addRow("seed %u", replay.toUInt() + quint32(i)) << replay.toUInt() + quint32(i);
        return;
    }
    QTest::newRow("seed 5101") << quint32(5101);
    QTest::newRow("seed 5102") << quint32(5102);
}

void TstMediaEdits::editsKeepWhatARunKeeps()
{
    QFETCH(quint32, seed);
    // Printed before the work begins, so the seed is known even if the test process itself is cut
    // off.
    say(QStringLiteral("seed %1 (replay with TOVRA_EDITS_SEED=%1)").arg(seed));
    const QString found = campaignOf(seed);
    if (!found.isEmpty())
        say(found);
    // The message is cut to 4000 characters; the full text has been printed just above.
    QVERIFY2(found.isEmpty(), qPrintable(found.left(4000)));
}

int main(int argc, char *argv[])
{
    // The five arguments are the program, "--edits", the folder, the seed, and "first" or "again".
    // This check comes before any application object is made, so each process creates just one,
    // and the child never enters the test runner.
    if (argc >= 5 && qstrcmp(argv[1], childArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runEditsChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toUInt(),
                             qstrcmp(argv[4], "first") == 0);
    }
    QGuiApplication app(argc, argv);
    TstMediaEdits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_edits.moc"
