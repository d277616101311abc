#include "RunStart.h"

#include "AutoProg.h"
#include "RunRecords.h"

#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "media/Io.h"
#include "media/MediaRoles.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"
#include "media/TubeFeeder.h"

#include <QCoreApplication>

#include <algorithm>

// The texts production asked alone before keep its translation context.
namespace {

using RunStart::Mode;

// Which rules a mode takes (the table in the header).
struct Takes {
    bool roles = false;
    bool homed = false;
    bool partsLeft = false;
    bool anyPart = false;
    bool noUnitJob = false;
    bool noProductionInHand = false;
    bool output = false;
    bool passInTravel = false;
    bool frozenTubes = false;
};

Takes takesOf(Mode mode)
{
    Takes takes;
    switch (mode) {
    case Mode::Production:
        takes.roles = takes.homed = takes.partsLeft = takes.passInTravel = takes.frozenTubes = true;
        break;
    case Mode::Clearing:
        takes.roles = takes.homed = true;
        break;
    case Mode::Conversion:
        takes.roles = takes.homed = takes.partsLeft = takes.noProductionInHand = takes.output =
            takes.frozenTubes = true;
        break;
    case Mode::Reload:
        takes.partsLeft = takes.anyPart = takes.noUnitJob = true;
        break;
    case Mode::SelfCheck:
    case Mode::SelfTest:
        takes.homed = takes.partsLeft = true;
        break;
    }
    return takes;
}

// The gantry refuses every move until it is homed, but a run would switch the units'
// socket clamps before its first move: nothing is started at all.
QString notHomed()
{
    const Adlink *adlink = objectRegistry.adlink;
    if (!adlink || adlink->probed())
        return {};
    return QCoreApplication::translate("RunStart", "The machine is not homed: nothing is started until its "
                                                   "homing has ended (the homing window's Probe).");
}

// The parts an interrupted run left in sockets or on nozzles, whose results are unknown.
QList<int> leftBehindIds()
{
    // Without records the run itself fails, with its own error.
    try {
        return RunRecords::get().leftBehind();
    } catch (const Ex &) {
    }
    return {};
}

// What an interrupted run left, every kind of it named: its parts (of unknown result), the
// parts without a record (a conversion's) and the places a move may have left a part in
// without its record.
QStringList partsLeft()
{
    QStringList said;
    if (const QList<int> left = leftBehindIds(); !left.isEmpty()) {
        QStringList ids;
        for (const int id : left)
            ids << QString::number(id);
        said << QCoreApplication::translate("AutoProg", "Parts %1 were left in sockets or on nozzles by an "
                                                        "interrupted run: run a clearing or reset first.")
                    .arg(ids.join(QStringLiteral(", ")));
    }
    // A part without a record (a conversion's, on a nozzle or in a socket) keeps its place
    // from production for good, and on a nozzle it may lie in the pocket its place was cut
    // short into: a clearing puts it into the reject tray.
    if (const QStringList places = RunStart::unrecordedPlaces(); !places.isEmpty())
        said << QCoreApplication::translate(
                    "AutoProg",
                    "Parts without a record (a conversion's) are left in %1: run a clearing, which puts "
                    "them into the reject tray, or a reset first.")
                    .arg(places.join(QStringLiteral(", ")));
    // A nozzle or socket a move may have reached without its record (the program stopped,
    // or the database refused the part's row) may hold the part: nothing is picked onto or
    // placed into it until it has been checked.
    if (const QStringList unchecked = RunStart::uncheckedPlaces(); !unchecked.isEmpty())
        said << QCoreApplication::translate(
                    "AutoProg",
                    "%1 may hold a part that a move left there without its record: check, then run a "
                    "clearing or reset first.")
                    .arg(unchecked.join(QStringLiteral(", ")));
    return said;
}

// Every other part a nozzle or a socket holds (production's own, which a stop left there):
// the reload rebuilds the settings they are recorded against.
QString anyPart()
{
    const QList<int> left = leftBehindIds();
    QStringList names;
    const auto note = [&](const Holder *holder, const QString &name) {
        if (holder->isRegistered() && !left.contains(holder->payloadId()))
            names << name;
    };
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        note(nozzle, nozzle->nozzleName());
    for (const Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->socketList())
            note(socket, socket->cellLongName());
    if (names.isEmpty())
        return {};
    return QCoreApplication::translate("AutoReload",
                                       "Project reload refused: parts are held in the machine (%1). Clear "
                                       "them first.")
        .arg(names.join(QStringLiteral(", ")));
}

// The label's file rebuilds what a unit's job writes its results into.
QString unitJobRunning()
{
    if (unitJobsRunning.load() <= 0)
        return {};
    return QCoreApplication::translate("AutoReload",
                                       "Project reload refused: a programmer unit's job still runs.");
}

// The nozzles carrying recorded parts that no output counts yet: parts production took
// from its input or out of a socket, a stop or a halt left on them. Production goes on
// with them; a conversion would put them into its output counted by no scope.
QString productionInHand()
{
    const ParcelLookup *records = objectRegistry.parcelLookup;
    const QList<int> left = leftBehindIds();
    QStringList carried;
    for (const Nozzle *nozzle : std::as_const(nozzleList)) {
        const int id = nozzle->payloadId();
        // Those an interrupted run left are named with the rest of what it left.
        if (id <= 0 || left.contains(id))
            continue;
        const Parcel *parcel = nullptr;
        try {
            parcel = records ? records->parcel(id) : nullptr;
        } catch (const Ex &) {
        }
        // A part whose record cannot be read is taken as production's: nothing is built on it.
        if (!parcel || parcel->idOut() < 0)
            carried
                << QCoreApplication::translate("RunStart", "part %1 on %2").arg(id).arg(nozzle->nozzleName());
    }
    if (carried.isEmpty())
        return {};
    return QCoreApplication::translate("RunStart", "The nozzles carry parts of production (%1): a conversion "
                                                   "would put them into its output counted by no one. Run a "
                                                   "clearing or production first.")
        .arg(carried.join(QStringLiteral(", ")));
}

// A conversion picks as many parts as its quantity still needs, whatever its output: with
// none it would carry them until its stall end, and production after it be refused until a
// clearing put good parts into the reject tray.
QString noOutput()
{
    if (!ioOutputList().isEmpty())
        return {};
    return QCoreApplication::translate("RunStart",
                                       "No output(s): a conversion puts its parts into the output "
                                       "medium, and none is set. Set one (I/O configuration, or "
                                       "POST /io) first.");
}

// Found before anything is picked, not with parts on the nozzles at the pass.
QString passOutsideTravel()
{
    const Option *option = objectRegistry.option;
    return option && option->autoCvForInpick() ? AutoProg::passOutsideTravel() : QString();
}

// A tube feeder that does not track its capacity keeps its counts: one they leave no part
// or no room would hold the run, exchanged never, until its stall end.
QString frozenTubes()
{
    QStringList said;
    for (const QList<Io *> &role : {ioInputList(), ioAuxList(), ioOutputList(), ioNgList()})
        for (const Io *io : role)
            if (const auto *feeder = qobject_cast<const TubeFeeder *>(io); feeder && io->isUsed())
                said << feeder->frozenRefusal();
    said.removeAll(QString());
    said.removeDuplicates();
    return said.join(QLatin1Char(' '));
}

} // namespace

