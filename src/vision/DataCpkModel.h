#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QUrl>
#include <atomic>

// The repeatability sampler of the gantry and the upper camera: moves the camera from the
// origin onto a taught mark again and again, matches the mark and lists the pixel
// offsets, newest first, for display and export. It lives on the user-interface thread;
// the samples are taken on the any-job mode's thread and join the list on this one.
class DataCpkModel : public QAbstractListModel {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(QPointF ord    READ ord    WRITE setOrd    NOTIFY ordChanged)
    Q_PROPERTY(int     index  READ index  WRITE setIndex  NOTIFY indexChanged)
    Q_PROPERTY(int     idxMax READ idxMax WRITE setIdxMax NOTIFY idxMaxChanged)
    // clang-format on

public:
    enum Roles { IdxRole = 257, DxRole, DyRole, TsRole, OkRole };

    struct Sample {
        int idx = 0;
        // 0 for a failed sample, which has no offsets.
        int x = 0;
        int y = 0;
        QDateTime ts;
        // The match found the mark.
        bool ok = true;
    };

    explicit DataCpkModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QPointF ord() const;
    void setOrd(QPointF ord);
    int index() const { return m_index.load(); }
    void setIndex(int index);
    int idxMax() const { return m_idxMax.load(); }
    void setIdxMax(int idxMax);
    // Newest first, as listed.
    QList<Sample> samples() const { return m_samples; }

    // One sample: the mark's scene, the camera onto the mark, a frame taken after the
    // move, the match; a failed match, or one whose score says the mark is not in the
    // frame, is reported and listed, and exported, as failed.
    // Throws, taking none, when no mark is taught.
    void sampleOnce();

    // Each runs as a job of the any-job mode: refused, with a log line, while another
    // mode runs, and the stop and halt requests are cleared only once accepted.
    Q_INVOKABLE void singleUi();
    Q_INVOKABLE void startUi();
    Q_INVOKABLE void stopUi();
    Q_INVOKABLE void saveOrdXYUi();
    Q_INVOKABLE void saveOrdXYWithCvUi();
    // fn is what a file dialog hands over, a file URL or a plain path, and folder the one
    // the dialog showed (localPathOf); a file that cannot be written is reported with the
    // cause and left as it was.
    Q_INVOKABLE void exportUi(const QString &fn, const QString &folder = QString());
    // Where the export dialog opens: the documents folder, made when missing.
    Q_INVOKABLE QUrl filesFolder() const;
    Q_INVOKABLE void resetUi() {}

    void hardReset();
    // Nothing of its own runs outside the any-job mode, which the registry wait covers.
    void ioWait() {}
    void ioSnapshotStore(QJsonObject &json) const;
    void ioSnapshotLoad(const QJsonObject &json) { ioLoad(json); }
    void ioLoad(const QJsonObject &json);

signals:
    void ordChanged();
    // The taught mark changed: what the prompt store of the snapshot watches.
    void snapshotChanged();
    void indexChanged();
    void idxMaxChanged();
    void newSample(int idx, int x, int y, bool ok);

public slots:
    void onNewSample(int idx, int x, int y, bool ok = true);

private:
    // The sampling run's body on the any-job mode's thread.
    void _sampling();
    // Throws when no mark is taught to sample.
    static void requireMark();

    QList<Sample> m_samples;
    QPointF m_ord;
    mutable QMutex m_ordMutex;
    std::atomic<int> m_index{0};
    std::atomic<int> m_idxMax{1000};
};
