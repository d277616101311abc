/*
 * Fills the members of Config from the file and the environment, and serves the few values that
 * change later. The constructor reads the listed keys first, each through the load overload of its
 * type down to loadValue, then checks the remote interface's ports and address, and last takes the
 * keys no variable overrides. A triple without three members, a bad port or a bad address throws
 * and ends the construction; a bad number inside a speed triple only leaves a warning.
 * m_settingsMutex covers the file, m_valueMutex the values in memory, and neither is taken while
 * the other is held.
 */
#include "Config.h"

#include "ConfigKeys.h"

#include "Ex.h"
#include "Int32.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
QString variableName(const QString &key)
{
    return QStringLiteral("tovra_%1").arg(key);
}

// Writes a default the way the file would hold it, so that a missing key goes through the same
// split and parse as a written one.
QString joinTriple(const QString &a, const QString &b, const QString &c)
{
    return QStringLiteral("%1 %2 %3").arg(a, b, c);
}

// The fewest digits that read back as the same double: 0.8 becomes "0.8" and parses to exactly the
// default again.
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A limit member as a single-precision number; one that is not finite there (not a
// number, an infinity, or a value past the float range) reads as 0, so no limit can
// switch off the travel checks.
float limitMember(const QString &text)
{
    const double value = text.toDouble();
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return float(value);
}

// A speed ratio member is a fraction of full speed: one that is not finite reads as 0,
// one outside 0..1 is clamped into it, so no ratio can raise a speed past its limit.
// warning says so (a member that is no number at all is the caller's to name).
double ratioMember(const QString &key, const QString &text, QString &warning)
{
    // "abc" gives 0.0 here and passes both tests without a warning, while "nan" parses and is
    // caught as not finite; "1.5" becomes 1 and "-0.2" becomes 0.
    const double value = text.toDouble();
    if (!std::isfinite(value)) {
        warning = QStringLiteral("speed ratio %1 (%2) is not a number, read as 0").arg(key, text);
        return 0.0;
    }
    if (value < 0.0 || value > 1.0) {
        const double clamped = std::clamp(value, 0.0, 1.0);
        warning = QStringLiteral("speed ratio %1 (%2) is outside 0 to 1, read as %3")
                      .arg(key, text, shortest(clamped));
        return clamped;
    }
    return value;
}

// Whether every member reads as a number of its kind. One that does not is taken as 0
// without an error; the start names it, so that the line to correct can be found.
template <typename Parse> bool allNumbers(const QStringList &parts, Parse parse)
{
    return std::all_of(parts.cbegin(), parts.cend(), [&](const QString &part) {
        bool ok = false;
        parse(part, &ok);
        return ok;
    });
}

} // namespace

QString Config::settingText(const QString &key, const QString &def) const
{
    return m_ini.text(QString(), key, def);
}

