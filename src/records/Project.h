#pragma once

#include "core/ReloadableProject.h"
#include "records/Statistics.h"

#include <atomic>

// The programming project of the programmer units. Besides the counters it carries the
// product label (which names the per-label project file), the socket mode such as "S4"
// and the number of sockets per unit the mode uses.
class Project : public Statistics, public ReloadableProject {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString mode  READ mode  WRITE setMode  NOTIFY modeChanged)
    Q_PROPERTY(int     size  READ size  WRITE setSize  NOTIFY sizeChanged)
    // clang-format on

public:
    explicit Project(QObject *parent = nullptr);

    QString label() const override;
    QString mode() const override;
    // Read by every call that lists a unit's working sockets, from any thread.
    int size() const { return m_size.load(); }
    void setSize(int size);

    // A configuration with "loc" makes the end user "zeziz" first, on the caller's
    // thread, once the checks have passed.
    void newConfig(const QJsonObject &conf) override;
    void takeConf(const QJsonObject &conf) override;

    int fromJson(const QJsonObject &json) override;

signals:
    void labelChanged();
    void modeChanged();
    void sizeChanged();
    void newLabel(QString label);
    void newMode(QString mode);
    // A new mode soft-resets every programmer unit (Device::ioReset in index order);
    // the units' owner connects it directly, so the resets run on the project's thread
    // before modeChanged. Without units nothing is connected and nothing happens.
    void unitsResetRequested();

public slots:
    // From another thread both hop to the project's thread and return once applied.
    void setLabel(QString value) override;
    void setMode(QString value) override;

private:
    mutable QMutex m_projectLock;
    QString m_label = QStringLiteral("tovra");
    QString m_mode = QStringLiteral("S4");
    std::atomic<int> m_size{4};
};
