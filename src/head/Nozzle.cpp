/*
 * Drives the four nozzles and mirrors their state. Commands go out through driver functions bound
 * in the constructor: a move takes its speed profile, checks its target, converts it to pulses and
 * calls the bound function. Positions and inputs come back as driver signals to onPosChanged and
 * onDiChanged, which update the properties and add up the mileage. Setters emit only on a real
 * change, and a change of isUsed or ordX also raises snapshotChanged. objectRegistry must hold the
 * driver before nozzleListCreate runs, and the configuration before a conversion or move.
 */
#include "Nozzle.h"

#include "core/Config.h"
#include "core/Ex.h"
#include "core/JsonNumber.h"
#include "core/ObjectRegistry.h"
#include "core/QmlEdge.h"
#include "core/RunUi.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "head/Head.h"
#include "head/MoveArgs.h"
#include "media/ParcelLookup.h"

#include <array>
#include <cmath>
#include <limits>

QList<Nozzle *> nozzleList;

namespace {
using AdlinkMove = void (Adlink::*)(qint32, qint32, qint32, qint32);

// Per nozzle index: U and wait, Z and wait, U, Z.
constexpr std::array<std::array<AdlinkMove, 4>, 4> adlinkMoves{{
    {&Adlink::u0ToW, &Adlink::z0ToW, &Adlink::u0To, &Adlink::z0To},
    {&Adlink::u1ToW, &Adlink::z1ToW, &Adlink::u1To, &Adlink::z1To},
    {&Adlink::u2ToW, &Adlink::z2ToW, &Adlink::u2To, &Adlink::z2To},
    {&Adlink::u3ToW, &Adlink::z3ToW, &Adlink::u3To, &Adlink::z3To},
}};

// Where each nozzle stands over the lower camera when nothing has been taught.
constexpr std::array<double, 4> factoryOrdX{380, 420, 460, 500};

// Dereferenced without a check: the registry must hold a driver before any nozzle is created or
// moved.
Adlink &adlink()
{
    return *objectRegistry.adlink;
}

const Config &config()
{
    return *objectRegistry.config;
}

// The driver takes acceleration before velocity. All four arguments are qint32, so swapping two of
// them would still compile. The result is always 0; a failure can only show as an exception.
int runMove(const Nozzle::Move &move, const SpeedPattern &sp, qint32 target)
{
    move(target, sp.acc(), sp.vel(), sp.dec());
    return 0;
}

// Colour by the part's return code. Without a lookup, or for an id it does not know, the result is
// purple, which keeps "no code" apart from the code 0.
QColor colorOfParcel(int id)
{
    const ParcelLookup *lookup = objectRegistry.parcelLookup;
    const std::optional<int> retCode = lookup ? lookup->retCodeOf(id) : std::nullopt;
    if (!retCode)
        return QColor(128, 0, 128);
    if (*retCode == -1)
        return QColor(0, 255, 255);
    if (*retCode == 0)
        return QColor(0, 128, 0);
    if (*retCode > 0)
        return QColor(255, 0, 0).darker(200);
    // What remains are codes below -1. Red already has full brightness, so lighter lowers the
    // saturation instead and gives a pale red, distinct from the dark red of positive codes.
    return QColor(Qt::red).lighter(150);
}
} // namespace

