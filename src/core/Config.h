/*
 * Holds the machine's settings as typed members, read when the object is built, and converts axis
 * positions between pulses and millimetres or degrees. Three macro lists give names, types and
 * defaults: each is expanded into members and getters, and the list of overridable keys once more
 * into the constructor's reading lines. A reading goes from load, chosen by type, through the
 * matching public loader to loadValue. Getters of listed values take no lock because nothing
 * writes those members after construction; lang and endUser are guarded by a mutex, and
 * isAutoTestEnabled is atomic.
 */
#pragma once

#include "Ex.h"
#include "ConfigIni.h"
#include "SpeedPattern.h"
#include "SpeedRatio.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QStringList>
#include <QVector3D>
#include <atomic>

// The constant top-level keys of config.ini, each overridable by the environment
// variable "tovra_<key>": X(type, property, key, default).
// clang-format off
#define CONFIG_ENV_KEYS(X)                                                                                \
    X(QString,      alarmStatusError,        "alarm_status_error",         QStringLiteral("red,buzz"))           \
    X(QString,      alarmStatusIdle,         "alarm_status_idle",          QStringLiteral("green"))              \
    X(QString,      alarmStatusReady,        "alarm_status_ready",         QStringLiteral("green,yellow"))       \
    X(QString,      alarmStatusBusy,         "alarm_status_busy",          QStringLiteral("yellow"))             \
    X(QString,      alarmStatusSetup,        "alarm_status_setup",         QStringLiteral("yellow"))             \
    X(bool,         isDebugEnabled,          "is_debug_enabled",           false)                                \
    X(QString,      lowerCameraId,           "lower_camera_id",            QStringLiteral("下相机"))             \
    X(QString,      upperCameraId,           "upper_camera_id",            QStringLiteral("上相机"))             \
    X(int,          fastForward,             "fast_forward",               0)                                    \
    X(bool,         isPin3DEnabled,          "is_pin3d_enabled",           false)                                \
    X(QString,      cameraLowerUse,          "camera_lower_use",           QStringLiteral("Huaray"))             \
    X(QString,      cameraUpperUse,          "camera_upper_use",           QStringLiteral("Huaray"))             \
    X(bool,         shimmedCard,             "shimmed_card",               false)                                \
    X(SpeedPattern, spXLimit,                "sp_x_limit",                 SpeedPattern(2000000, 2400000, 2400000)) \
    X(SpeedPattern, spYLimit,                "sp_y_limit",                 SpeedPattern(2000000, 2400000, 2400000)) \
    X(SpeedPattern, spULimit,                "sp_u_limit",                 SpeedPattern(1000000, 1000000, 1000000)) \
    X(SpeedPattern, spZLimit,                "sp_z_limit",                 SpeedPattern(2000000, 2400000, 2400000)) \
    X(SpeedRatio,   srXHigh,                 "sr_x_high",                  SpeedRatio(1, 1, 1))                  \
    X(SpeedRatio,   srYHigh,                 "sr_y_high",                  SpeedRatio(1, 1, 1))                  \
    X(SpeedRatio,   srUHigh,                 "sr_u_high",                  SpeedRatio(1, 1, 1))                  \
    X(SpeedRatio,   srZHigh,                 "sr_z_high",                  SpeedRatio(1, 1, 1))                  \
    X(SpeedRatio,   srXMedium,               "sr_x_medium",                SpeedRatio(0.8, 0.8, 0.8))            \
    X(SpeedRatio,   srYMedium,               "sr_y_medium",                SpeedRatio(0.8, 0.8, 0.8))            \
    X(SpeedRatio,   srUMedium,               "sr_u_medium",                SpeedRatio(0.8, 0.8, 0.8))            \
    X(SpeedRatio,   srZMedium,               "sr_z_medium",                SpeedRatio(0.8, 0.8, 0.8))            \
    X(SpeedRatio,   srXLow,                  "sr_x_low",                   SpeedRatio(0.6, 0.6, 0.6))            \
    X(SpeedRatio,   srYLow,                  "sr_y_low",                   SpeedRatio(0.6, 0.6, 0.6))            \
    X(SpeedRatio,   srULow,                  "sr_u_low",                   SpeedRatio(0.6, 0.6, 0.6))            \
    X(SpeedRatio,   srZLow,                  "sr_z_low",                   SpeedRatio(0.6, 0.6, 0.6))            \
    X(SpeedRatio,   srXCrawl,                "sr_x_crawl",                 SpeedRatio(0.1, 0.1, 0.1))            \
    X(SpeedRatio,   srYCrawl,                "sr_y_crawl",                 SpeedRatio(0.1, 0.1, 0.1))            \
    X(SpeedRatio,   srUCrawl,                "sr_u_crawl",                 SpeedRatio(0.1, 0.1, 0.1))            \
    X(SpeedRatio,   srZCrawl,                "sr_z_crawl",                 SpeedRatio(0.1, 0.1, 0.1))            \
    X(QVector3D,    sysPosLimit,             "axes_pos_limit",             QVector3D(334200, 358160, 12533))     \
    X(QVector3D,    sysNegLimit,             "axes_neg_limit",             QVector3D(-11333, -41833, -10))       \
    X(int,          uphMinUsed,              "uph_min_used",               120)                                  \
    X(int,          uphMinPass,              "uph_min_pass",               20)                                   \
    X(int,          probeCooldownTime,       "probe_cooldown_time",        3000)                                 \
    X(int,          probeEffectTime,         "probe_effect_time",          500)                                  \
    X(QString,      traySteps,               "tray_steps",                 QStringLiteral("H1000L"))             \
    X(int,          trayExchangeTimeOut,     "tray_exchange_timeout",      60000)                                \
    X(int,          reelOutStepTimeOut,      "reelout_step_timeout",       2000)                                 \
    X(int,          reelOutIoTimeOut,        "reelout_io_timeout",         10000)                                \
    X(double,       shimmedRatio,            "shimmed_ratio",              1.0)                                  \
    X(int,          cameraStableTime,        "camera_stable_time",         200)                                  \
    X(int,          adlinkServoOnTime,       "adlink_servoon_time",        10000)                                \
    X(QString,      reelinSteps,             "reelin_steps",               QStringLiteral("H10L"))               \
    X(QString,      reeloutSteps,            "reelout_steps",              QStringLiteral("H100L100"))           \
    X(bool,         isCpkEnabled,            "is_cpk_enabled",             false)                                \
    X(bool,         isMapperEnabled,         "is_mapper_enabled",          false)                                \
    X(bool,         isAdvancedOptionEnabled, "is_advanced_option_enabled", false)                                \
    X(bool,         isAccountModuleEnabled,  "is_account_module_enabled",  false)                                \
    X(QString,      user,                    "user",                       QString())                            \
    X(int,          verbose,                 "verbose",                    0)                                    \
    X(bool,         isForcedCv,              "is_forced_cv",               false)                                \
    X(bool,         isAutoAuditEnabled,      "is_autoaudit_enabled",       false)                                \
    X(QString,      quickIo,                 "quick_io",                   QString())                            \
    X(QString,      alarmStatusProbe,        "alarm_status_probe",         QStringLiteral("yellow,green"))       \
    X(QString,      remoteHost,              "remote_host",                QStringLiteral("127.0.0.1"))          \
    X(int,          remoteHttpPort,          "remote_http_port",           8081)                                 \
    X(int,          remoteWsPort,            "remote_ws_port",             8082)                                 \
    X(QString,      remoteToken,             "remote_token",               QString())

