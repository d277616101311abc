/*
 * Declares an HTTP server object for QML whose replies follow its properties. The lists
 * NYMRA_DOUBLES and NYMRA_TEXTS are expanded several times, into accessors, members with defaults,
 * setters and the conf reply, so that a property's key and default stand in one place. The run
 * reply writes the start times, run numbers and turn places that the status reply reads. The
 * settings for the bad unit, the turns and the failing sites are atomics, so another thread may
 * change them while requests are answered; the maps, lists and texts are plain and belong to the
 * object's thread.
 */
#pragma once

#include <QAbstractSocket>
#include <QDateTime>
#include <QHttpServer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <atomic>

class QTcpServer;

// A programmer server inside the program: answers the programmer units' REST requests
// with fixed replies shaped by its properties, so the machine runs without units.
class Nymra : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(double      buggyWait                    READ buggyWait                    WRITE setBuggyWait                    NOTIFY buggyWaitChanged)
    Q_PROPERTY(double      wait                         READ wait                         WRITE setWait                         NOTIFY waitChanged)
    Q_PROPERTY(double      emptyWait                    READ emptyWait                    WRITE setEmptyWait                    NOTIFY emptyWaitChanged)
    Q_PROPERTY(double      readyToRunWait               READ readyToRunWait               WRITE setReadyToRunWait               NOTIFY readyToRunWaitChanged)
    Q_PROPERTY(double      opinfoRatio                  READ opinfoRatio                  WRITE setOpinfoRatio                  NOTIFY opinfoRatioChanged)
    Q_PROPERTY(double      emptyRatio                   READ emptyRatio                   WRITE setEmptyRatio                   NOTIFY emptyRatioChanged)
    Q_PROPERTY(double      readyToRunRatio              READ readyToRunRatio              WRITE setReadyToRunRatio              NOTIFY readyToRunRatioChanged)
    Q_PROPERTY(double      mountedAdapterCheckPassRatio READ mountedAdapterCheckPassRatio WRITE setMountedAdapterCheckPassRatio NOTIFY mountedAdapterCheckPassRatioChanged)
    Q_PROPERTY(QString     name                         READ name                         WRITE setName                         NOTIFY nameChanged)
    Q_PROPERTY(QString     mode                         READ mode                         WRITE setMode                         NOTIFY modeChanged)
    Q_PROPERTY(QString     device                       READ device                       WRITE setDevice                       NOTIFY deviceChanged)
    Q_PROPERTY(QString     sid                          READ sid                          WRITE setSid                          NOTIFY sidChanged)
    Q_PROPERTY(QString     checksum                     READ checksum                     WRITE setChecksum                     NOTIFY checksumChanged)
    Q_PROPERTY(QString     barcode                      READ barcode                      WRITE setBarcode                      NOTIFY barcodeChanged)
    Q_PROPERTY(QString     projectBarcode               READ projectBarcode               WRITE setProjectBarcode               NOTIFY projectBarcodeChanged)
    Q_PROPERTY(QString     vendor                       READ vendor                       WRITE setVendor                       NOTIFY vendorChanged)
    Q_PROPERTY(QString     category                     READ category                     WRITE setCategory                     NOTIFY categoryChanged)
    Q_PROPERTY(QString     inst                         READ inst                         WRITE setInst                         NOTIFY instChanged)
    Q_PROPERTY(QString     ic                           READ ic                           WRITE setIc                           NOTIFY icChanged)
    Q_PROPERTY(QString     icCompositeCode              READ icCompositeCode              WRITE setIcCompositeCode              NOTIFY icCompositeCodeChanged)
    Q_PROPERTY(QString     layer                        READ layer                        WRITE setLayer                        NOTIFY layerChanged)
    Q_PROPERTY(QString     loc                          READ loc                          WRITE setLoc                          NOTIFY locChanged)
    Q_PROPERTY(QString     valid                        READ valid                        WRITE setValid                        NOTIFY validChanged)
    Q_PROPERTY(QStringList why                          READ why                          WRITE setWhy                          NOTIFY whyChanged)
    Q_PROPERTY(bool        isOn                         READ isOn                         WRITE setIsOn                         NOTIFY isOnChanged)
    Q_PROPERTY(QString     listenError                  READ listenError                                                        CONSTANT)
    Q_PROPERTY(int         port                         READ port                                                               CONSTANT)
    // clang-format on

public:
    // The doubles and texts of the conf reply: property, setter, reply key, default.
