#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include "core/LifeCycle.h"

#include <atomic>
#include <optional>

// Brings the stateful machine components up and down as a whole: opens them, waits for
// their running work, stores and restores the machine snapshot (any.json) and the
// per-label project files (tags/<label>.json), resets them to their soft or factory
// state, re-derives the media roles and closes them. It keeps
// no machine state of its own. Every step runs on the user-interface thread; no failure
// leaves it as an exception.
class Statistics;
class XImage;

class Initializer : public QObject, public MachineLifeCycle {
    Q_OBJECT

public:
    // How long a caller on another thread waits for the user-interface thread to take up
    // a snapshot object; once taken up, it waits until the object is applied.
    static constexpr int hopLimitMs = 10000;
    // How long the close waits for changes from outside that are being applied (each is
    // taken up within the one bound and then stores itself) before it goes on.
    static constexpr int changesCloseMs = 30000;

    // The snapshot is "any.json" in libraryFolder.
    explicit Initializer(const QString &libraryFolder, QObject *parent = nullptr);
    ~Initializer() override;

    QString snapshotPath() const { return m_snapshotPath; }

    Q_INVOKABLE void openUi();
    Q_INVOKABLE void closeUi();
    Q_INVOKABLE void waitUi();
    Q_INVOKABLE void loadUi();
    Q_INVOKABLE void storeUi();
    Q_INVOKABLE void hardResetUi();
    Q_INVOKABLE void ioResetUi();
    Q_INVOKABLE void newIoUi();
    Q_INVOKABLE void syncUi();
    Q_INVOKABLE void initUi();
    Q_INVOKABLE void uninitUi();
    // What the screen calls the place (pocket, socket, nozzle) a tag names, for the
    // interface's texts about places the machine lists by their tags.
    Q_INVOKABLE QString placeName(const QString &tag) const;
    // Why the media cannot take a change given as their snapshot sections
    // ({"TubeOut":{"ioCap":2}}), in the screen's words; empty when they can. The window
    // asks before it writes anything, by the rule a client's post is judged by.
    Q_INVOKABLE QString mediaRefusal(const QJsonObject &sections) const;
    // Why no run could work these media roles (IOTYPE values), in the screen's words;
    // empty when one can. The I/O configuration window asks before it writes anything.
    Q_INVOKABLE QString rolesRefusal(int input, int output, int aux, int ng) const;
    // The status bar's choice: the four roles taken and given to the media when a run
    // can work them; else nothing changes, the reason goes to the error list, and false.
    Q_INVOKABLE bool chooseRolesUi(int input, int output, int aux, int ng);
    // What the operator just switched (a unit's or a socket's use) stored at once, as a
    // route's change is before its answer: the store's failure, empty when it is stored.
    Q_INVOKABLE QString storeChangeUi();

    // The snapshot as an object, without the file. Runs on the caller's thread: it waits
    // there for the components, then reads them on the user-interface thread.
    QJsonObject prop();

    QString resetHard() override;
    QString resetSoft() override;
    Applied applySnapshot(const QJsonObject &snapshot, const Judge &judge) override
    {
        return setProp(snapshot, judge);
    }
    QString storeConfirmed(bool changed) override;
    QString storeRoomMissing() const override;
    void projectLeaving() override { onNewProjectStarted(); }
    void projectEntered() override { onNewProjectFinished(); }
    QString notLoaded() const override;

    // The last close ran and could not store the snapshot: the process ends with
    // status 3 instead of 0.
    bool closeNotStored() const { return m_closeNotStored.load(); }

signals:
    void initBegin();
    void initEnd();
    void uninitBegin();
    void uninitEnd();
    // Requests carried to the user-interface thread; the emitter waits for them.
    void newIoConfig();
    void hardReset();
    void softReset();
    void setPropS(QJsonObject jsonObject);
    void newProjectStarted();
    void newProjectFinished();

public slots:
    // Callable from any thread; from another one each returns when the work is done.
    void onNewIoConfig();
    void onHardReset();
    void onSoftReset();

public:
    // Applies a snapshot object, without the file: every section or none. Refused while
    // an automatic mode or a unit's job runs, and when a member is no snapshot section;
    // the answer holds the refusal, empty when the object was applied, and why its store
    // failed. From another thread it waits for the user-interface thread at most
    // hopLimitMs to take the work up. judge, when given, decides there what is applied.
    // Not a slot: setPropS reaches it, without a judge.
    Applied setProp(const QJsonObject &jsonObject, const Judge &judge = {});

public slots:
    // The project label's own file: stored when a project is left, loaded when the next
    // one has its label and mode.
    void onNewProjectStarted();
    void onNewProjectFinished();

