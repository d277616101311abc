#pragma once

#include "media/ParcelLookup.h"

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <atomic>

class Parcel;

// The parcel store: hands out parcel ids, owns the parcels and answers look-ups by id
// from any thread. It lives on the user-interface thread; its map changes only there,
// callers on other threads reach it through blocking-queued self-connections.
class DataParcelsModel : public QAbstractListModel, public ParcelLookup {
    Q_OBJECT
    Q_PROPERTY(int nextParcelId READ nextParcelId WRITE setNextParcelId NOTIFY nextParcelIdChanged)

public:
    explicit DataParcelsModel(QObject *parent = nullptr);
    ~DataParcelsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int nextParcelId() const { return m_nextParcelId.load(); }
    void setNextParcelId(int id);

    // A new parcel's id. Called from the running cycle's thread, never the model's:
    // it waits until the model's thread has made the record.
    int newParcel();
    // Throws EX_AUTO_LOGIC for an id of 0 or below; null, logged, for an unknown id.
    Parcel *parcel(int id) const override;
    std::optional<int> retCodeOf(int id) const override;
    bool contains(int id) const;
    QList<int> keys() const;

signals:
    void nextParcelIdChanged();
    void newParcelId();

private slots:
    void onNewParcelId();

private:
    static void checkId(int id);
    // The record of id, logged either way; the caller holds the lock.
    Parcel *findLocked(int id) const;

    QMap<int, Parcel *> m_parcels;
    mutable QReadWriteLock m_lock;
    std::atomic<int> m_nextParcelId{0};
};