#define NYMRA_DOUBLES(X)                                                                                     \
    X(buggyWait, setBuggyWait, "buggy_wait", 1.0)                                                            \
    X(wait, setWait, "wait", 10.0)                                                                           \
    X(emptyWait, setEmptyWait, "empty_wait", 1.0)                                                            \
    X(readyToRunWait, setReadyToRunWait, "ready_to_run_wait", 1.0)                                           \
    X(opinfoRatio, setOpinfoRatio, "opinfo_ratio", 0.99)                                                     \
    X(emptyRatio, setEmptyRatio, "empty_ratio", 0.99)                                                        \
    X(readyToRunRatio, setReadyToRunRatio, "ready_to_run_ratio", 0.99)                                       \
    X(mountedAdapterCheckPassRatio, setMountedAdapterCheckPassRatio, "mounted_adapter_check_pass_ratio", 0.99)
// Of both lists, only wait and mode shape other replies: wait the status, mode the number of
// sites. The rest just appear in the conf reply. A new entry also needs its changed signal, and a
// Q_PROPERTY if QML is to see it, both written by hand.
#define NYMRA_TEXTS(X)                                                                                       \
    X(name, setName, "name", "fake")                                                                         \
    X(mode, setMode, "mode", "S4")                                                                           \
    X(device, setDevice, "device", "fake")                                                                   \
    X(sid, setSid, "sid", "fake")                                                                            \
    X(checksum, setChecksum, "checksum", "fake")                                                             \
    X(barcode, setBarcode, "barcode", "fake")                                                                \
    X(projectBarcode, setProjectBarcode, "project_barcode", "fake")                                          \
    X(vendor, setVendor, "vendor", "fake")                                                                   \
    X(category, setCategory, "category", "fake")                                                             \
    X(inst, setInst, "inst", "fake")                                                                         \
    X(ic, setIc, "ic", "fake")                                                                               \
    X(icCompositeCode, setIcCompositeCode, "ic_composite_code", "fake")                                      \
    X(layer, setLayer, "layer", "fake")                                                                      \
    X(loc, setLoc, "loc", "fake")                                                                            \
    X(valid, setValid, "valid", "fake")

    static constexpr quint16 defaultPort = 8080;

    // QML creates the object through this constructor. It listens on defaultPort right away, so a
    // second object made this way beside the first finds the port taken and tells so in
    // listenError.
    explicit Nymra(QObject *parent = nullptr);
    // Serves on another port; 0 picks a free one (see serverPort).
    explicit Nymra(quint16 port, QObject *parent = nullptr);
    ~Nymra() override;

#define NYMRA_DECLARE_DOUBLE(prop, setter, key, init)                                                        \
    double prop() const                                                                                      \
    {                                                                                                        \
        return m_##prop;                                                                                     \
    }                                                                                                        \
    void setter(double value);
// The setter is only declared here; its body, which emits the signal, is expanded in the source
// file from the same list.
#define NYMRA_DECLARE_TEXT(prop, setter, key, init)                                                          \
    QString prop() const                                                                                     \
    {                                                                                                        \
        return m_##prop;                                                                                     \
    }                                                                                                        \
    void setter(const QString &value);
    NYMRA_DOUBLES(NYMRA_DECLARE_DOUBLE)
    NYMRA_TEXTS(NYMRA_DECLARE_TEXT)
