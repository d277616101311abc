#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>

namespace OptionTable {
// How a JSON value is accepted for a key: Whole only whole numbers, Trunc any number
// truncated toward zero, Num any number, Boolean JSON booleans, Text JSON strings; Never
// means the key is never read back.
enum Rule { Never, Whole, Trunc, Num, Boolean, Text };
// Log: the setter writes "new<Name> <value>" on every call; Kept: a hard reset leaves
// it alone; Transient: not part of the JSON form.
constexpr int Plain = 0;
constexpr int Log = 1;
constexpr int Kept = 2;
constexpr int Transient = 4;
} // namespace OptionTable

// The operator options, in declaration order:
// X(type, property, Property, default, hard-reset value, snapshot rule, label-file rule, flags).
// moc expands this table, so properties, accessors and signals all come from it.
// clang-format off
#define OPTION_TABLE(X)                                                                                                                        \
    X(int,     speed,                    Speed,                    0,                   0,                   Whole,   Never, Log)              \
    X(bool,    alarmBuzz,                AlarmBuzz,                true,                false,               Boolean, Never, Log)              \
    X(double,  slotPickGap,              SlotPickGap,              1.0,                 1.0,                 Num,     Num,   Log)              \
    X(int,     slotPickStableTime,       SlotPickStableTime,       100,                 200,                 Trunc,   Whole, Log)              \
    X(double,  slotPlaceGap,             SlotPlaceGap,             -1.0,                -1.0,                Num,     Num,   Log)              \
    X(int,     slotPlacePuffTime,        SlotPlacePuffTime,        100,                 200,                 Trunc,   Whole, Log)              \
    X(int,     slotPlaceStableTime,      SlotPlaceStableTime,      100,                 200,                 Trunc,   Whole, Log)              \
    X(double,  socketPickGap,            SocketPickGap,            1.0,                 1.0,                 Num,     Num,   Log)              \
    X(int,     socketPickStableTime,     SocketPickStableTime,     100,                 200,                 Trunc,   Whole, Log)              \
    X(double,  socketPlaceGap,           SocketPlaceGap,           -1.0,                -1.0,                Num,     Num,   Log)              \
    X(int,     socketPlacePuffTime,      SocketPlacePuffTime,      100,                 200,                 Trunc,   Whole, Log)              \
    X(int,     socketPlaceStableTime,    SocketPlaceStableTime,    100,                 200,                 Trunc,   Whole, Log)              \
    X(bool,    emptySocketCheck,         EmptySocketCheck,         true,                true,                Boolean, Never, Log)              \
    X(bool,    emptyVisualCheck,         EmptyVisualCheck,         true,                true,                Boolean, Never, Log)              \
    X(int,     icSocketCorrection,       IcSocketCorrection,       3,                   3,                   Whole,   Never, Log)              \
    X(int,     icOpTimeout,              IcOpTimeout,              300,                 300,                 Whole,   Whole, Log)              \
    X(int,     maxFailInRow,             MaxFailInRow,             4,                   4,                   Whole,   Never, Log)              \
    X(int,     maxFailInRowOnDevice,     MaxFailInRowOnDevice,     8,                   6,                   Whole,   Never, Log)              \
    X(bool,    stopAtFailInRow,          StopAtFailInRow,          true,                true,                Boolean, Never, Log)              \
    X(bool,    stopAtFailInRowOnDevice,  StopAtFailInRowOnDevice,  true,                true,                Boolean, Never, Log)              \
    X(bool,    stopAtNgFull,             StopAtNgFull,             true,                true,                Boolean, Never, Log)              \
    X(bool,    dryRun,                   DryRun,                   false,               false,               Boolean, Never, Log)              \
    X(int,     ioInput,                  IoInput,                  2,                   2,                   Whole,   Never, Log)              \
    X(int,     ioOutput,                 IoOutput,                 2,                   2,                   Whole,   Never, Log)              \
    X(int,     ioAux,                    IoAux,                    1,                   1,                   Whole,   Never, Log)              \
    X(int,     ioNg,                     IoNg,                     7,                   7,                   Whole,   Never, Log)              \
    X(bool,    autoUseSessionQty,        AutoUseSessionQty,        false,               false,               Boolean, Never, Log)              \
    X(bool,    autoUseProjectQty,        AutoUseProjectQty,        false,               false,               Boolean, Never, Log)              \
    X(bool,    autoUseJobQty,            AutoUseJobQty,            true,                true,                Boolean, Never, Log)              \
    X(int,     cameraStableTime,         CameraStableTime,         200,                 200,                 Trunc,   Never, Log)              \
    X(bool,    autoUpdateHwInfo,         AutoUpdateHwInfo,         true,                true,                Boolean, Never, Log)              \
    X(bool,    autoCvForInpick,          AutoCvForInpick,          true,                true,                Boolean, Never, Log)              \
    X(int,     skipReadyCheck,           SkipReadyCheck,           9,                   9,                   Trunc,   Never, Log | Kept)       \
    X(int,     clampOffWaitTime,         ClampOffWaitTime,         1000,                1000,                Whole,   Whole, Log)              \
    X(int,     clampOnWaitTime,          ClampOnWaitTime,          1000,                1000,                Whole,   Whole, Log)              \
    X(int,     reelinWaitTime,           ReelinWaitTime,           1000,                1000,                Whole,   Whole, Log)              \
    X(int,     autoMultiPick,            AutoMultiPick,            2,                   2,                   Trunc,   Trunc, Log)              \
    X(double,  multiPickXError,          MultiPickXError,          1.0,                 1.0,                 Num,     Num,   Log)              \
    X(double,  multiPickYError,          MultiPickYError,          1.0,                 1.0,                 Num,     Num,   Log)              \
    X(bool,    autoStartProbe,           AutoStartProbe,           false,               false,               Boolean, Never, Log)              \
    X(int,     defaultDev,               DefaultDev,               0,                   0,                   Trunc,   Never, Plain)            \
    X(int,     defaultSkt,               DefaultSkt,               0,                   0,                   Trunc,   Never, Plain)            \
    X(int,     defaultNozzle,            DefaultNozzle,            0,                   0,                   Trunc,   Never, Plain)            \
    X(bool,    pin3dCheck,               Pin3dCheck,               true,                true,                Boolean, Never, Plain)            \
    X(QString, pin3dHost,                Pin3dHost,                Option::localHost(), Option::localHost(), Text,    Never, Plain)            \
    X(int,     pin3dPort,                Pin3dPort,                8000,                8000,                Whole,   Never, Plain)            \
    X(QString, progHost,                 ProgHost,                 Option::localHost(), Option::localHost(), Text,    Never, Plain)            \
    X(int,     progPort,                 ProgPort,                 8080,                8080,                Whole,   Never, Plain)            \
    X(int,     pin3dStabilizationTime,   Pin3dStabilizationTime,   200,                 200,                 Whole,   Never, Plain)            \
    X(int,     machStatusUpdateInterval, MachStatusUpdateInterval, 1000,                1000,                Never,   Never, Kept | Transient) \
    X(int,     machIoWaitInterval,       MachIoWaitInterval,       200,                 200,                 Never,   Never, Kept | Transient) \
    X(int,     tubeOutInterval,          TubeOutInterval,          1000,                1000,                Whole,   Never, Plain)            \
    X(int,     tubeInInterval,           TubeInInterval,           1000,                1000,                Whole,   Never, Plain)            \
    X(int,     autoOutputRetryInterval,  AutoOutputRetryInterval,  1000,                1000,                Never,   Never, Kept | Transient) \
    X(int,     devNetworkTimeout,        DevNetworkTimeout,        10000,               10000,               Whole,   Never, Plain)            \
    X(bool,    isAutoTray,               IsAutoTray,               true,                true,                Boolean, Never, Plain)            \
    X(bool,    isAdapterMatchChecked,    IsAdapterMatchChecked,    false,               false,               Boolean, Never, Plain)            \
    X(bool,    isAdapterMatchUsed,       IsAdapterMatchUsed,       false,               false,               Boolean, Never, Plain)            \
    X(bool,    isLoggingCv,              IsLoggingCv,              false,               false,               Boolean, Never, Kept)             \
    X(bool,    isReeloutDumb,            IsReeloutDumb,            false,               false,               Boolean, Never, Kept)             \
    X(bool,    isTrayDumb,               IsTrayDumb,               false,               false,               Boolean, Never, Kept)             \
    X(double,  cvThreshold,              CvThreshold,              1.0,                 1.0,                 Num,     Num,   Plain)