Config::Config(const QString &path, QObject *parent) : QObject(parent), m_ini(path)
{
// The cast to the listed type picks the load overload, so the type column of CONFIG_ENV_KEYS
// decides how the key's text is parsed.
#define CONFIG_READ(type, name, key, def) m_##name = load(QStringLiteral(key), type(def));
    CONFIG_ENV_KEYS(CONFIG_READ)
#undef CONFIG_READ
    m_isAutoTestEnabled = loadBool(QStringLiteral("is_autotest_enabled"), false);
    // The remote interface's keys are the program's own, and one that does not read would
    // leave the machine with no remote interface and nothing but a log line: it ends the
    // start as a malformed speed does.
    m_remoteHttpPort = loadPort(QStringLiteral("remote_http_port"), 8081);
    // Both ports were read by the list already, where text that is no number gives 0; loadPort
    // reads them again and throws instead.
    m_remoteWsPort = loadPort(QStringLiteral("remote_ws_port"), 8082);
    // One port for both would go to the push channel, and no route would answer. A port
    // another program holds is known only when listening, and the program runs on then.
    if (m_remoteHttpPort != 0 && m_remoteHttpPort == m_remoteWsPort)
        EX_THROW(Exx::EX_CONFIG,
                 tr("Option error (%1) (%2): the HTTP routes and the push channel need a port each")
                     .arg(QStringLiteral("remote_http_port, remote_ws_port"))
                     .arg(m_remoteHttpPort));
    // Names are not resolved: an address in figures, "*" or "any" passes, while "localhost"
    // throws.
    if (const QString host = m_remoteHost.trimmed();
        host != QLatin1String("*") && host.compare(QLatin1String("any"), Qt::CaseInsensitive) != 0 &&
        QHostAddress(host).isNull())
        EX_THROW(Exx::EX_CONFIG,
                 tr("Option error (%1) (%2)").arg(QStringLiteral("remote_host"), m_remoteHost));

    // Locked only from here on: loadValue takes this mutex itself for the keys above, and it is
    // not recursive. settingText relies on its caller to hold it.
    QMutexLocker locker(&m_settingsMutex);
    if (m_ini.contains(QString(), QStringLiteral("log_days_to_keep")))
        m_logDaysToKeep = settingText(QStringLiteral("log_days_to_keep")).toInt();
    m_endUser = settingText(QStringLiteral("end_user"));
    const QString plugin = QStringLiteral("plugin");
    m_pluginExe = m_ini.text(plugin, QStringLiteral("plugin_exe"), m_pluginExe);
    m_pluginArgs = m_ini.list(plugin, QStringLiteral("plugin_args"), m_pluginArgs);
    if (m_ini.contains(plugin, QStringLiteral("plugin_enabled"))) {
        const QString text = m_ini.text(plugin, QStringLiteral("plugin_enabled"));
        m_isPluginEnabled = !(text.isEmpty() || text == QLatin1String("0") ||
                              text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    m_lang = m_ini.text(QStringLiteral("ui"), QStringLiteral("lang"), m_lang);
}

QString Config::loadValue(const QString &key, const QString &def) const
{
    // An override answers without the file: the key is asked all the same.
    ConfigKeys::noteAsked(QString(), key);
    const QString name = variableName(key);
    // Tested for existence, not content: a variable set to nothing yields empty text, which a bool
    // reads as false and a triple refuses.
    if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
        return qEnvironmentVariable(name.toLocal8Bit().constData());
    {
        QMutexLocker locker(&m_settingsMutex);
        if (m_ini.contains(QString(), key))
            return settingText(key);
    }
    return def;
}

bool Config::loadBool(const QString &key, bool def) const
{
    const QString text = loadValue(key, def ? QStringLiteral("true") : QStringLiteral("false"));
    // Just empty text, "0" and "false" in any mix of case mean false; other text, "no" included,
    // means true.
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

int Config::loadInt(const QString &key, int def) const
{
    return loadValue(key, QString::number(def)).toInt();
}

double Config::loadDouble(const QString &key, double def) const
{
    return loadValue(key, shortest(def)).toDouble();
}

QString Config::loadString(const QString &key, const QString &def) const
{
    return loadValue(key, def);
}

QStringList Config::triple(const QString &key, const QString &text) const
{
    // Empty parts are kept, so a trailing blank counts as a fourth member and the line is refused.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        EX_THROW(Exx::EX_CONFIG, tr("Option error (%1) (%2)").arg(key, text));
    QMutexLocker locker(&m_valueMutex);
    m_tripleTexts.insert(key, text);
    return parts;
}

void Config::warn(const QString &line) const
{
    // Logged before the lock is taken, so that a message handler which reads the configuration
    // cannot wait on m_valueMutex held by its own thread.
    qCWarning(lcX).noquote() << line;
    QMutexLocker locker(&m_valueMutex);
    m_readingWarnings << line;
}

QString Config::tripleText(const QString &key) const
{
    QMutexLocker locker(&m_valueMutex);
    return m_tripleTexts.value(key);
}

QStringList Config::readingWarnings() const
{
    QMutexLocker locker(&m_valueMutex);
    return m_readingWarnings;
}

int Config::loadPort(const QString &key, int def) const
{
    const QString text = loadValue(key, QString::number(def));
    bool ok = false;
    // Blanks around the number are dropped; "80a", "-1" and "70000" throw, while 0 passes.
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        EX_THROW(Exx::EX_CONFIG, tr("Option error (%1) (%2)").arg(key, text));
    return port;
}

SpeedPattern Config::loadSpeedPattern(const QString &key, const SpeedPattern &def) const
{
    const QString text = loadValue(
        key, joinTriple(QString::number(def.vel()), QString::number(def.acc()), QString::number(def.dec())));
    const QStringList parts = triple(key, text);
    // "2000000 2.5 2400000" gives 2000000, 0 and 2400000: toInt takes no fraction, and the check
    // below reports the line.
    const SpeedPattern pattern(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!allNumbers(parts, [](const QString &part, bool *ok) { part.toInt(ok); }))
        warn(QStringLiteral("speed limit %1 (%2) is read as %3 %4 %5: a member that is not a whole number "
                            "reads as 0, and a move at a limit of 0 is refused")
                 .arg(key, text)
                 .arg(pattern.vel())
                 .arg(pattern.acc())
                 .arg(pattern.dec()));
    return pattern;
}

SpeedRatio Config::loadSpeedRatio(const QString &key, const SpeedRatio &def) const
{
    const QString text =
        loadValue(key, joinTriple(shortest(def.vel()), shortest(def.acc()), shortest(def.dec())));
    const QStringList parts = triple(key, text);
    // One slot for each member: the order in which the arguments below are evaluated is not fixed,
    // so the warnings are collected first and logged in member order.
    QString warnings[3];
    const SpeedRatio ratio(ratioMember(key, parts[0], warnings[0]), ratioMember(key, parts[1], warnings[1]),
                           ratioMember(key, parts[2], warnings[2]));
    for (const QString &line : warnings)
        if (!line.isEmpty())
            warn(line);
    if (!allNumbers(parts, [](const QString &part, bool *ok) { part.toDouble(ok); }))
        warn(QStringLiteral("speed ratio %1 (%2) is read as %3 %4 %5: a member that is not a number reads "
                            "as 0, and a move at a ratio of 0 is refused")
                 .arg(key, text, shortest(ratio.vel()), shortest(ratio.acc()), shortest(ratio.dec())));
    return ratio;
}

QVector3D Config::loadVector3D(const QString &key, const QVector3D &def) const
{
    // Six significant digits hold the listed defaults, such as 334200 or -41833; one of seven
    // digits, 1234567, would come back as 1234570.
    const QString text =
        loadValue(key, joinTriple(QString::number(def.x(), 'g', 6), QString::number(def.y(), 'g', 6),
                                  QString::number(def.z(), 'g', 6)));
    const QStringList parts = triple(key, text);
    return QVector3D(limitMember(parts[0]), limitMember(parts[1]), limitMember(parts[2]));
}

qint32 Config::board(const QString &group, const QString &key, qint32 def)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_ini.contains(group, key))
        return def;
    // A missing entry takes the default, but one that is there and is no decimal whole number
    // throws, "0x10" included, rather than reading as 0.
    bool ok = false;
    const qint32 value = m_ini.text(group, key).toInt(&ok);
    if (!ok)
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Config", "bad entry: %1, %2, %3.")
                                      .arg(group, key, QString::number(def)));
    return value;
}