// The tag counts from 0 and is not translated, so it can serve as a storage key; the name shown to
// the operator counts from 1. Index 2 gives the tag "Nozzle2" and the name "Nozzle3".
Nozzle::Nozzle(int index, qint32 axisU, qint32 axisZ, QPoint ioDoVacuumSupply, QPoint ioDoVacuumRelease,
               QPoint ioDiVacuumState, QObject *parent)
    : Holder(parent), m_nozzleTag(QStringLiteral("Nozzle%1").arg(index)),
      m_nozzleName(tr("Nozzle%1").arg(index + 1)), m_nozzleId(index), m_axisU(axisU), m_axisZ(axisZ),
      m_ioDoVacuumSupply(ioDoVacuumSupply), m_ioDoVacuumRelease(ioDoVacuumRelease),
      m_ioDiVacuumState(ioDiVacuumState)
{
    Adlink *driver = objectRegistry.adlink;
    if (index >= 0 && index < int(adlinkMoves.size())) {
        const auto &moves = adlinkMoves[size_t(index)];
        // bind_front fixes the driver as the object of the member call, leaving the four numbers
        // of Move. The pointer is stored, so the driver must outlive the nozzle.
        m_uToW = std::bind_front(moves[0], driver);
        m_zToW = std::bind_front(moves[1], driver);
        m_uTo = std::bind_front(moves[2], driver);
        m_zTo = std::bind_front(moves[3], driver);
    }
    connect(driver, &Adlink::apsCommandUpdated, this, &Nozzle::onPosChanged);
    // Queued, so the slot runs in the nozzle's own thread; m_vacuumSensorOn is a plain bool and
    // relies on that.
    connect(driver, &Adlink::apsDiUpdated, this, &Nozzle::onDiChanged, Qt::QueuedConnection);
    // cellColor is computed from the payload and has no setter of its own, so its notification has
    // to be forwarded from the holder's signals.
    connect(this, &Holder::payloadIdChanged, this, &Nozzle::cellColorChanged);
    connect(this, &Holder::lastPayloadIdChanged, this, &Nozzle::cellColorChanged);
    connect(this, &Nozzle::isUsedChanged, this, &Nozzle::snapshotChanged);
    connect(this, &Nozzle::ordXChanged, this, &Nozzle::snapshotChanged);
}

// The flag is written before the signal goes out, so a slot that reads the property sees the new
// value.
void Nozzle::setFlag(bool &flag, bool on, void (Nozzle::*changed)())
{
    if (flag == on)
        return;
    flag = on;
    emit(this->*changed)();
}

// exchange compares and writes in one step: when two threads set the same new value at once, only
// one of them sees a change and emits.
void Nozzle::setFlag(std::atomic<bool> &flag, bool on, void (Nozzle::*changed)())
{
    if (flag.exchange(on) != on)
        emit(this->*changed)();
}

void Nozzle::setVacuumOn(bool on)
{
    setFlag(m_vacuumOn, on, &Nozzle::vacuumOnChanged);
}

void Nozzle::setAirOn(bool on)
{
    setFlag(m_airOn, on, &Nozzle::airOnChanged);
}

void Nozzle::setVacuumSensorOn(bool on)
{
    setFlag(m_vacuumSensorOn, on, &Nozzle::vacuumSensorOnChanged);
}

void Nozzle::setOnTop(bool on)
{
    setFlag(m_onTop, on, &Nozzle::onTopChanged);
}

void Nozzle::setOnDown(bool on)
{
    setFlag(m_onDown, on, &Nozzle::onDownChanged);
}

void Nozzle::setGoodCount(bool on)
{
    setFlag(m_goodCount, on, &Nozzle::goodCountChanged);
}

void Nozzle::setNgCount(bool on)
{
    setFlag(m_ngCount, on, &Nozzle::ngCountChanged);
}

// A nozzle that is not in use is drawn grey whatever it holds, so the colour changes along with
// the switch.
void Nozzle::setIsUsed(bool on)
{
    if (m_isUsed.exchange(on) == on)
        return;
    emit isUsedChanged();
    emit cellColorChanged();
}

void Nozzle::setIsUsedCached(bool on)
{
    if (m_isUsedCached.exchange(on) == on)
        return;
    emit isUsedCachedChanged();
    emit cellColorChanged();
}

void Nozzle::setOrdX(double ordX)
{
    // The comparison is relative: around 460 a difference below about 4.6e-10 counts as equal.
    // Against 0 only an exact 0 is equal, so any first value is accepted.
    if (qFuzzyCompare(ordX, m_ordX))
        return;
    m_ordX = ordX;
    emit ordXChanged();
}

// With the factory positions nozzle 2 gives 460 - 380 = 80, and nozzle 0 gives 0. The list is
// still empty while the first nozzle is being built, hence the check.
double Nozzle::offX() const
{
    return nozzleList.isEmpty() ? 0.0 : m_ordX - nozzleList.first()->ordX();
}