// clang-format on

namespace OptionDetail {
// One option's storage: read from any thread while the owner thread writes it.
template <typename T> class Slot {
public:
    explicit Slot(T value) : m_value(value) {}
    T load() const { return m_value.load(std::memory_order_relaxed); }
    void store(T value) { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

template <> class Slot<QString> {
public:
    explicit Slot(const QString &value) : m_value(value) {}
    QString load() const
    {
        QMutexLocker locker(&m_mutex);
        return m_value;
    }
    void store(const QString &value)
    {
        QMutexLocker locker(&m_mutex);
        m_value = value;
    }

private:
    mutable QMutex m_mutex;
    QString m_value;
};
} // namespace OptionDetail

// The operator's options. They persist only as the JSON object of prop(), in the
// snapshot and in the per-label project files. Changes run on the owner thread; a
// call from another thread is carried over there and waits for it.
class Option : public QObject {
    Q_OBJECT
    Q_PROPERTY(int version READ version CONSTANT)
#define OPTION_PROPERTY(type, name, Name, def, reset, rule, labelRule, flags)                                \
    Q_PROPERTY(type name READ name WRITE set##Name NOTIFY name##Changed)
    OPTION_TABLE(OPTION_PROPERTY)
#undef OPTION_PROPERTY

public:
    explicit Option(QObject *parent = nullptr);

    // The loopback host name both services default to.
    static QString localHost()
    {
        return QStringLiteral("localhost");
    }

    int version() const
    {
        return m_version;
    }

#define OPTION_ACCESSORS(type, name, Name, def, reset, rule, labelRule, flags)                               \
    type name() const                                                                                        \
    {                                                                                                        \
        return m_##name.load();                                                                              \
    }                                                                                                        \
    void set##Name(type value);
    OPTION_TABLE(OPTION_ACCESSORS)
#undef OPTION_ACCESSORS

    // Writes the 60 persisted keys into json, leaving its other keys in place.
    int prop(QJsonObject &json) const;
    // Applies the snapshot's keys that are present; wrong types keep the current value.
    Q_INVOKABLE int setProp(const QJsonObject &json);
    // Applies only the per-label keys.
    Q_INVOKABLE int setLabelProp(const QJsonObject &json);
    // The hard reset: every option but the kept ones back to its reset value.
    Q_INVOKABLE int reset();
    // What the options window's Defaults puts into its controls, by property name: the
    // default of every option, but for the two the window has always set otherwise.
    Q_INVOKABLE QVariantMap windowDefaults() const;

signals:
    // A bulk change happened; emitted by whoever applied it, never by Option itself.
    void updated();
    // One option of the snapshot's form changed (with its own signal): what the prompt
    // store of the snapshot watches.
    void snapshotChanged();
#define OPTION_SIGNAL(type, name, Name, def, reset, rule, labelRule, flags) void name##Changed();
    OPTION_TABLE(OPTION_SIGNAL)
#undef OPTION_SIGNAL

private:
    bool onOwnerThread() const;
    // True once the owner thread's event loop can no longer run queued work.
    bool ownerLoopGone() const;
    template <typename Work> void runOnOwnerThread(Work work);
    void apply(const QJsonObject &json, bool labelOnly);

    const int m_version = 9;
    std::atomic<bool> m_mainLoopGone{false};
#define OPTION_MEMBER(type, name, Name, def, reset, rule, labelRule, flags)                                  \
    OptionDetail::Slot<type> m_##name{def};
    OPTION_TABLE(OPTION_MEMBER)
#undef OPTION_MEMBER
};
