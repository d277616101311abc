// The checks of the self-check: the taught socket positions against each other, the
// units' adapters, and the heights probed at every taught place.
#include "AutoAudit.h"

#include "AutoAuditInternal.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Adapter.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Clamp.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

using audit::format;
using audit::lineEnd;

namespace {
// Looks the head up on each call and throws when there is none, so callers use the reference
// without a null check.
Head &head()
{
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head"));
    return *head;
}

// The verdict half of a line: good or NG, and the line's end.
QString verdict(bool good)
{
    return (good ? AutoAudit::htmlGood(QStringLiteral(" -- Good"))
                 : AutoAudit::htmlNg(QStringLiteral(" -- NG"))) +
           lineEnd;
}

// The probe's last part of a height line; a halt is not a failed probe and ends the run.
template <typename Probe>
double probeLine(AutoAudit *audit, const QElapsedTimer &clock, double ordZ, double allowedDiffZ, Probe probe)
{
    double h = 0;
    QString line;
    try {
        h = probe();
        // The limit itself is already Bad: with a taught Z of 10.0 and 2.0 allowed, 11.9 is Ok and
        // 12.0 is Bad. A Bad height is still returned as measured.
        const bool ok = allowedDiffZ > std::abs(h - ordZ);
        line = ok ? format(" -- {:.2f} <span style='font-size:8pt; font-weight:600; "
                           "color:#00aa00;'>Ok</span> -- {} (ms).",
                           h, clock.elapsed())
                  : format(" -- {:.2f} <span style='font-size:8pt; font-weight:600; "
                           "color:#aa0000;'>Bad</span> -- {} (ms).",
                           h, clock.elapsed());
    } catch (const Ex &ex) {
        // Other Ex errors become a Failed line and the result 0, so the caller's loop goes on to
        // its next place. A halt must pass through, or the machine would keep moving after it.
        if (ex.error() == Exx::EX_USER_HALT)
            throw;
        h = 0;
        line = format(" -- {} <span style='font-size:8pt; font-weight:600; background-color: #ffff00; "
                      "color:#aa0000;'>Failed</span> -- {} (ms).",
                      ex.brief().toHtmlEscaped(), clock.elapsed());
    }
    emit audit->info(line);
    emit audit->info(lineEnd);
    return h;
}
} // namespace

// Works in two passes: the first flags every Z at or below zero, the second compares all sockets
// of all units, used or not, with one reference Z.
void AutoAudit::checkDeviceOrdZ()
{
    // Doubled braces are fmt's escape, so the heading shows a single pair around the Z.
    emit info(htmlBold(format("Checking ordinates {{Z}} for devices")) + lineEnd);
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->ioCells())
            if (socket->ordZ() <= 0)
                emit info(htmlNg(format("Negative or Zero Z ({:.2f}) on cell ({}).", socket->ordZ(),
                                        socket->cellLongName())) +
                          lineEnd);
    double reference = 0;
    for (Device *device : std::as_const(deviceList)) {
        for (Socket *socket : device->ioCells()) {
            const double z = socket->ordZ();
            // 0 also means that no reference is set yet. A socket at exactly 0 therefore prints a
            // reference line, but the next socket takes over the role.
            if (reference == 0) {
                emit info(htmlUnderline(format("Using Z ({:.2f}) as Reference on cell ({}).", z,
                                               socket->cellLongName())) +
                          lineEnd);
                reference = z;
                continue;
            }
            emit info(format("Validating Z ({:.2f}) to ({:.2f}) on cell ({}).", z, reference,
                             socket->cellLongName()));
            // Z has no tolerance here, unlike X and Y: qFuzzyCompare accepts rounding noise only.
            // 50.001 against 50.000 prints as 50.00 twice and is still NG.
            emit info(verdict(qFuzzyCompare(z, reference)));
        }
    }
}

void AutoAudit::checkDeviceSocketOrdX(QList<Device *> devices, QList<int> indexes)
{
    checkDeviceSocketOrdXY(true, devices, indexes);
}

void AutoAudit::checkDeviceSocketOrdY(QList<Device *> devices, QList<int> indexes)
{
    checkDeviceSocketOrdXY(false, devices, indexes);
}

