// Socket placing with the on-the-fly correction.
#include "AutoProg.h"

#include "MoveRecorder.h"
#include "RunRecords.h"
#include "SocketVisionCheck.h"
#include "core/Ack.h"
#include "core/Ex.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "vision/Snr.h"
#include "vision/XImage.h"

#include <array>
#include <cmath>

namespace {

// The pass's margin beyond the outer nozzles, so every nozzle crosses its trigger at
// full pass speed.
constexpr double passMargin = 5.0;
constexpr double passRatio = 0.8;
constexpr double moveRatio = 1.0;
constexpr double angleLimit = 15.0;
constexpr double offsetLimit = XImage::correctionLimitMm;

XImage &hub()
{
    auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!hub)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("no vision hub"));
    return *hub;
}

Head &head()
{
    if (!objectRegistry.head)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("no head"));
    return *objectRegistry.head;
}

// Where a pass toward socket ends for the first nozzle, before the nozzle's offset: short
// of the first nozzle's trigger, so every nozzle crosses its own.
QPointF passEnd(const Socket *socket)
{
    QPointF to = socket->ordXY();
    const double lo = nozzleList.first()->ordX();
    if (to.x() > lo - passMargin)
        to.setX(lo - passMargin);
    return to;
}

// The camera's X where a pass starts at the latest: beyond the last nozzle's trigger.
double passStartX()
{
    return nozzleList.at(3)->ordX() + passMargin;
}

} // namespace

std::optional<StartView::PassOutside> AutoProg::passOutsideTravel()
{
    const Config *config = objectRegistry.config;
    const Head *gantry = objectRegistry.head;
    if (!config || !gantry || nozzleList.size() < 4)
        return std::nullopt;
    const QVector3D pos = config->sysPosLimit();
    const QVector3D neg = config->sysNegLimit();
    // Compared in pulses, as the card compares its targets.
    const auto outside = [&](QChar axis, double mm) -> std::optional<StartView::PassOutside> {
        const bool isX = axis == QLatin1Char('x');
        const double ppm = isX ? config->ppmX() : config->ppmY();
        const float hi = isX ? pos.x() : pos.y();
        const float lo = isX ? neg.x() : neg.y();
        if (std::isfinite(mm)) {
            const float pulses = float(isX ? config->xMmToPulse(mm) : config->yMmToPulse(mm));
            if (pulses <= hi && pulses >= lo)
                return std::nullopt;
        }
        return StartView::PassOutside{axis, mm, double(lo) / ppm, double(hi) / ppm};
    };
    if (auto why = outside(QLatin1Char('x'), passStartX()))
        return why;
    for (Device *unit : std::as_const(deviceList)) {
        if (!unit->isUsed())
            continue;
        for (const Socket *socket : unit->socketList()) {
            if (!socket->isUsed())
                continue;
            for (const Nozzle *nozzle : std::as_const(nozzleList)) {
                if (!nozzle->isUsed())
                    continue;
                const QPointF end = gantry->nozzleXY(passEnd(socket), nozzle->nozzleId());
                for (const auto &[axis, mm] :
                     {std::pair{QLatin1Char('x'), end.x()}, std::pair{QLatin1Char('y'), end.y()}})
                    if (auto why = outside(axis, mm))
                        return why;
            }
        }
    }
    return std::nullopt;
}

AutoProg::Correction AutoProg::_correction(const Ack &ack, double ppmm)
{
    Correction c;
    // Whole pixels: the measurement is no finer than that.
    const QPoint p = ack.xy();
    c.offset = QPointF(p.x() / ppmm, -(p.y() / ppmm));
    c.angle = ack.a();
    // Only a large positive angle is taken for a mismatch of the template; an angle that
    // is no number is dropped as well.
    if (!(c.angle <= angleLimit)) {
        c.angle = 0.0;
        c.angleIgnored = true;
    }
    // Written so that a shift that is no number (a scene without scale) is dropped too.
    if (!(std::abs(c.offset.x()) + std::abs(c.offset.y()) <= offsetLimit)) {
        c.offset = QPointF();
        c.offsetIgnored = true;
    }
    return c;
}

void AutoProg::_onTheFlyPass(const Nozzle *nozzle, const Socket *socket)
{
    std::array<int, 4> table{};
    for (const Nozzle *carrier : std::as_const(nozzleList)) {
        if (!carrier->isRegistered())
            continue;
        const int id = carrier->payloadId();
        if (carrier->nozzleId() >= 0 && carrier->nozzleId() < int(table.size()))
            table[size_t(carrier->nozzleId())] = id;
        carrier->payload()->setCvSocketStatus(1);
        qCInfo(lcX) << carrier->nozzleTag() << "payload" << id << "CVing";
    }
    hub().setNozzleParcels(table[0], table[1], table[2], table[3]);
    for (Nozzle *n : std::as_const(nozzleList))
        n->uWait();

    QPointF from = head().xyPos();
    const QPointF to = passEnd(socket);
    qCInfo(lcX) << "onthe fly range between" << nozzleList.at(3)->ordX() << nozzleList.first()->ordX()
                << ", and from / to" << from << socket->ordXY() << "->" << to;
    if (from.x() < passStartX()) {
        const QPointF old = from;
        from.setX(passStartX());
        head().cameraTo(from, moveRatio);
        qCInfo(lcX) << "onthefly refrom" << old << from;
    }
    head().nozzleToRight(to, nozzle->nozzleId(), passRatio);
}

