// The steps the site jobs are made of: the clamp, the empty check, the readiness check
// with re-seating, the run request, the status wait and the writing of the results.
#include "Device.h"

#include "Socket.h"
#include "core/ActiveObject.h"
#include "core/HaltSleep.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "head/Clamp.h"
#include "media/Parcel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>

namespace {

QString bits(const QList<bool> &values)
{
    QStringList texts;
    for (bool v : values)
        texts << (v ? QStringLiteral("1") : QStringLiteral("0"));
    return texts.join(QLatin1Char(','));
}

QString codes(const QList<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(','));
}

// An 8-digit pattern of a socket mask, socket 7 first.
QString pattern(int mask)
{
    // Mask 5, sockets 0 and 2, gives 00000101; the 0xff cut keeps the text at eight digits
    // whatever the higher bits hold.
    return QStringLiteral("%1").arg(uint(mask) & 0xffu, 8, 2, QLatin1Char('0'));
}

// Without an active object registered, nothing counts as halting.
bool halting()
{
    const ActiveObject *active = objectRegistry.activeObject;
    return active && active->isHalting();
}

// Dereferences the registered options unchecked, so they must be in place before a site step runs.
const Option &options()
{
    return *objectRegistry.option;
}

} // namespace

// Off means closed. Requests the close with switchOff and returns; the jobs use
// __clamp_off_and_wait__ instead, because their next step needs the sockets shut. The lock covers
// both the state check and the switch, so no other clamp step can come between them.
void Device::__clamp_off__()
{
    QMutexLocker lock(&m_clampLock);
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Close";
    if (clampIsOn()) {
        clamp()->switchOff();
        qCDebug(lcX) << ioTag() << "clamp"
                     << "switch off";
    }
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Closing";
}

void Device::__clamp_off_and_wait__()
{
    QMutexLocker lock(&m_clampLock);
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Close";
    // A clamp that is already off is not switched again. If clampIsOn throws, the locker frees the
    // clamp lock on the way out.
    if (clampIsOn()) {
        clamp()->switchOffW();
        qCDebug(lcX) << ioTag() << "clamp"
                     << "switched off";
    }
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Closed";
}

void Device::__clamp_on_and_wait__()
{
    QMutexLocker lock(&m_clampLock);
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Open";
    if (!clampIsOn()) {
        clamp()->switchOnW();
        qCDebug(lcX) << ioTag() << "clamp"
                     << "switched on";
    }
    qCDebug(lcX) << ioTag() << "clamp"
                 << "Opened";
}

// Throws for a unit without a clamp, which is why callers use clamp() right afterwards without a
// null check. It takes no lock itself: the three clamp steps call it with m_clampLock already
// held.
bool Device::clampIsOn()
{
    Clamp *c = clamp();
    if (!c)
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Device", "programmer unit without clamp;"),
                 {{"device", ioName()}});
    return c->isOn();
}

// Re-seats the parts by opening and closing the clamp once. It ends closed because __readyToRun__
// repeats its check on clamped sockets. Each clamp step takes and frees m_clampLock itself, so
// this method must not hold it.
void Device::__correct__()
{
    toAction(DEVICE_ACTION_OPENING);
    __clamp_on_and_wait__();
    toAction(DEVICE_ACTION_CLOSING);
    __clamp_off_and_wait__();
}

// Parts found in sockets are stored through setEmptyError and not thrown, so siteJob still opens
// the clamp and ends the unit as done. Only a failed call, a clamp failure or a reply of the wrong
// length ends it bad.
void Device::__is_empty__()
{
    const QList<Socket *> cells = ioCells();
    int mask = 0;
    unsigned bit = 1;
    for (Socket *s : cellsByName()) {
        if (s->isUsedCached() && s->isEmpty())
            mask |= int(bit);
        // Rotates instead of shifting: 1, 2, 4 and so on up to 128 for the eighth socket.
        bit = (bit << 1) | (bit >> 31);
    }
    const QList<bool> result = callIsEmpty(mask);
    qCInfo(lcX).noquote() << ioTag() << "is_empty"
                          << "mask" << mask << bits(result);
    // The reply is indexed by socket below, so its length must match the working sockets first.
    if (result.size() != cells.size())
        EX_THROW(Exx::EX_DEVICE_BADRES,
                 tr("Programmer %1 answered %2 sockets (is_empty), the machine has %3 for it.")
                     .arg(ioName())
                     .arg(result.size())
                     .arg(cells.size()),
                 {{"is_empty", bits(result)}, {"cell_no", int(cells.size())}});

    QStringList occupied;
    for (Socket *s : cells) {
        const int idx = s->socketIdx();
        if (!(mask & (1 << idx)))
            continue;
        // True means the socket was found empty, and its risk drops to 0 until _siteRun raises it
        // again. With mask 5 and a reply of 1,1,0, socket 0 is cleared, socket 1 is skipped as not
        // asked about, and socket 2 is listed as occupied.
        if (result.at(idx))
            s->setRisk(0);
        else
            occupied << s->cellLongName();
    }
    if (occupied.isEmpty())
        return;

    QJsonArray emptyArray;
    QJsonArray maskArray;
    for (int i = 0; i < result.size(); ++i) {
        emptyArray.append(result.at(i));
        // The bound of 31 keeps the shift within the positive range of int.
        maskArray.append(i < 31 && (mask & (1 << i)) != 0);
    }
    // The fresh time stamp makes this a new finding for setEmptyError, even when the same sockets
    // are occupied as last time.
    const Ex found(Exx::EX_DEVICE_ICINSOCKET, tr("ICINSOCKET"),
                   tr("IC in socket(s): %01.").arg(occupied.join(QLatin1Char(','))),
                   QJsonObject{{"device", ioName()}, {"is_empty", emptyArray}, {"mask", maskArray}},
                   QDateTime::currentDateTime(), QString::fromUtf8(Q_FUNC_INFO), __LINE__);
    qCWarning(lcX) << ioTag() << "found ic in socket" << found;
    setEmptyError(found);
}

