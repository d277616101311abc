#include "SocketVisionCheck.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/PoolTask.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "vision/SocketJob.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>

std::map<int, std::map<int, std::shared_ptr<socket_job>>> deviceVisionJobs;

namespace {

XImage &hub()
{
    auto *image = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!image)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no vision hub for the socket checks"));
    return *image;
}

int skipReadyCheck()
{
    return objectRegistry.option ? objectRegistry.option->skipReadyCheck() : 9;
}

QString boolText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(SocketVisionCheck)
};

// Waits for every job of one unit's entry and names the sockets not found empty; the
// entry is emptied on the way.
QStringList collect(std::map<int, std::shared_ptr<socket_job>> &jobs, QJsonObject &attached)
{
    QStringList names;
    for (auto it = jobs.begin(); it != jobs.end(); it = jobs.erase(it)) {
        const std::shared_ptr<socket_job> &job = it->second;
        wait_socket_vision_check(job);
        const int status = job->status->load();
        if (status == 6)
            continue;
        const QString name = job->socket->cellLongName();
        attached.insert(name, QStringLiteral("status: %1").arg(status));
        names << name;
    }
    return names;
}

void reportFound(Device *device, const QString &brief, const QJsonObject &attached, const char *function,
                 int line)
{
    const Ex ex(Exx::EX_DEVICE_ICINSOCKET, Texts::tr("ICINSOCKET"), brief, attached,
                QDateTime::currentDateTime(), QString::fromUtf8(function), line);
    qCWarning(lcX) << "found ic in socket" << ex;
    device->setEmptyError(ex);
}

} // namespace

QList<Socket *> f_get_sockets_to_do_empty_check_on(Device *device)
{
    const int skip = skipReadyCheck();
    QList<Socket *> chosen;
    for (Socket *socket : device->ioCells()) {
        const bool used = socket->isUsed();
        const bool inactive = socket->isEmpty();
        const int hunger = socket->risk();
        const bool result = used && inactive && hunger >= skip;
        qCInfo(lcX).noquote() << QStringLiteral(
                                     "vs:%1 :%2 used %3 inactive %4 hunger %5 >= skip %6 => result %7")
                                     .arg(device->ioTag(), socket->cellLongTag())
                                     .arg(boolText(used), boolText(inactive))
                                     .arg(hunger)
                                     .arg(skip)
                                     .arg(boolText(result));
        if (result)
            chosen << socket;
    }
    return chosen;
}

void f_do_socket_vision_check(const QList<Socket *> &sockets)
{
    const int skip = skipReadyCheck();
    for (Socket *socket : sockets) {
        if (socket->risk() < skip)
            continue;
        std::shared_ptr<socket_job> job = hub()._snapSocket(socket, false);
        deviceVisionJobs[socket->device()->deviceIndex()][socket->socketIdx()] = job;
        job->sema->acquire();
        // A check that fails counts as occupied when collected; it never stops the run.
        startPoolTask(95, [job] {
            try {
                proc_job(job);
            } catch (const Ex &ex) {
                qCCritical(lcX) << ex;
            } catch (...) {
                qCCritical(lcX) << "std exception";
            }
        });
    }
}

void proc_job(std::shared_ptr<socket_job> job)
{
    EnterLeaveGuard released([] {}, [&job] { job->sema->release(); });
    XImage &image = hub();
    const Ack a = image._calcW_(job->idJob);
    const Ack b = image._calcW_(job->sktJob);
    if (a.ex()) {
        qCWarning(lcX) << *a.ex();
        job->status->store(1);
        return;
    }
    if (b.ex()) {
        qCWarning(lcX) << *b.ex();
        job->status->store(2);
        return;
    }
    if (!b.r()) {
        job->status->store(3);
        return;
    }
    if (!a.r()) {
        job->status->store(4);
        return;
    }
    const double h = b.q();
    const double l = a.q();
    const socketcheck::Verdict verdict = socketcheck::judge(h, l);
    qCInfo(lcX).noquote() << job->socket->cellLongTag() << socketcheck::verdictText(verdict, h, l);
    // Occupied 5, empty 6, might be occupied 7, might be empty 8, undecided 9.
    job->status->store(5 + int(verdict));
    job->socket->setRisk(0);
}

void wait_socket_vision_check(std::shared_ptr<socket_job> job)
{
    while (job->sema->available() == 0) {
        qCDebug(lcX).noquote() << job->socket->cellLongTag() << "for vision job";
        QThread::msleep(100);
    }
}

void wait_device_vision_job(Device *device)
{
    const auto entry = deviceVisionJobs.find(device->deviceIndex());
    if (entry == deviceVisionJobs.end())
        return;
    QJsonObject attached;
    const QStringList names = collect(entry->second, attached);
    deviceVisionJobs.erase(entry);
    if (!names.isEmpty())
        reportFound(device, Texts::tr("IC in socket(s): %01, found by CV.").arg(names.join(QLatin1Char(','))),
                    attached, Q_FUNC_INFO, __LINE__);
}

void wait_device_vision_jobs()
{
    for (auto entry = deviceVisionJobs.begin(); entry != deviceVisionJobs.end();
         entry = deviceVisionJobs.erase(entry)) {
        QJsonObject attached;
        const QStringList names = collect(entry->second, attached);
        Device *device = deviceList.value(entry->first, nullptr);
        if (names.isEmpty() || !device)
            continue;
        reportFound(device, Texts::tr("IC in socket(s): %01.").arg(names.join(QLatin1Char(','))), attached,
                    Q_FUNC_INFO, __LINE__);
    }
}
