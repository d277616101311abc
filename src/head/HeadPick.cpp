/*
 * Carries out the vertical part of picking and placing for a group of nozzles. The public methods
 * choose cells or sockets and hand over to one shared sequence each for pick and place: check the
 * lists, lower the group, switch the air, wait, raise the group. The head mutex is not taken here,
 * so the caller must keep the gantry still until the call returns. Single places go through the
 * same path as groups of one.
 */
#include "Head.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/UnsafeVariables.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "media/Cell.h"

#include <QCoreApplication>
#include <QRandomGenerator>

// The option values of one pick or place: cells and sockets read their own column.
struct Head::PickPlaceTimes {
    // The gaps are millimetres added to the taught height. Z grows downwards from 0 at the top, so
    // a positive gap goes deeper and a negative one stops short.
    double pickGap;
    int pickStableMs;
    double placeGap;
    int placePuffMs;
    int placeStableMs;
    // Name of the environment variable holding the injected failure rate, not the rate itself.
    const char *faultVariable;

    // The braces fill the fields by position, so their order must follow the declarations above.
    // Two swapped times would still compile.
    static PickPlaceTimes of(bool sockets)
    {
        const Option &o = *objectRegistry.option;
        if (sockets)
            return {o.socketPickGap(),         o.socketPickStableTime(),
                    o.socketPlaceGap(),        o.socketPlacePuffTime(),
                    o.socketPlaceStableTime(), UnsafeVariables::randomSocketPickFailure};
        return {o.slotPickGap(),       o.slotPickStableTime(),  o.slotPlaceGap(),
                o.slotPlacePuffTime(), o.slotPlaceStableTime(), UnsafeVariables::randomCellPickFailure};
    }
};

namespace {
// Every named nozzle starts towards its height before any is awaited, so the group's
// moves overlap and cost the time of one.
void zGroupTo(const QList<double> &heights, const QList<int> &nozzleIds)
{
    // Heights and ids are paired by index, and the ids are used as they come: checkGroup must have
    // accepted both lists before.
    for (qsizetype i = 0; i < heights.size(); ++i)
        nozzleList.at(nozzleIds.at(i))->zTo(heights.at(i));
    for (const int id : nozzleIds)
        nozzleList.at(id)->zWait();
}

void zGroupUp(const QList<int> &nozzleIds)
{
    // Height 0 is the top of travel for each nozzle.
    QList<double> tops(nozzleIds.size(), 0.0);
    zGroupTo(tops, nozzleIds);
}

QList<double> plus(QList<double> heights, double gap)
{
    // Works on its own copy, so the caller's heights stay as taught: {12.5, 12.7} with a gap of
    // 0.3 returns {12.8, 13.0}.
    for (double &h : heights)
        h += gap;
    return heights;
}

// The probability of an injected pick failure per nozzle: the variable read as a
// number, 0 when unset or not a number.
double injectedFailureRate(const char *variable)
{
    const QString text = qEnvironmentVariable(variable);
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double p = text.toDouble(&ok);
    return ok ? p : 0;
}
} // namespace

Nozzle &Head::nozzleAt(int nozzleId)
{
    if (nozzleId < 0 || nozzleId >= nozzleList.size())
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "bad nozzle id: %1;").arg(nozzleId));
    return *nozzleList.at(nozzleId);
}

void Head::checkGroup(const QList<double> &heights, const QList<int> &nozzleIds)
{
    // A mismatched pair of lists would index past the end of one of them: refused
    // before anything moves.
    if (heights.size() != nozzleIds.size())
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "heights and nozzles differ: %1 / %2;")
                                      .arg(heights.size())
                                      .arg(nozzleIds.size()));
    // Called only for its exception: a bad id is refused here, before any nozzle has moved.
    for (const int id : nozzleIds)
        nozzleAt(id);
}

