#include "StartView.h"

#include "AutoProg.h"
#include "RunRecords.h"

#include "core/Config.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"
#include "media/Tray.h"
#include "media/Tube.h"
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

StartView::Adapter reported(const Device *unit)
{
    const std::optional<bool> matched = unit->reportedAdapterMatch();
    if (!matched)
        return StartView::Adapter::Unreported;
    return *matched ? StartView::Adapter::Matched : StartView::Adapter::Unmatched;
}

} // namespace

StartView StartView::now()
{
    StartView view;
    view.roles = MediaRoles::current();
    view.reach = MediaRoles::reachNow();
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
    for (Io *io : {objectRegistry.trayA, objectRegistry.trayM})
        if (const auto *tray = qobject_cast<const ::Tray *>(io))
            view.trays << Tray{tray->ioTag(), tray->ioName(), tray->isOnline()};
    for (const Device *unit : std::as_const(deviceList))
        view.units << Unit{unit->ioTag(), unit->ioName(), unit->isUsed(),
                           unit->deviceStatus() == Device::DEVICE_EMPTYCHECKING ||
                               unit->deviceStatus() == Device::DEVICE_RUNNING,
                           reported(unit)};
    // The tubes' counts and capacities are atomic, and a feeder's tubes in use change only
    // by their number, which is read once.
    for (Io *io : {objectRegistry.tubeIn, objectRegistry.tubeOut}) {
        const auto *feeder = qobject_cast<const TubeFeeder *>(io);
        if (!feeder)
            continue;
        Feeder seen{feeder->ioTag(),  feeder->ioName(), feeder->countsPlacedParts(),
                    feeder->isUsed(), feeder->useCap(), {}};
        for (const ::Tube *tube : feeder->tubes())
            seen.tubes << Tube{tube->tubeLongTag(), tube->tubeLongName(), tube->count(), tube->cap()};
        view.feeders << seen;
    }
    if (const Option *option = objectRegistry.option) {
        view.autoTray = option->isAutoTray();
        view.adapterChecked = option->isAdapterMatchChecked();
        view.adapterUsedOnly = option->isAdapterMatchUsed();
        // Found before anything is picked, not with parts on the nozzles at the pass.
        if (option->autoCvForInpick())
            view.passOutside = AutoProg::passOutsideTravel();
    }
    view.passForced = objectRegistry.config && objectRegistry.config->isForcedCv();
    return view;
}
