/*
 * Keeps the record of one part and turns the ids it stores into devices, media and cells. Ids are
 * plain ints, resolved on each call against deviceList or ioList, so the record holds no pointers
 * to them. A failed resolution ends in failOutOfRange, which throws; the name getters catch that
 * in nameOf and give empty text. The table macros generate setters that compare through sameValue
 * and signal real changes. The two vision statuses sit behind mutexes, the other fields have no
 * lock.
 */
#include "Parcel.h"

#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/UnsafeVariables.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "media/Cell.h"
#include "media/Io.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

bool sameValue(double a, double b)
{
    // The tolerance is relative: 1000.0 and 1000.0000000001 count as equal, so no signal goes out.
    // Against 0.0 only an exact zero is equal, so a tiny first duration still counts as a change.
    return qFuzzyCompare(a, b);
}
template <typename T> bool sameValue(const T &a, const T &b)
{
    return a == b;
}

QString ackText(const Ack &ack)
{
    return QString::fromUtf8(ackToJsonText(ack));
}

// The medium of ioList whose ioId is id.
Io *mediumWithId(int id)
{
    for (Io *io : ioList())
        if (io && int(io->ioId()) == id)
            return io;
    return nullptr;
}

// Matches on cellIdx, not on the position in the list; null entries are skipped and the first
// match wins.
Cell *cellWithIdx(Io *io, int idx)
{
    for (Cell *cell : io->ioCells())
        if (cell && cell->cellIdx() == idx)
            return cell;
    return nullptr;
}

} // namespace

Parcel::Parcel(QObject *parent) : QObject(parent) {}

Parcel::Parcel(int parcelId, QObject *parent) : QObject(parent)
{
    setParcelId(parcelId);
}

// Leaves isDirty alone, unlike the setters built from the dirty table.
void Parcel::setParcelId(int parcelId)
{
    if (m_parcelId == parcelId)
        return;
    m_parcelId = parcelId;
    emit parcelIdChanged();
}

void Parcel::setIsDirty(bool isDirty)
{
    if (m_isDirty == isDirty)
        return;
    m_isDirty = isDirty;
    emit isDirtyChanged();
}

