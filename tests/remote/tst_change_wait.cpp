// Every change a route makes on the thread that owns what it changes (the window's thread,
// where the options, the snapshot, the scopes, the resets and the held pockets live) waits
// for it at most one bound, its turn in the change lane included: it is then answered 503
// with Retry-After and nothing of it is applied, or it is applied and answered. A change never
// waits behind the snapshot reads that wait for a run's workers. Changes that meet the
// machine's close are applied, stored and answered before it, or refused after it has begun.

#include "CrowdClients.h"
#include "MediaWorld.h"
#include "RemoteWorld.h"
#include "app/Initializer.h"
#include "core/About.h"
#include "core/LifeCycle.h"
#include "core/Sys.h"
#include "records/Job.h"
#include "records/SnapshotService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// The options, the media, the parcels with a held pocket, the job and the life cycle of a
// machine, behind the remote interface.
struct ChangeWorld {
    ChangeWorld()
    {
        objectRegistry.about = &about;
        objectRegistry.sys = &sys;
        objectRegistry.job = &job;
        machineLifeCycle = &initializer;
        SnapshotService::install();
        media.openSessions();
        initializer.openUi();
        held->setPayloadId(Holder::Unavailable);
        media.parcels.setHeldPockets({held->cellLongTag()});
    }
    ~ChangeWorld()
    {
        machineLifeCycle = nullptr;
        objectRegistry.job = nullptr;
    }
    void setChangeWait(int ms)
    {
        QMetaObject::invokeMethod(
            remote.daemon, [this, ms] { remote.daemon->setChangeWait(ms); }, Qt::BlockingQueuedConnection);
    }

    MediaWorld media;
    RemoteWorld remote{{}, RemoteWorld::WithDaemon};
    About about;
    Sys sys;
    Job job;
    Initializer initializer{remote.dir.path()};
    Cell *held = media.trayM.cell(1);
};

// One request on a connection of its own, from a thread of its own: the window's thread may
// be busy meanwhile. Its whole answer and the time it took.
struct Client {
    QByteArray answer;
    qint64 ms = -1;
    std::atomic<bool> done{false};
    std::thread thread;

