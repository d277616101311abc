#include "StartView.h"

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
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"
#include "media/TubeFeeder.h"

namespace {

// Without records the run itself fails, with its own error.
QList<int> leftBehindNow()
{
    try {
        return RunRecords::get().leftBehind();
    } catch (const Ex &) {
    }
    return {};
}

// A part taken from the input or out of a socket that no output counts yet; a part whose
// record cannot be read is taken as one, so nothing is built on it.
bool uncounted(int id)
{
    if (id <= 0)
        return false;
    const ParcelLookup *records = objectRegistry.parcelLookup;
    const Parcel *parcel = nullptr;
    try {
        parcel = records ? records->parcel(id) : nullptr;
    } catch (const Ex &) {
    }
    return !parcel || parcel->idOut() < 0;
}

} // namespace

StartView StartView::now()
{
    StartView view;
    view.roles = MediaRoles::current();
    view.reach = MediaRoles::reachNow();
    QStringList frozen;
    for (Io *io : ioList()) {
        if (!io->hasRole())
            continue;
        Medium medium{io->ioTag(), io->ioName(), io->partsToPick(), io->placeRoom(), {}};
        for (const Cell *cell : io->heldCells())
            medium.held << cell->cellLongTag();
        view.media << medium;
        if (const auto *feeder = qobject_cast<const TubeFeeder *>(io); feeder && io->isUsed())
            frozen << feeder->frozenRefusal();
    }
    frozen.removeAll(QString());
    frozen.removeDuplicates();
    view.frozenTubes = frozen.join(QLatin1Char(' '));
    const Adlink *adlink = objectRegistry.adlink;
    view.homed = !adlink || adlink->probed();
    view.leftBehind = leftBehindNow();
    for (const Nozzle *nozzle : std::as_const(nozzleList)) {
        const int id = nozzle->payloadId();
        view.holders << Holder{nozzle->nozzleTag(), nozzle->nozzleName(), true, id, uncounted(id)};
    }
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            view.holders << Holder{socket->cellLongTag(), socket->cellLongName(), false, socket->payloadId(),
                                   false};
    view.unitJobs = unitJobsRunning.load();
    // Found before anything is picked, not with parts on the nozzles at the pass.
    if (const Option *option = objectRegistry.option; option && option->autoCvForInpick())
        view.passOutsideTravel = AutoProg::passOutsideTravel();
    return view;
}