// The store must see every write of a record, even one that changes nothing.
#define PARCEL_DIRTY_SETTER(type, name, Name, init)                                                          \
    void Parcel::set##Name(const type &value)                                                                \
    {                                                                                                        \
        setIsDirty(true);                                                                                    \
        if (sameValue(m_##name, value))                                                                      \
            return;                                                                                          \
        m_##name = value;                                                                                    \
        emit name##Changed();                                                                                \
    }
// isDirty is raised before the comparison: setMark(3) on a clean parcel whose mark is 3 emits
// isDirtyChanged but no markChanged. A slot run directly by isDirtyChanged still reads the old
// field value.
PARCEL_DIRTY_TABLE(PARCEL_DIRTY_SETTER)
#undef PARCEL_DIRTY_SETTER

#define PARCEL_PLAIN_SETTER(type, name, Name, init)                                                          \
    void Parcel::set##Name(const type &value)                                                                \
    {                                                                                                        \
        if (sameValue(m_##name, value))                                                                      \
            return;                                                                                          \
        m_##name = value;                                                                                    \
        emit name##Changed();                                                                                \
    }
PARCEL_PLAIN_TABLE(PARCEL_PLAIN_SETTER)
#undef PARCEL_PLAIN_SETTER

int Parcel::cvSocketStatus() const
{
    QMutexLocker lock(&m_cvSocketMutex);
    return m_cvSocketStatus;
}

// No signal announces the status; waitCvSocketDone notices it at its next poll.
void Parcel::setCvSocketStatus(int status)
{
    QMutexLocker lock(&m_cvSocketMutex);
    m_cvSocketStatus = status;
}

int Parcel::cvOutCellStatus() const
{
    QMutexLocker lock(&m_cvOutCellMutex);
    return m_cvOutCellStatus;
}

void Parcel::setCvOutCellStatus(int status)
{
    QMutexLocker lock(&m_cvOutCellMutex);
    m_cvOutCellStatus = status;
}

// Only status 1 holds the caller. With 0 it returns at once, so the status must be 1 before the
// wait starts, or the caller runs on without a result.
void Parcel::waitCvSocketDone() const
{
    ENTRY_TRACE();
    QElapsedTimer clock;
    clock.start();
    while (cvSocketStatus() == 1) {
        // Halt is tested before the time limit, so a halted run reports the halt even when the
        // limit has passed too.
        if (objectRegistry.activeObject && objectRegistry.activeObject->isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(QStringLiteral("socket cv")));
        if (clock.elapsed() > m_cvSocketWaitLimitMs) {
            const QString text = QStringLiteral("cv is timeout; parcel (%1), nozzle (%2), status (%3).")
                                     .arg(m_parcelId)
                                     .arg(m_inNozzleId)
                                     .arg(cvSocketStatus());
            // The operator may switch the limit off and let a slow vision job finish.
            if (qEnvironmentVariable(UnsafeVariables::noVisionTimeout) != QLatin1String("OFF"))
                EX_THROW(Exx::EX_GENERIC, text);
            qCCritical(lcX).noquote() << text;
        }
        QThread::msleep(10);
    }
}

// Has to throw on every path: callers that return a pointer end with this call and have no return
// after it. With 4 cells and id 7 the text is "!_cells.length() [4] <= (_id) [7]". Media are
// matched by ioId, so for them the length is not the limit that was tested.
void Parcel::failOutOfRange(qsizetype length, int id, const char *listName) const
{
    qCCritical(lcX) << *this;
    EX_THROW(
        Exx::EX_GENERIC,
        QStringLiteral("!_%1.length() [%2] <= (_id) [%3]").arg(QLatin1String(listName)).arg(length).arg(id));
}

Device *Parcel::ptDevice() const
{
    return entryAt(deviceList, m_idDevice, "devices");
}

Device *Parcel::ptDestDevice() const
{
    return entryAt(deviceList, m_idDestDevice, "devices");
}

// A wrong device id throws in ptDevice first, naming "devices". The socket id is then a position
// in that device's list, not a cellIdx.
Socket *Parcel::ptSocket() const
{
    return entryAt(ptDevice()->ioCells(), m_idSocket, "cells");
}

Socket *Parcel::ptDestSocket() const
{
    return entryAt(ptDestDevice()->ioCells(), m_idDestSocket, "cells");
}

Io *Parcel::ptIn() const
{
    if (Io *io = mediumWithId(m_idIn))
        return io;
    failOutOfRange(ioList().size(), m_idIn, "inputs");
}

// The cell id means something only within the medium of idIn, so that is resolved first; an error
// naming "cells" therefore says the medium was found.
Cell *Parcel::ptInCell() const
{
    Io *io = ptIn();
    if (Cell *cell = cellWithIdx(io, m_idInCell))
        return cell;
    failOutOfRange(io->ioCells().size(), m_idInCell, "cells");
}

Io *Parcel::ptOut() const
{
    if (Io *io = mediumWithId(m_idOut))
        return io;
    failOutOfRange(ioList().size(), m_idOut, "outputs");
}

Cell *Parcel::ptOutCell() const
{
    Io *io = ptOut();
    if (Cell *cell = cellWithIdx(io, m_idOutCell))
        return cell;
    failOutOfRange(io->ioCells().size(), m_idOutCell, "cells");
}

Io *Parcel::ptDestOut() const
{
    if (Io *io = mediumWithId(m_idDestOut))
        return io;
    failOutOfRange(ioList().size(), m_idDestOut, "outputs");
}

Cell *Parcel::ptDestCell() const
{
    Io *io = ptDestOut();
    if (Cell *cell = cellWithIdx(io, m_idDestCell))
        return cell;
    failOutOfRange(io->ioCells().size(), m_idDestCell, "cells");
}

// The name getters end here, so a place that cannot be resolved does not throw into a property
// read. With idDevice at -1, reading Device logs failOutOfRange's critical record, then a warning,
// and gives empty text.
template <typename Resolve> QString Parcel::nameOf(Resolve resolve, const char *property) const
{
    try {
        return resolve();
    } catch (const Ex &ex) {
        qCWarning(lcX).noquote() << QStringLiteral("parcel (%1) has no %2: %3")
                                        .arg(m_parcelId)
                                        .arg(QLatin1String(property), ex.brief());
    } catch (const std::exception &ex) {
        qCWarning(lcX) << "parcel" << m_parcelId << "has no" << property << ex.what();
    }
    return QString();
}

QString Parcel::nameDevice() const
{
    return nameOf([this] { return ptDevice()->ioTag(); }, "Device");
}
QString Parcel::nameDestDevice() const
{
    return nameOf([this] { return ptDestDevice()->ioTag(); }, "DestDevice");
}
// The text depends on idDevice too, but the property is announced by idSocket's change. Set
// idDevice first, so that a binding woken by idSocket reads the matching device.
QString Parcel::nameSocket() const
{
    return nameOf([this] { return ptSocket()->cellLongTag(); }, "Socket");
}
QString Parcel::nameDestSocket() const
{
    return nameOf([this] { return ptDestSocket()->cellLongTag(); }, "DestSocket");
}
QString Parcel::nameIn() const
{
    return nameOf([this] { return ptIn()->ioTag(); }, "In");
}
QString Parcel::nameInCell() const
{
    return nameOf([this] { return ptInCell()->cellLongTag(); }, "InCell");
}
QString Parcel::nameOut() const
{
    return nameOf([this] { return ptOut()->ioTag(); }, "Out");
}
QString Parcel::nameOutCell() const
{
    return nameOf([this] { return ptOutCell()->cellLongTag(); }, "OutCell");
}
QString Parcel::nameDestOut() const
{
    return nameOf([this] { return ptDestOut()->ioTag(); }, "DestOut");
}
QString Parcel::nameDestCell() const
{
    return nameOf([this] { return ptDestCell()->cellLongTag(); }, "DestCell");
}

QString Parcel::debugText() const
{
    const auto num = [](int n) { return QString::number(n); };
    const auto time = [](const QDateTime &t) { return t.toString(Qt::TextDate); };
    // All values go in through one arg call, so a % sequence inside the JSON of an offset is not
    // taken for a placeholder. The values must stay in the order of the numbers in the text.
    return QStringLiteral(
               "parcelId %1, isDirty %2, pickAt %3, startAt %4, stopA %5, placeAt %6, outNozzleId %7, "
               "inNozzleId %8, idDestSocke %9, idDestDevice %10, idDevice %11, idSocket %12, "
               "idOutCell %13, idOu %14, idDestCell %15, idDestOut %16, idInCell %17, idIn %18, "
               "retCod %19, mark %20, embed %21, offsetSocket %22, offsetOutCell %23, redoCount %24,")
        .arg(num(m_parcelId), num(m_isDirty ? 1 : 0), time(m_pickAt), time(m_startAt), time(m_stopAt),
             time(m_placeAt), num(m_outNozzleId), num(m_inNozzleId), num(m_idDestSocket), num(m_idDestDevice),
             num(m_idDevice), num(m_idSocket), num(m_idOutCell), num(m_idOut), num(m_idDestCell),
             num(m_idDestOut), num(m_idInCell), num(m_idIn), num(m_retCode), num(m_mark), num(m_embed),
             ackText(m_offsetSocket), ackText(m_offsetOutCell), num(m_redoCount));
}

QDebug operator<<(QDebug dbg, const Parcel &parcel)
{
    QDebugStateSaver saver(dbg);
    // Without noquote the quotation marks in the JSON would be escaped; the saver restores the
    // stream's settings afterwards.
    dbg.noquote() << parcel.debugText();
    return dbg;
}