// Fixed values no key changes: X(type, property, value).
#define CONFIG_FIXED(X)                                                                                    \
    X(double,  ppmX,          400.0)                                                                       \
    X(double,  ppmY,          800.0)                                                                       \
    X(double,  ppmZ,          400.0)                                                                       \
    X(double,  ppdU,          10000.0 / 360.0)                                                             \
    X(QPointF, ptMaintenance, QPointF(500, 400))                                                           \
    X(QPointF, ptLeft,        QPointF(800, 400))                                                           \
    X(QPointF, ptRight,       QPointF(0, 400))

// Keys read from the file only, never from the environment: X(type, property, default).
#define CONFIG_FILE_KEYS(X)                                                                                \
    X(QStringList, pluginArgs,      QStringList{QStringLiteral("a.txt")})                                  \
    X(QString,     pluginExe,       QString())                                                             \
    X(bool,        isPluginEnabled, false)                                                                 \
    X(int,         logDaysToKeep,   7)
// clang-format on

// The machine configuration of config.ini. Constant after construction but for lang,
// endUser and isAutoTestEnabled; only lang is ever written back to the file.
class Config : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(QString      lang                    READ lang                    WRITE setLang              NOTIFY langChanged)
    Q_PROPERTY(QString      alarmStatusError        READ alarmStatusError        CONSTANT)
    Q_PROPERTY(QString      alarmStatusIdle         READ alarmStatusIdle         CONSTANT)
    Q_PROPERTY(QString      alarmStatusReady        READ alarmStatusReady        CONSTANT)
    Q_PROPERTY(QString      alarmStatusBusy         READ alarmStatusBusy         CONSTANT)
    Q_PROPERTY(QString      alarmStatusSetup        READ alarmStatusSetup        CONSTANT)
    Q_PROPERTY(bool         isDebugEnabled          READ isDebugEnabled          CONSTANT)
    Q_PROPERTY(QString      lowerCameraId           READ lowerCameraId           CONSTANT)
    Q_PROPERTY(QString      upperCameraId           READ upperCameraId           CONSTANT)
    Q_PROPERTY(int          fastForward             READ fastForward             CONSTANT)
    Q_PROPERTY(bool         isPin3DEnabled          READ isPin3DEnabled          CONSTANT)
    Q_PROPERTY(QString      cameraLowerUse          READ cameraLowerUse          CONSTANT)
    Q_PROPERTY(QString      cameraUpperUse          READ cameraUpperUse          CONSTANT)
    Q_PROPERTY(bool         shimmedCard             READ shimmedCard             CONSTANT)
    Q_PROPERTY(SpeedPattern spXLimit                READ spXLimit                CONSTANT)
    Q_PROPERTY(SpeedPattern spYLimit                READ spYLimit                CONSTANT)
    Q_PROPERTY(SpeedPattern spULimit                READ spULimit                CONSTANT)
    Q_PROPERTY(SpeedPattern spZLimit                READ spZLimit                CONSTANT)
    Q_PROPERTY(SpeedRatio   srXHigh                 READ srXHigh                 CONSTANT)
    Q_PROPERTY(SpeedRatio   srYHigh                 READ srYHigh                 CONSTANT)
    Q_PROPERTY(SpeedRatio   srUHigh                 READ srUHigh                 CONSTANT)
    Q_PROPERTY(SpeedRatio   srZHigh                 READ srZHigh                 CONSTANT)
    Q_PROPERTY(SpeedRatio   srXMedium               READ srXMedium               CONSTANT)
    Q_PROPERTY(SpeedRatio   srYMedium               READ srYMedium               CONSTANT)
    Q_PROPERTY(SpeedRatio   srUMedium               READ srUMedium               CONSTANT)
    Q_PROPERTY(SpeedRatio   srZMedium               READ srZMedium               CONSTANT)
    Q_PROPERTY(SpeedRatio   srXLow                  READ srXLow                  CONSTANT)
    Q_PROPERTY(SpeedRatio   srYLow                  READ srYLow                  CONSTANT)
    Q_PROPERTY(SpeedRatio   srULow                  READ srULow                  CONSTANT)
    Q_PROPERTY(SpeedRatio   srZLow                  READ srZLow                  CONSTANT)
    Q_PROPERTY(SpeedRatio   srXCrawl                READ srXCrawl                CONSTANT)
    Q_PROPERTY(SpeedRatio   srYCrawl                READ srYCrawl                CONSTANT)
    Q_PROPERTY(SpeedRatio   srUCrawl                READ srUCrawl                CONSTANT)
    Q_PROPERTY(SpeedRatio   srZCrawl                READ srZCrawl                CONSTANT)
    Q_PROPERTY(QVector3D    sysPosLimit             READ sysPosLimit             CONSTANT)
    Q_PROPERTY(QVector3D    sysNegLimit             READ sysNegLimit             CONSTANT)
    Q_PROPERTY(double       ppmX                    READ ppmX                    CONSTANT)
    Q_PROPERTY(double       ppmY                    READ ppmY                    CONSTANT)
    Q_PROPERTY(double       ppmZ                    READ ppmZ                    CONSTANT)
    Q_PROPERTY(double       ppdU                    READ ppdU                    CONSTANT)
    Q_PROPERTY(QPointF      ptMaintenance           READ ptMaintenance           CONSTANT)
    Q_PROPERTY(QPointF      ptLeft                  READ ptLeft                  CONSTANT)
    Q_PROPERTY(QPointF      ptRight                 READ ptRight                 CONSTANT)
    Q_PROPERTY(int          uphMinUsed              READ uphMinUsed              CONSTANT)
    Q_PROPERTY(int          uphMinPass              READ uphMinPass              CONSTANT)
    Q_PROPERTY(int          probeCooldownTime       READ probeCooldownTime       CONSTANT)
    Q_PROPERTY(int          probeEffectTime         READ probeEffectTime         CONSTANT)
    Q_PROPERTY(QString      traySteps               READ traySteps               CONSTANT)
    Q_PROPERTY(int          trayExchangeTimeOut     READ trayExchangeTimeOut     CONSTANT)
    Q_PROPERTY(int          reelOutStepTimeOut      READ reelOutStepTimeOut      CONSTANT)
    Q_PROPERTY(int          reelOutIoTimeOut        READ reelOutIoTimeOut        CONSTANT)
    Q_PROPERTY(double       shimmedRatio            READ shimmedRatio            CONSTANT)
    Q_PROPERTY(int          cameraStableTime        READ cameraStableTime        CONSTANT)
    Q_PROPERTY(int          adlinkServoOnTime       READ adlinkServoOnTime       CONSTANT)
    Q_PROPERTY(QString      reelinSteps             READ reelinSteps             CONSTANT)
    Q_PROPERTY(QString      reeloutSteps            READ reeloutSteps            CONSTANT)
    Q_PROPERTY(bool         isCpkEnabled            READ isCpkEnabled            CONSTANT)
    Q_PROPERTY(bool         isMapperEnabled         READ isMapperEnabled         CONSTANT)
    Q_PROPERTY(bool         isAdvancedOptionEnabled READ isAdvancedOptionEnabled CONSTANT)
    Q_PROPERTY(bool         isAccountModuleEnabled  READ isAccountModuleEnabled  CONSTANT)
    Q_PROPERTY(QString      user                    READ user                    CONSTANT)
    Q_PROPERTY(int          verbose                 READ verbose                 CONSTANT)
    Q_PROPERTY(bool         isForcedCv              READ isForcedCv              CONSTANT)
    Q_PROPERTY(bool         isAutoAuditEnabled      READ isAutoAuditEnabled      CONSTANT)
    Q_PROPERTY(QStringList  pluginArgs              READ pluginArgs              CONSTANT)
    Q_PROPERTY(QString      pluginExe               READ pluginExe               CONSTANT)
    Q_PROPERTY(bool         isPluginEnabled         READ isPluginEnabled         CONSTANT)
    Q_PROPERTY(QString      quickIo                 READ quickIo                 CONSTANT)
    Q_PROPERTY(QString      endUser                 READ endUser                 WRITE setEndUser           NOTIFY endUserChanged)
    Q_PROPERTY(int          logDaysToKeep           READ logDaysToKeep           CONSTANT)
    Q_PROPERTY(bool         isAutoTestEnabled       READ isAutoTestEnabled       WRITE setIsAutoTestEnabled NOTIFY isAutoTestEnabledChanged)
    Q_PROPERTY(QString      alarmStatusProbe        READ alarmStatusProbe        CONSTANT)
    Q_PROPERTY(QString      remoteHost              READ remoteHost              CONSTANT)
    Q_PROPERTY(int          remoteHttpPort          READ remoteHttpPort          CONSTANT)
    Q_PROPERTY(int          remoteWsPort            READ remoteWsPort            CONSTANT)
    // remoteToken is no property: the configuration query route shows every property.
    // clang-format on