// With a maximum of 3, k runs 2, 1, 0: up to three checks, each followed by a re-seat if a held
// part has no contact. Using up the rounds throws nothing, and a maximum of 0 skips the check
// altogether.
void Device::__readyToRun__()
{
    const int max = options().icSocketCorrection();
    qCDebug(lcX) << ioTag() << "max correction" << max;
    for (int k = max - 1; k >= 0; --k) {
        qCDebug(lcX) << ioTag() << "correction " << k;
        // Checked once a round, so a halt ends the job before the next request; siteJob then
        // records the failure and marks the held parts.
        if (halting())
            EX_THROW(Exx::EX_USER_HALT,
                     QCoreApplication::translate("Device", "User Halting, aborted at (%01)")
                         .arg(QCoreApplication::translate("Device", "wait device %1.").arg(ioName())));
        const int mask = usedMask();
        toAction(DEVICE_ACTION_PINCHECKING);
        const QList<bool> result = callReadyToRun(mask);
        qCInfo(lcX).noquote() << ioTag() << "ready_to_run"
                              << "mask" << mask << bits(result);
        const QList<Socket *> cells = ioCells();
        if (result.size() != cells.size())
            EX_THROW(Exx::EX_DEVICE_BADRES,
                     tr("Programmer %1 answered %2 sockets (ready_to_run), the machine has %3 for it.")
                         .arg(ioName())
                         .arg(result.size())
                         .arg(cells.size()),
                     {{"info", bits(result)}, {"cell_no", int(cells.size())}});

        int notReady = 0;
        for (Socket *s : cells) {
            // Only sockets holding a registered part can cause a re-seat; a negative answer for an
            // empty one is ignored.
            if (!s->isRegistered() || result.at(s->socketIdx()))
                continue;
            qCWarning(lcX) << ioTag() << "socket" << s->cellShortTag() << "not ready.";
            s->setRedoCount(s->redoCount() + 1);
            notReady |= 1 << s->socketIdx();
        }
        if (!notReady)
            break;

        int ready = 0;
        for (int i = 0; i < result.size() && i < SocketCount; ++i)
            if (result.at(i))
                ready |= 1 << i;
        // For the log: X not asked, G ready, B not ready. Mask 7 with sockets 0 and 2 ready gives
        // G,B,G,X,X,X,X,X; the reversed copy lines up with the bit patterns, socket 7 first.
        QStringList letters;
        for (int i = 0; i < SocketCount; ++i) {
            const bool masked = mask & (1 << i);
            letters << (!masked              ? QStringLiteral("X")
                        : (ready & (1 << i)) ? QStringLiteral("G")
                                             : QStringLiteral("B"));
        }
        QStringList downwards = letters;
        std::reverse(downwards.begin(), downwards.end());
        qCWarning(lcX).noquote() << ioTag() << "readiness" << pattern(ready) + QStringLiteral(", mask")
                                 << pattern(mask) << "=>" << downwards.join(QLatin1Char(','))
                                 << "; reversed:" << letters.join(QLatin1Char(','));
        // The unit counts one redo per re-seat, however many sockets caused it; each such socket
        // has counted its own above.
        setRedoCount(redoCount() + 1);
        qCDebug(lcX) << ioTag() << "correction" << k;
        __correct__();
    }
    qCInfo(lcX) << ioTag() << "correction done";
}