// The first valid socket in list order gives the reference, and the later ones are compared with
// it, not with their neighbour, so small offsets cannot add up unnoticed along a row. The order of
// devices and indexes thus decides which socket the others are judged by.
void AutoAudit::checkDeviceSocketOrdXY(bool isX, const QList<Device *> &devices, const QList<int> &indexes)
{
    const double allowed = isX ? m_run.allowedDiffX : m_run.allowedDiffY;
    emit info(htmlBold(isX ? format("Checking ordinates {{X}} for devices")
                           : format("Checking ordinates {{Y}} for devices")) +
              lineEnd);
    double reference = 0;
    for (Device *device : devices) {
        // A script's list may hold anything; the engine hands what is no unit over as null.
        if (!device) {
            qCCritical(lcX) << "not a programmer unit, skipped.";
            continue;
        }
        const QList<Socket *> sockets = device->ioCells();
        for (const int index : indexes) {
            // A script chooses the indexes, so they are checked against this unit's own socket
            // count; a bad one is logged and the rest still run.
            if (index < 0 || index >= sockets.size()) {
                qCCritical(lcX).noquote() << format("cell index({}) not valid.", index);
                continue;
            }
            Socket *socket = sockets.at(index);
            const double v = isX ? socket->ordXY().x() : socket->ordXY().y();
            if (reference == 0) {
                emit info(htmlUnderline(isX ? format("Using X ({:.2f}) as Reference on cell ({}).", v,
                                                     socket->cellLongName())
                                            : format("Using Y ({:.2f}) as Reference on cell ({}).", v,
                                                     socket->cellLongName())) +
                          lineEnd);
                reference = v;
                continue;
            }
            emit info(isX ? format("Validating X ({:.2f}) to ({:.2f}) on cell ({}).", v, reference,
                                   socket->cellLongName())
                          : format("Validating Y ({:.2f}) to ({:.2f}) on cell ({}).", v, reference,
                                   socket->cellLongName()));
            // The comparison is strict: with a reference of 100.0 and 2.0 allowed, 101.9 is Good
            // and 102.0 is NG.
            emit info(verdict(allowed > std::abs(v - reference)));
        }
    }
}

// Units not in use are passed over without a line in the report.
void AutoAudit::validateAdapter()
{
    for (Device *device : std::as_const(deviceList)) {
        if (!device->isUsed())
            continue;
        // The record serves the verdict only; it goes on its owner's thread.
        const std::unique_ptr<Adapter, void (*)(Adapter *)> adapter(device->fetchAdapter(),
                                                                    [](Adapter *a) { a->deleteLater(); });
        emit info((adapter->matched() ? htmlGood(format("adapter MATCH on {}.", device->ioName()))
                                      : htmlNg(format("adapter UNMATCH on {}.", device->ioName()))) +
                  lineEnd);
    }
}

// Searches the first input medium in use and no later one, so a medium in use without a used cell
// ends in the second message. Callers must take null as nothing to do; the reason has been
// reported by then.
Cell *AutoAudit::firstUsedInputCell()
{
    const QList<Io *> inputs = ioInputList();
    const auto medium =
        std::find_if(inputs.cbegin(), inputs.cend(), [](const Io *io) { return io->isUsed(); });
    if (medium == inputs.cend()) {
        emit info(htmlNg(QStringLiteral("No input used!")) + lineEnd);
        return nullptr;
    }
    for (Cell *cell : (*medium)->teachCells())
        if (cell->isUsed())
            return cell;
    emit info(htmlNg(QStringLiteral("No cell used!")) + lineEnd);
    return nullptr;
}

// The option holds an index into nozzleList, 0 when no option is installed. An index outside the
// list gives null from value() and throws, so callers need no check. Moves take the nozzle's
// nozzleId, not this index.
Nozzle *AutoAudit::defaultNozzle() const
{
    const int index = objectRegistry.option ? objectRegistry.option->defaultNozzle() : 0;
    Nozzle *nozzle = nozzleList.value(index);
    if (!nozzle)
        EX_THROW(Exx::EX_AUTO_NO_NOZZLE, QStringLiteral("no default nozzle (%1)").arg(index));
    return nozzle;
}