void Nozzle::setMileage(double mileage, double &stored, void (Nozzle::*changed)())
{
    // Compared exactly, unlike the positions, so a tiny distance added to a large total is not
    // dropped.
    if (mileage == stored)
        return;
    stored = mileage;
    emit(this->*changed)();
}

void Nozzle::setMileageU(double mileage)
{
    setMileage(mileage, m_mileageU, &Nozzle::mileageUChanged);
}

void Nozzle::setMileageZ(double mileage)
{
    setMileage(mileage, m_mileageZ, &Nozzle::mileageZChanged);
}

// Adds the distance between two reported positions to the mileage, whatever the direction: from 10
// to 4 with a mileage of 100 gives 106. The distance has to be taken before pos is overwritten.
void Nozzle::setPosition(double p, double &pos, double &mileage, void (Nozzle::*posChanged)(),
                         void (Nozzle::*mileageChanged)())
{
    if (qFuzzyCompare(p, pos))
        return;
    const double travelled = std::abs(p - pos);
    pos = p;
    emit(this->*posChanged)();
    setMileage(mileage + travelled, mileage, mileageChanged);
}

void Nozzle::setPosZ(double z)
{
    setPosition(z, m_posZ, m_mileageZ, &Nozzle::posZChanged, &Nozzle::mileageZChanged);
}

void Nozzle::setPosU(double u)
{
    setPosition(u, m_posU, m_mileageU, &Nozzle::posUChanged, &Nozzle::mileageUChanged);
}

// The order of the tests matters: the switch comes first, then the ids without a part record
// (below -1, -1 and 0), and only a positive id is looked up as a parcel.
QColor Nozzle::cellColor() const
{
    if (!isUsed())
        return QColor(128, 128, 128);
    const int id = payloadId();
    if (id < -1)
        return QColor(0, 0, 0);
    if (id == -1)
        return QColor(165, 42, 42);
    if (id == 0)
        return QColor(0, 0, 128);
    return colorOfParcel(id);
}

// Built anew for each move, so a changed speed level applies from the next move on. The ratios
// must stay in the order crawl, low, medium, high; a swap would compile and give the wrong speed.
SpeedPattern Nozzle::spZ() const
{
    const Config &c = config();
    return MoveArgs::atOptionLevel(c.spZLimit(), {c.srZCrawl(), c.srZLow(), c.srZMedium(), c.srZHigh()}, "z");
}

SpeedPattern Nozzle::spU() const
{
    const Config &c = config();
    return MoveArgs::atOptionLevel(c.spULimit(), {c.srUCrawl(), c.srULow(), c.srUMedium(), c.srUHigh()}, "u");
}

// Both the profile and the target are checked before the card is called, so a bad configuration or
// a target that is not finite throws without starting the axis.
int Nozzle::zTo(double mm)
{
    const SpeedPattern sp = spZ();
    MoveArgs::checkTarget(mm);
    return runMove(m_zTo, sp, config().zMmToPulse(mm));
}

int Nozzle::zToW(double mm)
{
    const SpeedPattern sp = spZ();
    MoveArgs::checkTarget(mm);
    return runMove(m_zToW, sp, config().zMmToPulse(mm));
}

// Only starts the rise; a caller about to move XY needs zWait first, or zUpW instead.
int Nozzle::zUp()
{
    return zTo(0);
}

int Nozzle::zUpW()
{
    return zToW(0);
}

// Waits on the axis itself rather than on one particular move, so it pairs with zTo or zUp started
// earlier.
int Nozzle::zWait()
{
    adlink().axisWait(m_axisZ);
    return 0;
}

double Nozzle::zCmd() const
{
    return config().zPulseToMm(adlink().axisCmd(m_axisZ));
}

int Nozzle::uTo(double deg)
{
    const SpeedPattern sp = spU();
    MoveArgs::checkTarget(deg);
    return runMove(m_uTo, sp, config().uDegToPulse(deg));
}