public:
    // Reads the whole file once; throws EX_CONFIG "Option error (<key>) (<text>)" on a
    // malformed speed or vector triple and on a remote interface's address or port that
    // does not read as one.
    explicit Config(const QString &path, QObject *parent = nullptr);

// Returns a copy without a lock, which holds only as long as the member is not written after the
// constructor. A value that gains a setter has to leave the list and get a guarded getter, as
// endUser has.
#define CONFIG_GETTER(type, name, key, def)                                                                  \
    type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }
    // One getter for each row, named as the property: the row of uphMinUsed gives int uphMinUsed()
    // const, returning m_uphMinUsed. The key and default columns are not used here. A new row
    // brings its member, getter and reading line by itself, but its Q_PROPERTY, if it is to have
    // one, is added by hand above.
    CONFIG_ENV_KEYS(CONFIG_GETTER)
#undef CONFIG_GETTER
#define CONFIG_GETTER(type, name, value)                                                                     \
    type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }
    CONFIG_FIXED(CONFIG_GETTER)
    CONFIG_FILE_KEYS(CONFIG_GETTER)
#undef CONFIG_GETTER

    QString lang() const;
    // Writes the file first and memory second, then signals. A value equal to the current one does
    // nothing, and a failed write is logged while the new language still takes effect.
    void setLang(const QString &lang);
    // Returned by value under m_valueMutex, since another thread may replace the text while it is
    // being copied.
    QString endUser() const;
    // Changes memory only, so the name from the file is back at the next start. Equal text neither
    // stores nor signals; the signal goes out after the lock is released, on the calling thread.
    void setEndUser(const QString &endUser);
    bool isAutoTestEnabled() const
    {
        return m_isAutoTestEnabled.load();
    }
    // May be called from several threads at once: the old value is swapped out in one step and
    // compared, so the signal goes out just for a call that changed the flag. The file keeps its
    // own value.
    void setIsAutoTestEnabled(bool on);

    // Motion-card parameter lookup in the groups "b204", "b208" and "axis_%1".
    qint32 board(const QString &group, const QString &key, qint32 def);
    // The floating point twin of board, with the same contract: a missing entry gives def, one
    // that is present but no number throws EX_GENERIC naming group, key and default. No
    // environment variable is looked at, and m_ini is asked again at each call, under
    // m_settingsMutex.
    double board_f(const QString &group, const QString &key, double def);
    // The matcher choice of a vision scene, or "default".
    QString cvAlgo(const QString &scene);

    // The text a speed, ratio or vector key was read from (the variable's, the file's or
    // the default's); empty for any other key.
    QString tripleText(const QString &key) const;
    // What the reading took otherwise than written (a member that is not a number read as
    // 0, a ratio clamped), one line each, in the order read. The configuration is read
    // before the day log takes messages: the start writes these there once it does.
    QStringList readingWarnings() const;

    // The value of a top-level key: the variable "tovra_<key>" when it exists (even
    // empty), else the file's value, else the default.
    QString loadValue(const QString &key, const QString &def) const;
    // False for empty text, "0" and "false" in any case; true for other text. A variable that
    // exists but is empty therefore turns a flag off even when its default is true.
    bool loadBool(const QString &key, bool def) const;
    // A whole decimal number; text that does not read as one gives 0 and not def, because def
    // stands in only for a missing key. With a default of 120, a missing key gives 120 and "12x"
    // gives 0.
    int loadInt(const QString &key, int def) const;
    // The default travels as text too, in the fewest digits that restore it exactly. The decimal
    // sign is a point: "0,5" does not parse and gives 0.
    double loadDouble(const QString &key, double def) const;
    QString loadString(const QString &key, const QString &def) const;
    // Three whole numbers separated by single blanks, in the order vel, acc, dec. A count other
    // than three throws; a member that is no whole number becomes 0, with a warning kept for
    // readingWarnings.
    SpeedPattern loadSpeedPattern(const QString &key, const SpeedPattern &def) const;
    // Split like a speed pattern, but the members are fractions. "1.5 abc 1" becomes 1, 0, 1 with
    // two warnings: first the clamped member, then one for the whole line because "abc" is no
    // number.
    SpeedRatio loadSpeedRatio(const QString &key, const SpeedRatio &def) const;
    // Three numbers for x, y and z, with a wrong count refused like the speeds. A member that is
    // not finite, lies past the float range or does not parse becomes 0; unlike the speed readers,
    // this adds no line to readingWarnings.
    QVector3D loadVector3D(const QString &key, const QVector3D &def) const;

    // m_ppmX is pulses per millimetre: 1000 pulses divided by 400 give 2.5 mm. Negative positions
    // keep their sign, so -200 gives -0.5 mm.
    Q_INVOKABLE double xPulseToMm(qint32 pulse) const
    {
        return double(pulse) / m_ppmX;
    }
    // Y has twice the pulses of X for the same distance: 1000 pulses divided by 800 give 1.25 mm,
    // so a count from one axis must not go through the other's conversion.
    Q_INVOKABLE double yPulseToMm(qint32 pulse) const
    {
        return double(pulse) / m_ppmY;
    }
    Q_INVOKABLE double zPulseToMm(qint32 pulse) const
    {
        return double(pulse) / m_ppmZ;
    }
    // 10000 pulses make a full turn of 360 degrees, about 27.78 per degree: 2500 pulses give 90
    // degrees. The angle is not wrapped, so 20000 gives 720.
    Q_INVOKABLE double uPulseToDeg(qint32 pulse) const
    {
        return double(pulse) / m_ppdU;
    }
    // Cut to a whole pulse: 1.25 mm gives 500, while 0.0049 mm is 1.96 pulses and gives 1. Going
    // to millimetres and back can therefore lose a pulse when the product lands just below a whole
    // number.
    Q_INVOKABLE qint32 xMmToPulse(double mm) const
    {
        return toPulse(mm * m_ppmX);
    }
    // The smallest step is 1/800 mm: 0.5 mm gives 400 pulses, and a distance under 0.00125 mm
    // gives 0 in either direction.
    Q_INVOKABLE qint32 yMmToPulse(double mm) const
    {
        return toPulse(mm * m_ppmY);
    }
    // Positive and negative distances are cut alike: 0.0049 mm gives 1 pulse and -0.0049 mm gives
    // -1, not -2 as rounding down would.
    Q_INVOKABLE qint32 zMmToPulse(double mm) const
    {
        return toPulse(mm * m_ppmZ);
    }
    // One degree is about 27.78 pulses and gives 27, which uPulseToDeg turns back into 0.972.
    // Adding up small converted angles drifts, so convert the total instead.
    Q_INVOKABLE qint32 uDegToPulse(double deg) const
    {
        return toPulse(deg * m_ppdU);
    }
    // Each coordinate takes its own axis's factor, so the point (400, 400) becomes (1, 0.5), and a
    // diagonal in pulses is not a diagonal in millimetres.
    Q_INVOKABLE QPointF xyPulseToMm(const QPoint &pulse) const
    {
        return QPointF(xPulseToMm(pulse.x()), yPulseToMm(pulse.y()));
    }
    // Each coordinate is converted on its own: (1, 0.5) gives (400, 400). An x too large for 32
    // bits is held at the limit without changing y.
    Q_INVOKABLE QPoint xyMmToPulse(const QPointF &mm) const
    {
        return QPoint(xMmToPulse(mm.x()), yMmToPulse(mm.y()));
    }

