#include "RunStart.h"

#include "AutoProg.h"
#include "RunRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/MediaRoles.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"

#include <QCoreApplication>

// The texts production asked alone before keep its translation context.
namespace {

// Parts an interrupted run left in sockets or on nozzles have unknown results.
QString leftBehind()
{
    QList<int> left;
    // Without records the run itself fails, with its own error.
    try {
        left = RunRecords::get().leftBehind();
    } catch (const Ex &) {
    }
    if (left.isEmpty())
        return {};
    QStringList ids;
    for (const int id : std::as_const(left))
        ids << QString::number(id);
    return QCoreApplication::translate("AutoProg", "Parts %1 were left in sockets or on nozzles by an "
                                                   "interrupted run: run a clearing or reset first.")
        .arg(ids.join(QStringLiteral(", ")));
}

// The nozzles carrying recorded parts that no output counts yet: parts production took
// from its input or out of a socket, a stop or a halt left on them. Production goes on
// with them; a conversion would put them into its output counted by no scope.
QStringList productionInHand()
{
    const ParcelLookup *records = objectRegistry.parcelLookup;
    QStringList carried;
    for (const Nozzle *nozzle : std::as_const(nozzleList)) {
        const int id = nozzle->payloadId();
        if (id <= 0)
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
    return carried;
}

} // namespace

namespace RunStart {

QString refusal(Mode mode)
{
    // Roles no run can work, kept from before they were refused where they are set (an
    // older snapshot), refuse every run: each would exchange a medium without end.
    if (const QString roles = MediaRoles::refusal(MediaRoles::current(), MediaRoles::Words::Operator);
        !roles.isEmpty())
        return roles;
    // A clearing takes out what the other runs would build on: none of the parts left
    // refuses it, and it frees the places to be checked once it ends done.
    if (mode == Mode::Clearing)
        return {};
    if (const QString left = leftBehind(); !left.isEmpty())
        return left;
    // A part without a record (a conversion's, on a nozzle or in a socket) keeps its place
    // from production for good, and on a nozzle it may lie in the pocket its place was cut
    // short into: a clearing puts it into the reject tray.
    if (const QStringList places = unrecordedPlaces(); !places.isEmpty())
        return QCoreApplication::translate(
                   "AutoProg",
                   "Parts without a record (a conversion's) are left in %1: run a clearing, which puts "
                   "them into the reject tray, or a reset first.")
            .arg(places.join(QStringLiteral(", ")));
    // A nozzle or socket a move may have reached without its record (the program stopped,
    // or the database refused the part's row) may hold the part: nothing is picked onto or
    // placed into it until it has been checked.
    if (const QStringList unchecked = uncheckedPlaces(); !unchecked.isEmpty())
        return QCoreApplication::translate(
                   "AutoProg",
                   "%1 may hold a part that a move left there without its record: check, then run a "
                   "clearing or reset first.")
            .arg(unchecked.join(QStringLiteral(", ")));
    if (mode == Mode::Conversion) {
        // Production's own parts on the nozzles it goes on with; a conversion counts none.
        if (const QStringList carried = productionInHand(); !carried.isEmpty())
            return QCoreApplication::translate("RunStart",
                                               "The nozzles carry parts of production (%1): a conversion "
                                               "would put them into its output counted by no one. Run a "
                                               "clearing or production first.")
                .arg(carried.join(QStringLiteral(", ")));
        // The on-the-fly pass below is production's: a conversion passes over no camera.
        return {};
    }
    // Found before anything is picked, not with parts on the nozzles at the pass.
    const Option *option = objectRegistry.option;
    if (option && option->autoCvForInpick())
        return AutoProg::passOutsideTravel();
    return {};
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