int Nozzle::uToW(double deg)
{
    const SpeedPattern sp = spU();
    MoveArgs::checkTarget(deg);
    return runMove(m_uToW, sp, config().uDegToPulse(deg));
}

int Nozzle::uZero()
{
    return uTo(0);
}

int Nozzle::uWait()
{
    adlink().axisWait(m_axisU);
    return 0;
}

double Nozzle::uTgt() const
{
    return config().uPulseToDeg(adlink().axisTgt(m_axisU));
}

void Nozzle::setVacuum(bool release, bool supply)
{
    // The flags follow only once both outputs are written.
    adlink().setDoUi(m_ioDoVacuumRelease, release);
    adlink().setDoUi(m_ioDoVacuumSupply, supply);
    setVacuumOn(supply);
    setAirOn(release);
}

// setVacuum writes the release output first, so here the release is off before the supply comes
// on.
int Nozzle::suckUi()
{
    setVacuum(false, true);
    return 0;
}

int Nozzle::puffUi()
{
    setVacuum(true, false);
    return 0;
}

int Nozzle::shutUi()
{
    setVacuum(false, false);
    return 0;
}

// Asks the driver directly and leaves vacuumSensorOn as it is; that property follows onDiChanged
// and may lag behind this answer.
bool Nozzle::vacuumSensed()
{
    return adlink().getDi(m_ioDiVacuumState);
}

// The driver reports every axis to every nozzle, so each one picks out its own two. The setter
// comes before the signal, so a slot of zPosChanged or uPosChanged finds the property up to date.
void Nozzle::onPosChanged(qint32 ax, qint32 pos)
{
    if (ax == m_axisZ) {
        const double z = config().zPulseToMm(pos);
        setPosZ(z);
        emit zPosChanged(z);
    } else if (ax == m_axisU) {
        const double u = config().uPulseToDeg(pos);
        setPosU(u);
        emit uPosChanged(u);
    }
}

void Nozzle::onDiChanged(qint32 boardId, qint32 groupId, qint32 ios)
{
    Q_UNUSED(groupId);
    if (boardId != m_ioDiVacuumState.x())
        return;
    // The point's x is the board and its y the bit: nozzle 2 has y 18, so it is on when bit 18 of
    // ios is set. The remainder keeps the shift below 32, beyond which it would be undefined, and
    // the unsigned type avoids shifting in sign bits.
    setVacuumSensorOn((quint32(ios) >> (quint32(m_ioDiVacuumState.y()) % 32u)) & 1u);
}

// The new value goes through setOrdX, so teaching also raises snapshotChanged; for nozzle 0 it
// makes the others announce a new offX.
void Nozzle::onSaveOrdX()
{
    setOrdX(config().xPulseToMm(adlink().xCmd()));
}

void Nozzle::onSaveNozzle0OffOnRing()
{
    if (Head *head = objectRegistry.head)
        XRAY_CATCH(head->saveNozzle0OffOnRing(m_nozzleId));
}

void Nozzle::onSaveNozzle0Off() {}

void Nozzle::onUTo(double angle)
{
    XRAY_CATCH(uToW(angle));
}

// Counts from the driver's command position, not from the mirrored posU: a command of 90 degrees
// and an angle of -30 turn the axis to 60.
void Nozzle::onURelTo(double angle)
{
    XRAY_CATCH(uToW(config().uPulseToDeg(adlink().axisCmd(m_axisU)) + angle));
}

void Nozzle::onZTo(double pos)
{
    XRAY_CATCH(zToW(pos));
}

// Z grows downward, so a negative step raises the nozzle: from 12.5, a step of -2.5 goes to 10.
void Nozzle::onZRelTo(double pos)
{
    XRAY_CATCH(zToW(config().zPulseToMm(adlink().axisCmd(m_axisZ)) + pos));
}

// The slot behind this blocks until the axis has stopped, so it runs through runUi and not in the
// caller. The bare this is enough because the nozzles live as long as the program.
void Nozzle::uToUi(double angle)
{
    runUi(uToWorker, [this, angle] { onUTo(angle); });
}