    // A change of what any section keeps of a setting or a teaching (the snapshot's
    // watch) is stored shortly after the first one; see storeChanges.
    void scheduleStore();

    // The plugin process: every event is only logged.
    void onErrorOccurred(QProcess::ProcessError error);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus = QProcess::NormalExit);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();
    void onStarted();
    void onStateChanged(QProcess::ProcessState newState);

public:
    // Starts the companion program when enabled: program plus arguments, never through a
    // shell; nothing is waited for. init() calls it with the configuration's values.
    void startPlugin(bool enabled, const QString &program, const QStringList &arguments);
    const QProcess &plugin() const { return *m_plugin; }

private:
    void init();
    void uninit();
    void open();
    void close();
    void _wait();
    // After the wait of a reset asked from outside: true (and the refusal kept for the
    // caller) when a run or a unit's job still goes.
    bool refusedWhileBusy(const char *what);
    void _hardReset();
    void _softReset();
    void _newIo();

    void _load();
    // False when the snapshot could not be written (logged with the system's cause); a
    // snapshot kept because it was not loaded here counts as stored. With clearCheckpoint
    // the snapshot takes over from the holders' checkpoint.
    bool _store(bool clearCheckpoint = true);
    // The store of a confirmed change: it does not wait for the components, and while
    // the machine is busy it leaves the holders' checkpoint, which is newer than any
    // snapshot taken during a run. The answer is why nothing was stored, empty when it was.
    // answered: a change waits for this store to answer; the checkpoint then names its
    // scopes in a synced write before it returns.
    QString storeChanges(bool answered);
    // Connects every section's change to scheduleStore, once.
    void watchChanges();
    int _snapshotLoad(const QJsonObject &json);
    int _snapshotStore(QJsonObject &json);
    void _verify();
    // The file as an object; none when it does not open or is no object that could be
    // kept aside, an empty one (the text kept aside) when it is not an object.
    std::optional<QJsonObject> readObject(const QString &path, const QString &what);
    void _labelStore();
    void _labelLoad();
    // Why a snapshot object may not be applied now; empty when it may.
    static QString snapshotRefusal(const QJsonObject &json);
    QString labelPath() const;

    // On another thread than this object's: the request is carried over (or refused once
    // the machine is closed) and the caller is to return.
    bool hopped(void (Initializer::*request)(), const char *what);
    // Once the machine is closed, nothing may open, store or reset it again.
    bool refusedAfterClose(const char *what) const;
    // A text that is not a snapshot (what names the file's kind) goes aside under a name
    // of its own, never to be overwritten by the next store; false when it stays put.
    bool keepAside(const QString &path, const QString &what, const QString &why);

    // The production scopes present, with their snapshot keys, in visiting order.
    struct Scope {
        Statistics *scope;
        QString key;
    };
    static QList<Scope> scopes();
    static XImage *vision();

    // No parent: it goes with this object, never before.
    QProcess *m_plugin;
    const QString m_libraryFolder;
    const QString m_snapshotPath;
    std::atomic<bool> m_closed{false};
    // The snapshot on file was taken in or written here (or there was none): only then
    // may a store write over it. A snapshot that could not be read is kept for the
    // operator.
    std::atomic<bool> m_snapshotOwned{false};
    // The holders' checkpoint of a program that did not close is taken at the first
    // load only: later loads are the operator's.
    bool m_checkpointTaken = false;
    std::atomic<bool> m_mainLoopGone{false};
    std::atomic<bool> m_closeNotStored{false};
    // Why the last store failed, as logged; a change taken since the last store that
    // succeeded is owed to the file. Both on the user-interface thread.
    QString m_storeFailure;
    bool m_storeOwed = false;
    // The refusal of the last reset asked from outside, written on the user-interface
    // thread before the caller's blocking hop returns.
    QString m_resetRefusal;
    // The first load of the snapshot has run (whatever it found): from then on the
    // components hold the machine's state, not their factory values.
    std::atomic<bool> m_loaded{false};
    QTimer m_storeSoon;
    bool m_watching = false;
};