#undef NYMRA_DECLARE_DOUBLE
#undef NYMRA_DECLARE_TEXT
    QStringList why() const
    {
        return m_why;
    }
    // Emits whyChanged only on a real change. The conf reply joins the list with commas, so an
    // entry that holds a comma looks there like two.
    void setWhy(const QStringList &value);
    // False until the first timer tick, about a second after construction, even when the server
    // already listens; serverPort tells it at once.
    bool isOn() const
    {
        return m_isOn;
    }
    // Changes the flag alone: it neither opens nor closes the socket, and the next timer tick puts
    // the socket's state back.
    void setIsOn(bool value);

    // The port it listens on; 0 when it does not listen.
    quint16 serverPort() const;
    // The port it was made for, and why it does not listen there (empty when it does).
    int port() const
    {
        return m_port;
    }
    QString listenError() const
    {
        return m_listenError;
    }
    // The is_empty replies of this unit (-1: of none) lack their key, as those of a
    // unit that is not well.
    void setBadIsEmptyUnit(int unit)
    {
        m_badIsEmptyUnit.store(unit);
    }
    // With count > 0 the first count units that run take turns: a run of one of them is
    // done only once all others but one (at least one) have started a run after it, as
    // when the gantry serves every unit before it comes back, whatever the programming
    // time. 0 ends every run held so.
    void setTurns(int count)
    {
        // Units that already hold a turn place keep it, even across a call with 0; a later count
        // above 0 applies to them again.
        m_turns.store(count);
    }
    // The sites (a bit per site) whose opinfo reply is the failure code 1 in place of
    // 0; none by default, as the interface's simulator answers.
    void setFailingSites(quint32 mask)
    {
        // Bit 0 is the first site: mask 2 turns the second opinfo entry into 1, for every unit
        // alike. Bits beyond the site count have no effect.
        m_failingSites.store(mask);
    }

    QJsonObject replyConf() const;
    // Acknowledges every request, also for a unit whose run is not over. It is not const because
    // it writes the run records that replyStatus reads.
    QJsonObject replyRun(int unit, int run);
    QJsonObject replyStatus(int unit) const;
    // Does not look at the unit or its runs: the results are there before, during and after a run.
    QJsonObject replyOpinfo(int unit) const;
    // Sites read as empty even while the unit has a run under way, as the run records are not
    // consulted.
    QJsonObject replyIsEmpty(int unit) const;
    QJsonObject replyReadyToRun(int unit) const;
    QJsonObject replyHwinfo(int unit) const;

signals:
    // The setter emits each of these after the member has changed, so a handler reads the new
    // value from the getter.
    void buggyWaitChanged();
    void waitChanged();
    void emptyWaitChanged();
    void readyToRunWaitChanged();
    void opinfoRatioChanged();
    void emptyRatioChanged();
    void readyToRunRatioChanged();
    void mountedAdapterCheckPassRatioChanged();
    void nameChanged();
    void modeChanged();
    void deviceChanged();
    void sidChanged();
    void checksumChanged();
    void barcodeChanged();
    void projectBarcodeChanged();
    void vendorChanged();
    void categoryChanged();
    void instChanged();
    void icChanged();
    void icCompositeCodeChanged();
    void layerChanged();
    void locChanged();
    void validChanged();
    void whyChanged();
    void isOnChanged();

public slots:
    // start connects these three slots to the listening socket, but they do nothing: the
    // connections are left to the HTTP server bound to it.
    void onAcceptError(QAbstractSocket::SocketError socketError);
    void onNewConnection();
    void onPendingConnectionAvailable();

protected:
    // start sets up a single timer, so the event's timer id is not checked.
    void timerEvent(QTimerEvent *event) override;

private:
    // Runs once, from the constructor. A second call would create another pair of servers and
    // another timer beside the first.
    void start(quint16 port);
    // The site count of the per-socket replies: the last character of mode as a digit.
    int sites() const;

// The list's init becomes the member's default, in force before the constructor body calls start,
// so the first request already finds every conf value.
#define NYMRA_MEMBER_DOUBLE(prop, setter, key, init) double m_##prop = init;
#define NYMRA_MEMBER_TEXT(prop, setter, key, init) QString m_##prop = QStringLiteral(init);
    NYMRA_DOUBLES(NYMRA_MEMBER_DOUBLE)
    NYMRA_TEXTS(NYMRA_MEMBER_TEXT)
#undef NYMRA_MEMBER_DOUBLE
#undef NYMRA_MEMBER_TEXT
    QStringList m_why{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                      QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                      QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")};
    bool m_isOn = false;
    // Written in start and not changed afterwards, as its CONSTANT property requires; the same
    // holds for m_listenError.
    int m_port = 0;
    QString m_listenError;
    std::atomic<int> m_badIsEmptyUnit{-1};

    QHttpServer *server = nullptr;
    QTcpServer *tcpServer = nullptr;
    // Start of each unit's last run. A unit without an entry reads as an invalid time, which
    // replyStatus takes as no run yet; entries are not removed.
    QMap<int, QDateTime> runStart;
    std::atomic<int> m_turns{0};
    std::atomic<quint32> m_failingSites{0};
    // Each unit's last run by its place in the order of all runs, from 1.
    QMap<int, quint64> runNumber;
    // Counts the runs of all units together, so the later of two runs has the higher number even
    // when both start in the same millisecond.
    quint64 runCount = 0;
    // The units that hold a turn place, in the order they joined and each at most once.
    QList<int> turnUnits;
    // True while an enrolled unit must still read as running although its wait is over. With 2 or
    // 3 turns one other unit's later run releases it; with 8 turns six others must have run later.
    bool heldForTurn(int unit) const;
};