// Pairs with placeCarried: whoever picks the part here has to bring it back to the same cell. The
// nozzle goes over the cell before the pick.
void AutoAudit::pickCarried(Cell *cell)
{
    const int nozzleId = defaultNozzle()->nozzleId();
    head().nozzleTo(cell->ordXY(), nozzleId, 1);
    head().pickFromCell(cell, nozzleId);
}

void AutoAudit::placeCarried(Cell *cell)
{
    const int nozzleId = defaultNozzle()->nozzleId();
    head().nozzleTo(cell->ordXY(), nozzleId, 1);
    head().placeToCell(cell, nozzleId);
}

void AutoAudit::heightingNozzles()
{
    Cell *cell = firstUsedInputCell();
    if (!cell)
        return;
    qCInfo(lcX) << "first cell: " << cell->cellLongTag();
    checkNozzleZeziz(cell);
}

void AutoAudit::checkNozzleZeziz(Cell *cell)
{
    QList<double> heights;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        heights << heightCell(cell, nozzle);
    // minmax_element returns end iterators for an empty list, and these must not be dereferenced
    // below.
    if (heights.isEmpty())
        return;
    const auto [low, high] = std::minmax_element(heights.cbegin(), heights.cend());
    const double zeziz = *high - *low;
    if (zeziz > m_run.allowedDiffNozzle) {
        emit info(format("Nozzle heighting zeziz ({:.2f}) is too big.", zeziz));
        emit info(verdict(false));
    } else {
        emit info(format("Nozzle heighting zeziz ({:.2f}).", zeziz));
        emit info(verdict(true));
    }
}

// The move comes first, so a move that throws leaves no half-written line in the report. The text
// has no line end: the caller adds the taught position, and probeLine adds the result and closes
// the line.
void AutoAudit::approach(Nozzle *nozzle, QPointF xy, const QString &name)
{
    head().nozzleTo(xy, nozzle->nozzleId(), 1);
    emit info(format(">>> <span style='font-size:8pt; font-weight:600; color:#000000;'> {} To {}, </span>",
                     nozzle->nozzleName(), name));
}

double AutoAudit::heightCell(Cell *cell)
{
    return heightCell(cell, defaultNozzle());
}

double AutoAudit::heightCell(Cell *cell, Nozzle *nozzle)
{
    QElapsedTimer clock;
    // Started before the approach, so the milliseconds in the report cover the move as well as the
    // probe.
    clock.start();
    const int nozzleId = nozzle->nozzleId();
    approach(nozzle, cell->ordXY(), cell->cellLongName());
    emit info(
        format(" ord: {:>5.1f}, {:>5.1f}, {:>5.1f}; ", cell->ordXY().x(), cell->ordXY().y(), cell->ordZ())
            .toHtmlEscaped());
    const Settings &run = m_run;
    // The probe runs inside probeLine so that its errors become a Failed line. Errors of the
    // approach above are not caught here and go to the caller.
    return probeLine(this, clock, cell->ordZ(), run.allowedDiffZ, [&] {
        return probeCell ? probeCell(cell, nozzleId, run.heightingUpperZ, run.heightingLowerZ)
                         : head().fastHeightCell(cell, nozzleId, run.heightingUpperZ, run.heightingLowerZ);
    });
}

double AutoAudit::heightSocket(Socket *socket, Nozzle *nozzle)
{
    QElapsedTimer clock;
    clock.start();
    const int nozzleId = nozzle->nozzleId();
    approach(nozzle, socket->ordXY(), socket->cellLongName());
    Clamp *clamp = socket->device() ? socket->device()->clamp() : nullptr;
    // Switched on before the probe and left on afterwards. heightingDevices has done this already
    // before it places the part, so here it matters for callers that come directly.
    if (clamp && clamp->isOff()) {
        emit info(format(" Switch On: {}, ", clamp->clampName()));
        clamp->switchOnW();
    }
    emit info(format(" ord: {: 5.1f}, {: 5.1f}, {: 5.1f}; ", socket->ordXY().x(), socket->ordXY().y(),
                     socket->ordZ()));
    const Settings &run = m_run;
    return probeLine(this, clock, socket->ordZ(), run.allowedDiffZ, [&] {
        return probeSocket
                   ? probeSocket(socket, nozzleId, run.heightingUpperZ, run.heightingLowerZ)
                   : head().fastHeightSocket(socket, nozzleId, run.heightingUpperZ, run.heightingLowerZ);
    });
}