int Head::pick(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed, bool sockets)
{
    checkGroup(heights, nozzleIds);
    const PickPlaceTimes t = PickPlaceTimes::of(sockets);
    // A dry run keeps the moves and waits but skips both suction and the vacuum check, which would
    // otherwise report each nozzle as empty. Injected failures still apply.
    const bool dryRun = objectRegistry.option->dryRun();

    zGroupTo(plus(heights, t.pickGap), nozzleIds);
    if (!dryRun)
        for (const int id : nozzleIds)
            nozzleList.at(id)->suckUi();
    // The vacuum needs this time to build up on the part before the lift.
    Adlink::machineSleep(t.pickStableMs);
    // The vacuum is read only after the lift, so a part lost on the way up counts as failed too.
    zGroupUp(nozzleIds);
    if (!dryRun)
        for (const int id : nozzleIds)
            if (!nozzleList.at(id)->vacuumSensed())
                failed << id;
    // The random number lies in [0, 1), so a rate of 0.1 fails about one nozzle in ten and a rate
    // of 1 fails them all.
    if (const double p = injectedFailureRate(t.faultVariable); p > 0)
        for (const int id : nozzleIds)
            if (p > QRandomGenerator64::global()->generateDouble())
                failed << id;
    // A nozzle without its part carries no suction into the next step, whoever listed it.
    for (const int id : std::as_const(failed))
        nozzleAt(id).shutUi();

    if (sockets)
        qCInfo(lcX) << "pickFromSockets"
                    << "heights" << heights << "; nozzles" << nozzleIds << "; failed nozzles" << failed;
    else
        qCInfo(lcX) << "pickFromCells" << heights << nozzleIds << failed;
    // Counts the whole list, including what the caller passed in: one earlier entry and one new
    // failure give 2.
    return int(failed.size());
}

int Head::place(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed, bool sockets)
{
    checkGroup(heights, nozzleIds);
    const PickPlaceTimes t = PickPlaceTimes::of(sockets);

    zGroupTo(plus(heights, t.placeGap), nozzleIds);
    // The puff starts only once the whole group is down, so the parts are released at their places
    // and not above them.
    for (const int id : nozzleIds)
        nozzleList.at(id)->puffUi();
    Adlink::machineSleep(t.placePuffMs);
    for (const int id : nozzleIds)
        nozzleList.at(id)->shutUi();
    // Lets the released parts settle before the nozzles leave them.
    Adlink::machineSleep(t.placeStableMs);
    zGroupUp(nozzleIds);

    if (sockets)
        qCInfo(lcX) << "placeToSockets" << heights << nozzleIds << failed;
    else
        qCDebug(lcX) << "placeToCells" << heights << nozzleIds << failed;
    // Placing adds nothing to failed, so an empty list gives 0. Trouble on the way shows up as an
    // exception instead.
    return int(failed.size());
}

int Head::pickFromCells(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed)
{
    ENTRY_TRACE();
    return pick(heights, nozzleIds, failed, false);
}

int Head::pickFromSockets(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed)
{
    ENTRY_TRACE();
    return pick(heights, nozzleIds, failed, true);
}

int Head::placeToCells(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed)
{
    ENTRY_TRACE();
    return place(heights, nozzleIds, failed, false);
}

int Head::placeToSockets(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed)
{
    ENTRY_TRACE();
    return place(heights, nozzleIds, failed, true);
}

int Head::pickFromCell(Cell *cell, int nozzleId)
{
    // A fresh list makes the result speak for this nozzle alone.
    QList<int> failed;
    return pickFromCells({cell->ordZ()}, {nozzleId}, failed);
}

int Head::pickFromSocket(Socket *socket, int nozzleId)
{
    QList<int> failed;
    return pickFromSockets({socket->ordZ()}, {nozzleId}, failed);
}

int Head::placeToCell(Cell *cell, int nozzleId)
{
    QList<int> failed;
    // One height and one id always match in length, so of the group checks only the one on
    // nozzleId can refuse.
    return placeToCells({cell->ordZ()}, {nozzleId}, failed);
}

int Head::placeToSocket(Socket *socket, int nozzleId)
{
    QList<int> failed;
    // Passes the plain taught height, since the place gap is added further down and must not be
    // included here.
    return placeToSockets({socket->ordZ()}, {nozzleId}, failed);
}