void Nozzle::uRelToUi(double angle)
{
    runUi(uRelToWorker, [this, angle] { onURelTo(angle); });
}

void Nozzle::zToUi(double pos)
{
    runUi(zToWorker, [this, pos] { onZTo(pos); });
}

void Nozzle::zRelToUi(double pos)
{
    runUi(zRelToWorker, [this, pos] { onZRelTo(pos); });
}

void Nozzle::cacheIsUsed()
{
    setIsUsedCached(isUsed());
}

void Nozzle::hardReset()
{
    // Nozzle 1 returns to 420; an index outside the table gets 0 instead of reading past its end.
    setOrdX(m_nozzleId >= 0 && m_nozzleId < int(factoryOrdX.size()) ? factoryOrdX[size_t(m_nozzleId)] : 0.0);
    takePayload();
    setIsUsed(true);
}

void Nozzle::ioReset()
{
    takePayload();
}

// Unlike ioReset, which empties the place unconditionally, this does so only when isRegistered
// holds.
void Nozzle::ioClose()
{
    if (isRegistered())
        takePayload();
}

// The keys must match those in ioLoad; a renamed key would be skipped on loading and the saved
// value lost without an error. The held part is left out here and added by ioSnapshotStore.
void Nozzle::ioStore(QJsonObject &json) const
{
    json[QStringLiteral("mileageU")] = m_mileageU;
    json[QStringLiteral("mileageZ")] = m_mileageZ;
    json[QStringLiteral("ordX")] = m_ordX;
    json[QStringLiteral("isUsed")] = isUsed();
}

void Nozzle::ioLoad(const QJsonObject &json)
{
    // A value of the wrong type keeps what the nozzle has: the file is the only copy of
    // the mileage and of the taught ordX.
    if (json.contains(QStringLiteral("mileageU")))
        setMileageU(jsonNumber(json[QStringLiteral("mileageU")], m_mileageU));
    if (json.contains(QStringLiteral("mileageZ")))
        setMileageZ(jsonNumber(json[QStringLiteral("mileageZ")], m_mileageZ));
    if (json.contains(QStringLiteral("ordX")))
        setOrdX(jsonNumber(json[QStringLiteral("ordX")], m_ordX));
    // A missing key gives an undefined value, which is not a bool, so absence and a wrong type
    // both keep the present switch.
    if (const QJsonValue v = json[QStringLiteral("isUsed")]; v.isBool())
        setIsUsed(v.toBool());
}

void Nozzle::ioSnapshotStore(QJsonObject &json) const
{
    ioStore(json);
    json[QStringLiteral("payloadId")] = payloadId();
}

void Nozzle::ioSnapshotLoad(const QJsonObject &json)
{
    ioLoad(json);
    // An older snapshot has no payload: the nozzle keeps what it has.
    if (json.contains(QStringLiteral("payloadId")))
        setPayloadId(jsonWhole(json[QStringLiteral("payloadId")], payloadId(), Holder::Free,
                               std::numeric_limits<int>::max()));
}

void nozzleListCreate()
{
    const Adlink &driver = adlink();
    const qint32 board = driver.b204Id();
    // Nozzle 2 gets supply output 18, release output 22 and sensor input 18. Supply and sensor
    // share a number because outputs and inputs are addressed separately. A second call would
    // append four more nozzles to the list.
    for (int n = 0; n < 4; ++n)
        nozzleList.append(new QmlEdge<Nozzle>(n, driver.axisU(n), driver.axisZ(n), QPoint(board, 16 + n),
                                              QPoint(board, 20 + n), QPoint(board, 16 + n)));
    // Starts at 1 because connecting nozzle 0's signal to itself would recurse without end. The
    // forwarded signal also triggers snapshotChanged on the other nozzles, though their own ordX
    // has not changed.
    for (int n = 1; n < 4; ++n)
        QObject::connect(nozzleList[0], &Nozzle::ordXChanged, nozzleList[n], &Nozzle::ordXChanged);
}