void Device::__run__()
{
    qCDebug(lcX) << ioTag() << "__run__";
    toAction(DEVICE_ACTION_RUNNING);
    const QDateTime now = QDateTime::currentDateTime();
    // Stamped before the request goes out, because __update__ measures each part's duration from
    // this time.
    for (Socket *s : ioCells())
        if (s->isRegistered())
            if (Parcel *part = s->payload())
                part->setStartAt(now);
    const int mask = usedMask();
    const bool ack = callRun(mask);
    qCInfo(lcX) << ioTag() << "run"
                << "mask" << mask << ack;
    // A refused run throws, so siteJob never reaches __wait__ and fails the held parts.
    if (!ack)
        EX_THROW(Exx::EX_DEVICE_BADRES, tr("Failed to run."), {{"device", ioName()}});
}

// Polls until the programmer reports 3 (done) and returns one result code per working socket.
// Status 1 keeps it polling; anything else throws. _siteResume enters here directly, so a resumed
// run gets a full new timeout.
QList<int> Device::__wait__()
{
    const EntryRaiiObject_dyn trace(QString::fromUtf8(Q_FUNC_INFO) + QLatin1Char(' ') + ioTag());
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int status = callStatus();
        qCDebug(lcX) << ioTag() << "status" << status << "; elapsed" << timer.elapsed() << "ms";
        if (status == 1) {
            // Halt and timeout are looked at only while the programmer is still running, so
            // results that are already finished are collected even under a halt.
            if (halting())
                EX_THROW(
                    Exx::EX_USER_HALT,
                    QCoreApplication::translate("Device", "User Halting, aborted at (%01)")
                        .arg(QCoreApplication::translate("Device", "wait device status %1.").arg(ioName())));
            const qint64 elapsed = timer.elapsed();
            // The option is in seconds: 60 allows 60000 ms. Widening before the multiplication
            // avoids int overflow.
            if (elapsed > qint64(options().icOpTimeout()) * 1000)
                EX_THROW(Exx::EX_DEVICE_TIMEOUT,
                         QCoreApplication::translate("Device", "Device (%1) Timed out (%2).  ")
                             .arg(ioName())
                             .arg(elapsed),
                         {{"device", ioName()}});
            sleepUnlessHalted(options().machStatusUpdateInterval());
            continue;
        }
        if (status == 3) {
            const QList<int> info = callInfo();
            qCInfo(lcX) << ioTag() << "opinfo" << info;
            if (info.size() == ioCells().size())
                return info;
            EX_THROW(Exx::EX_DEVICE_BADRES,
                     QCoreApplication::translate("Device", "The programmer configuration changed!"),
                     {{"device", ioName()}});
        }
        // Indexed by the programmer's own status numbers, which differ from DEVICE_STATUS: here 1
        // is running and 3 is done. A number outside the list gives an empty name.
        static const QStringList names{QStringLiteral("BAD"), QStringLiteral("RUNNING"),
                                       QStringLiteral("READY"), QStringLiteral("DONE")};
        const QString name = status >= 0 && status < names.size() ? names.at(status) : QString();
        EX_THROW(
            Exx::EX_DEVICE_BADRES,
            QCoreApplication::translate("Device", "The programmer should NOT be in state: %1.").arg(name),
            {{"device", ioName()}});
    }
}

// Runs after the clamp has opened, as the last step of a run or resume. Code 0 is a pass, any
// other code a failure.
void Device::__update__(const QList<int> &info)
{
    const QList<Socket *> cells = ioCells();
    // The project's socket count is read anew on each call, so the length is checked again
    // although __wait__ has compared it.
    if (info.size() != cells.size())
        EX_THROW(Exx::EX_DEVICE_BADRES,
                 tr("Programmer %1 answered %2 sockets (opinfo), the machine has %3 for it.")
                     .arg(ioName())
                     .arg(info.size())
                     .arg(cells.size()),
                 {{"info", codes(info)}, {"cell_no", int(cells.size())}});
    for (Socket *s : cells) {
        if (!s->isRegistered())
            continue;
        const int code = info.at(s->socketIdx());
        Parcel *part = s->payload();
        if (part)
            part->setRetCode(code);
        if (code != 0) {
            s->setFail(s->fail() + 1);
            s->setSessFail(s->sessFail() + 1);
            s->setFailInRowCount(s->failInRowCount() + 1);
        } else {
            s->setPass(s->pass() + 1);
            // One pass ends the socket's failure streak, while its totals keep growing.
            s->setFailInRowCount(0);
            s->setSessPass(s->sessPass() + 1);
        }
        emit s->codeChanged();
        emit s->cellColorChanged();
        if (part) {
            const QDateTime stop = QDateTime::currentDateTime();
            part->setStopAt(stop);
            // From milliseconds to seconds: 12500 becomes 12.5.
            part->setDuration(double(part->startAt().msecsTo(stop)) / 1000.0);
        }
    }
    // Sums the streaks of all working sockets, including those without a part this time: 2, 0 and
    // 1 give 3. A pass therefore lowers the unit's figure only by its own socket's share.
    int sum = 0;
    for (Socket *s : cells)
        sum += s->failInRowCount();
    setFailInRowCount(sum);
}