namespace RunStart {

QString refusal(Mode mode)
{
    const Takes takes = takesOf(mode);
    QStringList why;
    // Roles no run can work, kept from before they were refused where they are set (an
    // older snapshot): each would exchange a medium without end.
    if (takes.roles)
        why << MediaRoles::refusal(MediaRoles::current(), MediaRoles::Words::Operator);
    if (takes.homed)
        why << notHomed();
    if (takes.partsLeft)
        why << partsLeft();
    if (takes.anyPart)
        why << anyPart();
    if (takes.noUnitJob)
        why << unitJobRunning();
    if (takes.noProductionInHand)
        why << productionInHand();
    if (takes.output)
        why << noOutput();
    if (takes.passInTravel)
        why << passOutsideTravel();
    if (takes.frozenTubes)
        why << frozenTubes();
    why.removeAll(QString());
    return why.join(QLatin1Char(' '));
}

QStringList uncheckedPlaces()
{
    QStringList unchecked;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == Holder::Unavailable)
            unchecked << nozzle->nozzleName();
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (socket->payloadId() == Holder::Unavailable)
                unchecked << socket->cellLongName();
    return unchecked;
}

QStringList unrecordedPlaces()
{
    QStringList places;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == 0)
            places << nozzle->nozzleName();
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (socket->payloadId() == 0)
                places << socket->cellLongName();
    return places;
}

} // namespace RunStart