signals:
    // Emitted once m_lang holds the new value and its lock is free, so a slot may call lang(). It
    // carries no value: a slot run later reads whatever is current by then.
    void langChanged();
    void endUserChanged();
    void isAutoTestEnabledChanged();

private:
    // Truncates toward zero, never rounds; out-of-range values saturate.
    static qint32 toPulse(double pulses);
    // The file's text of a top-level key, commas and all.
    QString settingText(const QString &key, const QString &def = QString()) const;
    // The three members of a blank-separated triple; throws EX_CONFIG unless exactly three.
    QStringList triple(const QString &key, const QString &text) const;
    // Logged now (the console) and kept for the day log.
    void warn(const QString &line) const;
    // A port of the remote interface: a whole number 0-65535, else EX_CONFIG.
    int loadPort(const QString &key, int def) const;

    // One overload for each type in the list, so that the constructor can read every row with the
    // same line and the default's type picks the parser. A new type in the list needs an overload
    // here as well.
    QString load(const QString &key, const QString &def) const
    {
        return loadString(key, def);
    }
    // A plain quoted literal passed as the default would come here, since a pointer converts to
    // bool ahead of QString; the cast in the constructor's macro keeps text defaults on the
    // QString overload.
    bool load(const QString &key, bool def) const
    {
        return loadBool(key, def);
    }
    int load(const QString &key, int def) const
    {
        return loadInt(key, def);
    }
    // The macro's cast makes a default written as 1 in a double row still reach this overload and
    // not the int one.
    double load(const QString &key, double def) const
    {
        return loadDouble(key, def);
    }
    SpeedPattern load(const QString &key, const SpeedPattern &def) const
    {
        return loadSpeedPattern(key, def);
    }
    SpeedRatio load(const QString &key, const SpeedRatio &def) const
    {
        return loadSpeedRatio(key, def);
    }
    QVector3D load(const QString &key, const QVector3D &def) const
    {
        return loadVector3D(key, def);
    }

    // Guards the file and its reader.
    mutable QMutex m_settingsMutex;
    // Built from the path before the constructor's body starts, so the readings there find it
    // ready. Both reading and setText go through it, under m_settingsMutex.
    ConfigIni m_ini;

// The member starts at the listed default and the constructor then overwrites it with what was
// read; a default changed in the list changes both.
#define CONFIG_MEMBER(type, name, key, def) type m_##name = def;
    CONFIG_ENV_KEYS(CONFIG_MEMBER)
#undef CONFIG_MEMBER
#define CONFIG_MEMBER(type, name, value) type m_##name = value;
    CONFIG_FIXED(CONFIG_MEMBER)
    CONFIG_FILE_KEYS(CONFIG_MEMBER)
#undef CONFIG_MEMBER

    // The writable values may change while other threads read them.
    mutable QMutex m_valueMutex;
    QString m_lang = QStringLiteral("system");
    QString m_endUser;
    // Mutable, like the list below, because the const loaders record into them. Written by triple
    // once a line has its three members; a line read again under the same key replaces the older
    // text.
    mutable QHash<QString, QString> m_tripleTexts;
    // Grows by one line for each call of warn and is never cleared, so calling a speed loader
    // again on a bad line adds its warnings a second time.
    mutable QStringList m_readingWarnings;
    // Atomic so that the setter can test and set in one step. It has no row in the lists; the
    // constructor reads it through loadBool, so a variable can still override its key.
    std::atomic<bool> m_isAutoTestEnabled = false;
};