    Client(int port, const QByteArray &request)
        : thread([this, port, request] {
              QElapsedTimer clock;
              clock.start();
              const int fd = connectTo(port, 20000);
              if (fd >= 0 &&
                  ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
                  answer = readWholeAnswer(fd);
              ms = clock.elapsed();
              if (fd >= 0)
                  ::close(fd);
              done = true;
          })
    {
    }
    ~Client()
    {
        if (thread.joinable())
            thread.join();
    }
    int status() const { return answer.mid(9, 3).toInt(); }
};

// A run's worker: registered and busy, so that a snapshot read waits for it, until stopped.
class RunWorker {
public:
    explicit RunWorker(ActiveObject &active)
        : m_thread([this, &active] {
              active.registerCurrentThread(900);
              while (m_working)
                  QThread::msleep(5);
              active.unregisterCurrentThread(900);
          })
    {
    }
    ~RunWorker() { stop(); }
    void stop()
    {
        m_working = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_working{true};
    std::thread m_thread;
};

QByteArray post(const QByteArray &target, const QByteArray &body)
{
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

} // namespace

class TstChangeWait : public QObject {
    Q_OBJECT

private slots:
    void windowThreadBusy_data();
    void windowThreadBusy();
    void changeNotBehindSnapshotReads();
    void abandonedReadsAreNotServed();
    void changeWaitingWhenTheCloseBeginsIsRefused();
    void changesMeetingTheCloseAreKeptOrRefused();
};

void TstChangeWait::windowThreadBusy_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("POST /option") << post("/option?name=speed&value=2", {});
    QTest::newRow("POST /options") << post("/options", R"({"speed":2})");
    QTest::newRow("POST /io/release") << post("/io/release", R"({"pocket":"TrayM::Cell1"})");
    QTest::newRow("POST /job") << post("/job", R"({"name":"busy","qty":5,"is_total":false})");
    QTest::newRow("POST /property") << post("/property", R"({"option":{"speed":2}})");
    QTest::newRow("POST /action/soft_reset") << post("/action/soft_reset", {});
}

// The window's thread takes no event for longer than the bound (2 s here, 10 s in the
// program) while a client posts a change: the answer is 503 with Retry-After within the bound
// and a little, and once that thread is free again nothing of the change has been applied.
// Posted again with the thread free, the same change is applied and answered.
void TstChangeWait::windowThreadBusy()
{
    QFETCH(QByteArray, request);
    constexpr int boundMs = 2000;
    ChangeWorld world;
    world.setChangeWait(boundMs);
    const QString tag = world.held->cellLongTag();
    const int speed = world.media.option.speed();
    const QString jobName = world.job.name();
    {
        Client client(world.remote.httpPort, request);
        // Busy: this thread sleeps without taking events until the answer came and a while.
        QElapsedTimer busy;
        busy.start();
        while (!client.done && busy.elapsed() < 6 * boundMs)
            QThread::msleep(5);
        QThread::msleep(200);
        client.thread.join();
        QVERIFY2(client.status() == 503, client.answer.constData());
        QVERIFY2(client.answer.contains("Retry-After: 1"), client.answer.constData());
        QVERIFY2(client.answer.contains("machine busy (user-interface thread)"), client.answer.constData());
        QVERIFY2(client.ms >= boundMs - 100 && client.ms < 3 * boundMs,
                 qPrintable(QString::number(client.ms)));
    }
    // The hop the route gave up on comes round now, and changes nothing.
    QTest::qWait(300);
    QCOMPARE(world.media.option.speed(), speed);
    QCOMPARE(world.media.parcels.heldPockets(), QStringList{tag});
    QCOMPARE(world.job.name(), jobName);
    // The window's thread free: taken and answered.
    Client again(world.remote.httpPort, request);
    QElapsedTimer free;
    free.start();
    while (!again.done && free.elapsed() < 30000)
        QTest::qWait(10);
    again.thread.join();
    QVERIFY2(again.status() == 200, again.answer.constData());
}

// A read of the whole snapshot waits for the run's workers (20 s at most); a change posted
// behind it, on another connection, is answered at once, not after it.
void TstChangeWait::changeNotBehindSnapshotReads()
{
    ChangeWorld world;
    // A run's worker, busy while the read waits.
    RunWorker worker(world.remote.active);
    QTest::qWait(100);
    Client read(world.remote.httpPort, "GET /property HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::qWait(300);
    Client change(world.remote.httpPort, post("/option?name=speed&value=2", {}));
    QElapsedTimer clock;
    clock.start();
    while (!change.done && clock.elapsed() < 30000)
        QTest::qWait(10);
    QVERIFY2(change.status() == 200, change.answer.constData());
    QVERIFY2(change.ms < 5000, qPrintable(QString::number(change.ms)));
    QVERIFY2(!read.done, "the read did not wait for the worker");
    QCOMPARE(world.media.option.speed(), 2);
    worker.stop();
    while (!read.done && clock.elapsed() < 40000)
        QTest::qWait(10);
    QCOMPARE(read.status(), 200);
}

// During a run a snapshot read waits for the run's workers (20 s at most). Two clients that
// give up on theirs (they close their connections) take the wait away with them: a section
// read sent behind them is answered within one snapshot wait, not after two.
void TstChangeWait::abandonedReadsAreNotServed()
{
    ChangeWorld world;
    RunWorker worker(world.remote.active);
    const QByteArray snapshotRead("GET /property HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    for (int client = 0; client < 2; ++client) {
        const int fd = connectTo(world.remote.httpPort, 20000);
        QVERIFY(fd >= 0);
        QCOMPARE(::send(fd, snapshotRead.constData(), size_t(snapshotRead.size()), MSG_NOSIGNAL),
                 ssize_t(snapshotRead.size()));
        // Its time-out: it waits a while for the answer, then closes.
        QTest::qWait(1000);
        ::close(fd);
    }
    Client section(world.remote.httpPort, "GET /query/property/tray_m HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QElapsedTimer clock;
    clock.start();
    while (!section.done && clock.elapsed() < 60000)
        QTest::qWait(10);
    section.thread.join();
    std::fprintf(stderr, "section read behind two abandoned snapshot reads: %lld ms\n",
                 static_cast<long long>(section.ms));
    QVERIFY2(section.status() == 200, section.answer.constData());
    // The section as it stands, not the empty one a read answers without the interface thread.
    const QJsonObject read =
        QJsonDocument::fromJson(section.answer.mid(section.answer.indexOf("\r\n\r\n") + 4)).object();
    QVERIFY2(!read.isEmpty(), section.answer.constData());
    // Neither abandoned read waits on for the workers once its client went; a snapshot wait is
    // 20 s.
    QVERIFY2(section.ms < 5000, qPrintable(QString::number(section.ms)));
    QVERIFY(world.remote.log.count(QStringLiteral("read dropped"), QtInfoMsg) +
                world.remote.log.count(QStringLiteral("read not answered"), QtInfoMsg) >=
            1);
}

QTEST_MAIN(TstChangeWait)

// A change waits for the window's thread (its route's checks passed) when the close begins
// there: it is refused whole, 503 "machine closed", and the machine and the snapshot the close
// stored keep what they had. Applied, it would have come after the close had begun.
void TstChangeWait::changeWaitingWhenTheCloseBeginsIsRefused()
{
    ChangeWorld world;
    const int speed = world.media.option.speed();
    const int posted = speed == 2 ? 1 : 2;
    Client client(world.remote.httpPort, post("/options", "{\"speed\":" + QByteArray::number(posted) + "}"));
    // Busy: the change reaches its route and waits for this thread.
    QThread::msleep(500);
    world.initializer.uninitUi();
    for (QDeadlineTimer limit(30000); !client.done && !limit.hasExpired();)
        QTest::qWait(10);
    client.thread.join();
    QVERIFY2(client.status() == 503 && client.answer.contains("machine closed"), client.answer.constData());
    QCOMPARE(world.media.option.speed(), speed);
    QFile file(world.initializer.snapshotPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll())
                 .object()
                 .value(QStringLiteral("option"))[QStringLiteral("speed")]
                 .toInt(),
             speed);
}

// Four connections post changes one after another (three options, the job) while the close
// begins and after it, as the event loop goes on until the program ends: every change is
// answered 200 before the close's store or 503 "machine closed" after it, never 500, and the
// machine holds what the snapshot stored: nothing applied after the close.
void TstChangeWait::changesMeetingTheCloseAreKeptOrRefused()
{
    ChangeWorld world;
    struct Stream {
        QByteArray key;
        QList<QByteArray> answers;
        QMutex lock;
        std::thread thread;
    };
    const QList<QByteArray> keys{"slotPickStableTime", "slotPlaceStableTime", "socketPickStableTime", "job"};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Stream>> streams;
    const int port = world.remote.httpPort;
    for (const QByteArray &key : keys) {
        streams.push_back(std::make_unique<Stream>());
        Stream *stream = streams.back().get();
        stream->key = key;
        stream->thread = std::thread([stream, port, &stop] {
            const int fd = connectTo(port, 20000);
            for (int i = 1; fd >= 0 && !stop && i < 1000; ++i) {
                const QByteArray request =
                    stream->key == "job"
                        ? post("/job", "{\"name\":\"close-" + QByteArray::number(i) +
                                           "\",\"qty\":5,\"is_total\":false}")
                        : post("/options", "{\"" + stream->key + "\":" + QByteArray::number(i) + "}");
                if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
                    break;
                bool whole = false;
                const QByteArray answer = readWholeAnswer(fd, &whole);
                if (!whole)
                    break;
                QMutexLocker locked(&stream->lock);
                stream->answers << answer;
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    const auto answered = [&](Stream &stream) {
        QMutexLocker locked(&stream.lock);
        return stream.answers.size();
    };
    for (QDeadlineTimer limit(30000); !limit.hasExpired();) {
        QTest::qWait(10);
        if (std::all_of(streams.cbegin(), streams.cend(), [&](const auto &s) { return answered(*s) >= 3; }))
            break;
    }
    world.initializer.uninitUi();
    // The program's event loop goes on until it ends: the changes still coming are served.
    QTest::qWait(1500);
    stop = true;
    for (const auto &stream : streams)
        stream->thread.join();
    QFile file(world.initializer.snapshotPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject options;
    world.media.option.prop(options);
    for (const auto &stream : streams) {
        int kept = 0;
        int refused = 0;
        for (const QByteArray &answer : std::as_const(stream->answers)) {
            const int status = answer.mid(9, 3).toInt();
            const bool closed = status == 503 && answer.contains("machine closed");
            QVERIFY2((status == 200 && refused == 0) || closed,
                     qPrintable(QStringLiteral("%1, change %2: %3")
                                    .arg(QString::fromLatin1(stream->key))
                                    .arg(kept + refused + 1)
                                    .arg(QString::fromUtf8(answer.right(200)))));
            (closed ? refused : kept) += 1;
        }
        QVERIFY2(kept > 0 && refused > 0, qPrintable(QStringLiteral("%1: %2 kept, %3 refused")
                                                         .arg(QString::fromLatin1(stream->key))
                                                         .arg(kept)
                                                         .arg(refused)));
        if (stream->key == "job") {
            const QString name = QStringLiteral("close-%1").arg(kept);
            QCOMPARE(stored.value(QStringLiteral("job")).toObject().value(QStringLiteral("name")).toString(),
                     name);
            QCOMPARE(world.job.name(), name);
        } else {
            const QString key = QString::fromLatin1(stream->key);
            QCOMPARE(stored.value(QStringLiteral("option")).toObject().value(key).toInt(), kept);
            QCOMPARE(options.value(key).toInt(), kept);
        }
    }
}

#include "tst_change_wait.moc"
