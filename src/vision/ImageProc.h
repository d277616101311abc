#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <future>
#include <opencv2/core/mat.hpp>
#include <optional>

// Replays template matches offline: a folder holding "target.jpg" and "templ.jpg" (as
// the vision log writes them) is matched with the seven-angle matcher, and target,
// template and result are shown side by side; a collection is every sub-folder of one.
class ImageProc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(QString folder           READ folder           WRITE setFolder           NOTIFY folderChanged)
    Q_PROPERTY(QString collectionFolder READ collectionFolder WRITE setCollectionFolder NOTIFY collectionFolderChanged)
    Q_PROPERTY(int     time             READ time             WRITE setTime             NOTIFY timeChanged)
    Q_PROPERTY(double  diffX            READ diffX            WRITE setDiffX            NOTIFY diffXChanged)
    Q_PROPERTY(double  diffY            READ diffY            WRITE setDiffY            NOTIFY diffYChanged)
    Q_PROPERTY(double  diffA            READ diffA            WRITE setDiffA            NOTIFY diffAChanged)
    Q_PROPERTY(double  diffQ            READ diffQ            WRITE setDiffQ            NOTIFY diffQChanged)
    Q_PROPERTY(bool    diffR            READ diffR            WRITE setDiffR            NOTIFY diffRChanged)
    Q_PROPERTY(bool    halting          READ halting          WRITE setHalting          NOTIFY haltingChanged)
    Q_PROPERTY(bool    running          READ running          WRITE setRunning          NOTIFY runningChanged)
    Q_PROPERTY(QString problem          READ problem                                    NOTIFY problemChanged)
    // clang-format on

public:
    // What one folder gave.
    struct Outcome {
        // Target, template and annotated result side by side, BGR.
        cv::Mat display;
        double x = 0.0;
        double y = 0.0;
        double a = 0.0;
        double q = 0.0;
        bool r = false;
        int time = 0;
    };

    explicit ImageProc(QQuickItem *parent = nullptr);
    // A collection still running is halted and its folder in progress waited for.
    ~ImageProc() override;

    void paint(QPainter *painter) override;

    // One folder, on the calling thread; a failure goes to the error sink, a folder that
    // holds no stored match to problem.
    Q_INVOKABLE void calcFolder(const QString &folder);
    // Every sub-folder in the file system's order on the global pool; refused while a
    // collection runs. A folder that cannot be listed, one without any stored match and
    // the failure that ends a collection go to problem.
    Q_INVOKABLE void calcCollection(const QString &folder);
    Q_INVOKABLE void halt() { setHalting(true); }
    // Where a dialog choosing a folder for path opens: a folder that exists.
    Q_INVOKABLE QUrl dialogFolder(const QString &path) const;

    // The match of one folder; nothing when an image is missing, and then why, in why.
    // The matcher's errors pass through.
    static std::optional<Outcome> process(const QString &folder, QString *why = nullptr);

    QImage picture() const;

    QString folder() const { return m_folder; }
    void setFolder(const QString &v);
    QString collectionFolder() const { return m_collectionFolder; }
    void setCollectionFolder(const QString &v);
    int time() const { return m_time; }
    void setTime(int v);
    double diffX() const { return m_diffX; }
    void setDiffX(double v);
    double diffY() const { return m_diffY; }
    void setDiffY(double v);
    double diffA() const { return m_diffA; }
    void setDiffA(double v);
    double diffQ() const { return m_diffQ; }
    void setDiffQ(double v);
    bool diffR() const { return m_diffR; }
    void setDiffR(bool v);
    bool halting() const { return m_halting.load(); }
    void setHalting(bool v);
    bool running() const { return m_running.load(); }
    void setRunning(bool v);
    // Why the last Proc showed nothing new; empty when it did.
    QString problem() const { return m_problem; }
    void setProblem(const QString &v);

signals:
    void folderChanged();
    void collectionFolderChanged();
    void timeChanged();
    void diffXChanged();
    void diffYChanged();
    void diffAChanged();
    void diffQChanged();
    void diffRChanged();
    void haltingChanged();
    void runningChanged();
    void problemChanged();

private:
    void apply(const Outcome &outcome);
    // The collection task; touches the item only through queued calls.
    void runCollection(const QString &folder);
    // A notification of a value the task changed, delivered on the item's thread.
    void notifyLater(void (ImageProc::*signal)());

    QString m_folder;
    QString m_collectionFolder;
    QString m_problem;
    int m_time = 0;
    cv::Mat m_display;
    double m_diffX = 0.0;
    double m_diffY = 0.0;
    double m_diffA = 0.0;
    double m_diffQ = 0.0;
    bool m_diffR = false;
    std::atomic<bool> m_halting{false};
    std::atomic<bool> m_running{false};
    std::future<void> m_task;
};