void AutoAudit::heightingIos()
{
    // Step 1 and 3: a stop leaves the list (the medium's own loop: the medium).
    const auto measure = [this](const QList<Io *> &list, bool skipInputs, bool carry) {
        // Needed for the output pass: a medium that is also an input was covered by the first pass
        // and is not probed again with the carried part.
        const QList<Io *> inputs = ioInputList();
        for (Io *io : list) {
            // The medium with the id IOIDTRAYNG is left out of every pass, also when it stands in
            // the list of NG media.
            if ((skipInputs && inputs.contains(io)) || !io->isUsed() || io->ioId() == Io::IOIDTRAYNG)
                continue;
            if (isStopping()) {
                emit info(format("Cancelled {}. <br/>", io->ioName()));
                return;
            }
            for (Cell *cell : io->teachCells()) {
                if (isStopping()) {
                    emit info(format("Cancelled {}. <br/>", cell->cellLongName()));
                    // Leaves this medium's cells only. If the stop is still in force, the next
                    // medium in use reports its own cancel line and ends the pass.
                    break;
                }
                if (!carry) {
                    heightCell(cell);
                    continue;
                }
                // In a carrying pass the part is on the nozzle at the start and end of each turn:
                // it is placed, probed and picked up again. Stops are looked at only between
                // turns, so after a stop the part is still in hand for placeCarried.
                const int nozzleId = defaultNozzle()->nozzleId();
                head().nozzleTo(cell->ordXY(), nozzleId, 1);
                head().placeToCell(cell, nozzleId);
                heightCell(cell);
                head().nozzleTo(cell->ordXY(), nozzleId, 1);
                head().pickFromCell(cell, nozzleId);
            }
        }
    };
    // These passes carry nothing and must come before pickCarried, which empties the first input
    // cell that the input pass also probes.
    measure(ioInputList(), false, false);
    measure(ioAuxList(), false, false);

    Cell *first = firstUsedInputCell();
    if (!first)
        return;
    qCInfo(lcX) << "first cell: " << first->cellLongTag();
    pickCarried(first);
    measure(ioOutputList(), true, true);
    measure(ioNgList(), false, true);
    // Reached after a stop too, since measure simply returns, so the part goes back to the cell it
    // came from.
    placeCarried(first);
}

// Carries one part from the first used input cell through the used sockets of the used units, with
// the same place, probe and pick turn as heightingIos. Without an input cell nothing moves.
void AutoAudit::heightingDevices()
{
    Cell *first = firstUsedInputCell();
    if (!first)
        return;
    qCInfo(lcX) << "first cell: " << first->cellLongTag();
    pickCarried(first);
    const int nozzleId = defaultNozzle()->nozzleId();
    for (Device *device : std::as_const(deviceList)) {
        if (!device->isUsed())
            continue;
        if (isStopping()) {
            emit info(format("Cancelled {}. <br/>", device->ioName()));
            // Breaks instead of returning, so that placeCarried below still puts the part back.
            break;
        }
        // The clamp is switched on once per unit, before the part is first placed into one of its
        // sockets.
        if (Clamp *clamp = device->clamp(); clamp && clamp->isOff()) {
            emit info(format(" Switch On: {}, ", clamp->clampName()));
            clamp->switchOnW();
        }
        for (Socket *socket : device->ioCells()) {
            if (!socket->isUsed())
                continue;
            if (isStopping()) {
                emit info(format("Cancelled {}. <br/>", socket->cellLongName()));
                break;
            }
            head().nozzleTo(socket->ordXY(), nozzleId, 1);
            head().placeToSocket(socket, nozzleId);
            heightSocket(socket, defaultNozzle());
            head().nozzleTo(socket->ordXY(), nozzleId, 1);
            head().pickFromSocket(socket, nozzleId);
        }
    }
    placeCarried(first);
}

// Probes the media first, and the units only if no socket of any unit is registered. The count
// includes units not in use, so a single registered socket there is enough to skip
// heightingDevices altogether.
void AutoAudit::autoHeighting()
{
    heightingIos();
    int registered = 0;
    for (Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->ioCells())
            registered += socket->isRegistered() ? 1 : 0;
    if (registered == 0)
        heightingDevices();
}
