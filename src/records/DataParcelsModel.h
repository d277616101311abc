#pragma once

#include "auto/RunRecords.h"
#include "media/ParcelLookup.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class Parcel;

// The parcel store: hands out parcel ids, owns the parcels, answers look-ups by id from
// any thread and writes each parcel as one row of table parcel of sessions.db. The list
// model lives on the user-interface thread; its map changes and its database work run on
// the records thread (the model's own thread until one is given), so a run that records
// a part never waits for the interface. Callers on other threads reach the records
// thread through blocking-queued calls and wait until the work is done. The rows the
// views see follow the map by queued calls to the model's thread.
class DataParcelsModel : public QAbstractListModel, public ParcelLookup {
    Q_OBJECT
    Q_PROPERTY(int nextParcelId READ nextParcelId WRITE setNextParcelId NOTIFY nextParcelIdChanged)
    Q_PROPERTY(QStringList heldPockets READ heldPockets NOTIFY heldPocketsChanged)

public:
    // The largest parcel id ever handed out: 2^31 - 2, so the next id stays an int.
    static constexpr int lastParcelId = 2147483646;

    explicit DataParcelsModel(QObject *parent = nullptr);
    ~DataParcelsModel() override;

    // Moves the map's changes and the database work to thread, before it starts.
    void setRecordsThread(QThread *thread);
    QThread *recordsThread() const;
    // Runs work on the records thread, waiting for it (directly when already there or
    // when that thread does not run); what it throws is raised again here.
    void onRecordsThread(const std::function<void()> &work) const;

    // Every role of a row gives its Parcel as an object; the map's order is the rows'.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int nextParcelId() const { return m_nextParcelId.load(); }
    void setNextParcelId(int id);

    // A new parcel's id, the record made and its row written on the model's thread
    // before it returns; EX_AUTO_LOGIC once the ids are used up, EX_SQLITE_PARCEL when
    // the row cannot be written (the id is then not used). One caller at a time: the
    // running cycle.
    int newParcel();
    // Throws EX_AUTO_LOGIC for an id of 0 or below; null, logged, for an unknown id.
    Parcel *parcel(int id) const override;
    std::optional<int> retCodeOf(int id) const override;
    bool contains(int id) const;
    QList<int> keys() const;

    // Drops the parcels no cell, working socket or nozzle carries any more, writing the
    // dirty ones first. A database failure goes to XRay.
    void onVacuum();

    // During a run, after a part's record: drops the parcels no cell, working socket or
    // nozzle carries any more whose rows hold them whole (neither dirty nor owing a
    // count nor left behind), writing nothing, so that the store holds the parts in the
    // holders however long the run goes. On the records thread.
    void releaseCarriedNoMore();

    // Writes the parcel's row when it is dirty, on the model's thread; the caller's
    // transaction holds it. EX_SQLITE_PARCEL when it fails (the parcel stays dirty).
    void write(int id);
    // A part placed whose record was refused owes its count, the scopes by name as
    // ScopeCount gives them: its row is written only together with that count, at the
    // store's next write of it (a vacuum, a sync, a run's start, the close before the
    // snapshot). The snapshot keeps what is owed; the parcel stays dirty.
    void owe(int id, const QJsonObject &count);
    QList<int> owing() const;
    // Writes the row of every part that owes its count together with the count, each in
    // a transaction of its own, then raises the counts shown; a row already written as
    // placed was counted with it. Through onRecordsThread; the first failure throws.
    void settleOwed();
    // settleOwed, each part on its own: one whose row cannot be written stays owed and
    // is logged, and the others are settled all the same (a reset that drops what is owed).
    void settleWhatCan();
    // Forgets what the parts outside inCells owe: a checkpoint put them back where they
    // were before their place, and the clearing that deals with them counts them.
    void keepOwedOf(const QSet<int> &inCells);
    // The records of always and the dirty ones of ifDirty, in the snapshot's form.
    QJsonArray recordsOf(const QSet<int> &always, const QSet<int> &ifDirty) const;
    // Takes the records (replacing those of the same id), then reads every other parcel
    // it holds and each id of held from its row, which replaces the snapshot's copy; an
    // id of held with neither is logged. On the model's thread.
    void recover(const QJsonArray &records, const QSet<int> &held);
    // Writes the rows of these parts as their records stand (what recover took from a
    // checkpoint), but of those that owe their count, whose rows go with it. Through
    // onRecordsThread; the first failure throws.
    void storeRecovered(const QList<int> &ids);
    // Where a part picked from a pocket whose record never came was taken from: the
    // medium (its IOID), the pocket, the nozzle and when the pick began.
    struct PickSource {
        int medium = -1;
        int cell = -1;
        int nozzle = -1;
        QDateTime at;
    };
    // After recover: the row a pick writes for its part before the pick's record (the
    // part's first row, no result and no pick time) of every part no holder holds (held)
    // and that owes no count was left by a kill or a power cut during that pick, which the
    // restart took back: the part came from a pocket that keeps it as a part without a
    // record, and its nozzle is to be checked. Each such row (and the store's record of the
    // part, when a snapshot gave it one) gets the result of a part left on a nozzle by an
    // interrupted run (interrupted) and, when it is the one part of the pick under way
    // (pick), where it came from. The ids settled. Through onRecordsThread; the first
    // failure throws.
    QList<int> settleStrays(const QSet<int> &held, int interrupted, const std::optional<PickSource> &pick);