void AutoProg::_inPlaceToDevice()
{
    ENTRY_TRACE();
    bool firstTurn = true;
    bool passPending = autoCv;
    QList<Device *> unitsToStart;

    for (Nozzle *nozzle : std::as_const(nozzleList)) {
        if (!nozzle->isRegistered())
            continue;
        Parcel *parcel = nozzle->payload();
        Socket *socket = parcel->ptDestSocket();
        Device *unit = parcel->ptDestDevice();
        if (!unitsToStart.contains(unit))
            unitsToStart << unit;
        if (!socket->isUsedCached() || !socket->isEmpty() || !nozzle->isNew())
            continue;
        const int nozzleId = nozzle->nozzleId();
        const int socketIdx = socket->socketIdx();

        if (firstTurn) {
            firstTurn = false;
            _turnAllTo(0.0);
        }
        if (passPending) {
            passPending = false;
            _onTheFlyPass(nozzle, socket);
        }
        if (!qFuzzyCompare(nozzle->uTgt(), 0.0))
            nozzle->uTo(0.0);
        head().nozzleTo(socket->ordXY(), nozzleId, moveRatio);
        nozzle->uWait();

        if (objectRegistry.option->emptyVisualCheck())
            wait_device_vision_job(unit);
        unit->ioWait();
        // A part found in a socket stops the run once; the unit forgets it first.
        const Ex held = unit->emptyError();
        if (held.error() != Exx::EX_NONERROR) {
            unit->setEmptyError(Ex());
            held.raise();
        }
        // A check that could not be made (no answer, a bad reply) leaves the unit bad:
        // nothing goes into it, and its error ends the run before a start hides it.
        if (unit->deviceStatus() == Device::DEVICE_BAD)
            throw Ex(unit->lastError());
        unit->beginSocketPlace(nozzleId, socketIdx);

        qCDebug(lcX) << "wait for cv" << parcel->parcelId() << nozzle->nozzleTag() << socket->cellLongTag()
                     << parcel->cvSocketStatus();
        parcel->waitCvSocketDone();
        const Ack ack = parcel->offsetSocket();
        qCInfo(lcX) << "ack for cv" << parcel->parcelId() << ack;
        const double threshold = objectRegistry.option->cvThreshold();
        if (const std::optional<Ex> error = ack.ex()) {
            qCCritical(lcX).noquote() << "cv last error" << error->file() << error->line() << "code("
                                      << error->code() << ")" << error->brief() << "\n"
                                      << error->attached() << "\n";
            discard(nozzle);
            continue;
        }
        // Lower scores are better; one exactly at the threshold still passes. Written so
        // that a score or a threshold that is no number lets no part through.
        if (!(ack.q() <= threshold)) {
            qCWarning(lcX) << "threshold" << ack.q() << threshold;
            discard(nozzle);
            continue;
        }
        if (ack.r()) {
            const double ppmm = hub().snr(Snrr::SNR_ONTHEFLYR)->ppmm();
            const Correction c = _correction(ack, ppmm);
            const QPoint p = ack.xy();
            qCInfo(lcX) << "calibrating" << parcel->parcelId() << "offset" << p << "in pixel, and"
                        << QPointF(p.x() / ppmm, p.y() / ppmm) << "->"
                        << QPointF(p.x() / ppmm, -(p.y() / ppmm)) << "angle" << ack.a() << "on"
                        << socket->cellLongTag() << "nozzle" << nozzle->nozzleTag();
            if (c.angleIgnored)
                qCWarning(lcX) << "ignoring angle with" << ack.a();
            nozzle->uTo(c.angle);
            if (c.offsetIgnored)
                qCWarning(lcX) << "ignoring offset with" << QPointF(p.x() / ppmm, -(p.y() / ppmm));
            head().nozzleTo(socket->ordXY() + c.offset, nozzleId, moveRatio);
            nozzle->uWait();
        } else {
            qCWarning(lcX) << "tqcv-ng" << parcel->parcelId() << ack << "on" << socket->cellLongTag()
                           << "nozzle" << nozzle->nozzleTag();
        }

        MoveRecorder::underWay({{nozzle->payloadId(), nozzle->nozzleTag(), socket->cellLongTag()}});
        if (head().placeToSocket(socket, nozzleId) == 0) {
            qCInfo(lcX) << "payload" << nozzle->payloadId() << "to socket" << socket->cellLongTag()
                        << "with nozzle" << nozzleId;
            socket->setPayload(nozzle->takePayload());
            parcel->setIdSocket(socketIdx);
            parcel->setIdDevice(socket->device()->deviceIndex());
            unit->afterSocketPlace(nozzleId, socketIdx);
            MoveRecorder::made();
        }
        unit->endSocketPlace(nozzleId, socketIdx);
    }

    // A unit starts once all its parts of this round are in, and only from rest: a
    // start would overwrite a bad status, and the end conditions would never see it.
    for (Device *unit : std::as_const(unitsToStart)) {
        const Device::DEVICE_STATUS status = unit->deviceStatus();
        if ((status == Device::DEVICE_READY || status == Device::DEVICE_DONE) && unit->isRunnable())
            m_siteRun(unit);
    }
    hub().ioWait();
}