double Config::board_f(const QString &group, const QString &key, double def)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_ini.contains(group, key))
        return def;
    bool ok = false;
    const double value = m_ini.text(group, key).toDouble(&ok);
    if (!ok)
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Config", "bad entry: %1, %2, %3.")
                                      .arg(group, key, QString::number(def, 'g', 6)));
    return value;
}

QString Config::cvAlgo(const QString &scene)
{
    QMutexLocker locker(&m_settingsMutex);
    return m_ini.text(QStringLiteral("cv"), scene, QStringLiteral("default"));
}

QString Config::lang() const
{
    QMutexLocker locker(&m_valueMutex);
    return m_lang;
}

void Config::setLang(const QString &lang)
{
    qCDebug(lcX) << "new lang" << lang;
    if (this->lang() == lang)
        return;
    {
        QMutexLocker locker(&m_settingsMutex);
        // A failed write is only logged: the new language still holds until the program ends.
        if (!m_ini.setText(QStringLiteral("ui"), QStringLiteral("lang"), lang))
            qCWarning(lcX) << "cannot write the language to" << m_ini.fileName();
    }
    {
        QMutexLocker locker(&m_valueMutex);
        m_lang = lang;
    }
    // Emitted with the lock released, since a directly connected slot that calls lang() would
    // otherwise deadlock on m_valueMutex.
    emit langChanged();
}

QString Config::endUser() const
{
    QMutexLocker locker(&m_valueMutex);
    return m_endUser;
}

void Config::setEndUser(const QString &endUser)
{
    {
        QMutexLocker locker(&m_valueMutex);
        if (m_endUser == endUser)
            return;
        m_endUser = endUser;
    }
    emit endUserChanged();
}

void Config::setIsAutoTestEnabled(bool on)
{
    // exchange hands back the old value in the same step, so of two threads setting the same new
    // value just one signals.
    if (m_isAutoTestEnabled.exchange(on) != on)
        emit isAutoTestEnabledChanged();
}

qint32 Config::toPulse(double pulses)
{
    return truncateToInt32(pulses);
}