    // The parts an interrupted run left in sockets or on nozzles, named at start; a
    // production run is refused until a clearing run or a reset has dealt with them.
    QList<int> leftBehind() const;
    void setLeftBehind(const QList<int> &ids);
    // The media's pockets (by tag) a move may have reached when its record was never
    // written: out of use until the operator has checked one and released it, or its
    // medium is reset. A pocket its medium has given back is left out.
    QStringList heldPockets() const;
    void setHeldPockets(const QStringList &tags);
    // The production page's buttons for a held pocket: PocketRelease::release.
    Q_INVOKABLE QString releasePocket(const QString &tag, bool holdsPart = false);

    // Next id from the table's largest id; EX_SQLITE_PARCEL when the database fails,
    // cannot be written or has no id left. A lock another connection holds is only
    // logged: it says nothing of the starts to come.
    int ioOpen();
    // The "dataParcelsModel" section: "parcels" in id order and "nextId".
    int ioSnapshotStore(QJsonObject &section);
    int ioStore(QJsonObject &section);
    // Replaces the parcels by those of the section and raises the next id to the
    // section's when that is larger; ids never go back. A "nextId" outside
    // 1 .. lastParcelId is refused with a log line. The snapshot also carries
    // "leftBehind".
    int ioSnapshotLoad(const QJsonObject &section);
    int ioLoad(const QJsonObject &section);
    // Writes every dirty parcel (a failure goes to XRay, the others are still written),
    // then deletes every parcel (shutdown, after every holder has let go of its payload).
    int ioClose();
    // Forgets every parcel without deleting it, and the parts left behind (hard
    // reset); the next id stays. Parts that still owe their counts are named in the log
    // as left uncounted (settleWhatCan comes first).
    int ioReset();

signals:
    void nextParcelIdChanged();
    void heldPocketsChanged();
    void insert(QJsonObject jsonObject);
    void vacuum();
    void syncing(int id);

public slots:
    void onNewParcelId();
    // Writes the parcel's row when it is dirty, then marks it clean. A database failure
    // goes to XRay; an unknown id is logged.
    void onSyncing(int id);
    void onInsert(QJsonObject jsonObject);

private:
    bool isOnRecordsThread() const;
    // Has the model's thread apply a change of the rows, at once when on it.
    void publish(std::function<void()> change);
    // The rows become the map as it stands (the caller holds the lock); released
    // parcels are deleted once no row shows them.
    void publishMap(const QList<Parcel *> &released);
    // A parcel made off the model's thread lives on it like the others.
    Parcel *adopted(Parcel *parcel) const;
    void connectHops(QObject *context);
    static void checkId(int id);
    // The record of id, logged either way; the caller holds the lock.
    Parcel *findLocked(int id) const;
    void initNextParcelId();
    void syncLocked(int id);
    void settleOne(int id, const QJsonObject &count);
    // What is owed by the records of a snapshot or checkpoint; the caller holds the
    // write lock.
    void takeOwed(const QJsonArray &records);
    void vacuumNow();
    // Writes the parcel as its row, replacing the earlier one.
    void _storeOne(Parcel *parcel);
    // Every positive payload id of the media's cells, the units' working sockets and
    // the nozzles.
    static QSet<int> heldParcelIds();
    QString mapText() const;

    QMap<int, Parcel *> m_parcels;
    // The map's values in its order, so row r is found at once; new ids only grow, so
    // a new parcel's row is normally appended. Touched on the model's thread only.
    QList<Parcel *> m_rows;
    // The records thread's stand-in, for queued calls there; none: the model's thread.
    QObject *m_desk = nullptr;
    mutable QReadWriteLock m_lock;
    std::atomic<int> m_nextParcelId{0};
    QList<int> m_leftBehind;
    QStringList m_heldPockets;
    // Each change of the map is numbered; the rows show the newest one that reached
    // them, and an older one queued behind it is dropped.
    std::atomic<quint64> m_mapSeq{0};
    quint64 m_shownSeq = 0;
    // Parts whose count waits for their row, by id.
    QMap<int, QJsonObject> m_owed;
};
