/*
 * Expands OPTION_TABLE once per task to generate the option setters, the JSON writer and reader,
 * the window's defaults and the reset. Values from JSON and from a reset go through the same
 * setters, so range, comparison and signals are handled in one place. Changes are carried to the
 * thread that owns the object, or made by the caller once that thread's event loop has stopped.
 */
#include "Option.h"

#include "Config.h"
#include "Ex.h"
#include "Int32.h"
#include "ObjectRegistry.h"
#include "ThreadHop.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

using namespace OptionTable;

namespace {
// One overload per option type, so that the setter macro can log any option with the same call.
QString logText(int value)
{
    return QString::number(value);
}
QString logText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
QString logText(double value)
{
    return QString::number(value, 'g', 6);
}
QString logText(const QString &value)
{
    return value;
}

bool sameValue(int a, int b)
{
    return a == b;
}
bool sameValue(bool a, bool b)
{
    return a == b;
}
bool sameValue(double a, double b)
{
    // The tolerance is relative, about one part in 10^12. Zero equals only zero, so a change from
    // 0 to a tiny value still counts as a change.
    return qFuzzyCompare(a, b);
}
bool sameValue(const QString &a, const QString &b)
{
    return a == b;
}

// Each reader answers the current value when the JSON value does not fit its rule.
int readJson(const QJsonValue &value, Rule rule, int current)
{
    if (!value.isDouble())
        return current;
    // Under Trunc 2.7 becomes 2; under the other rules toInt refuses a fraction, and 2.7 leaves
    // the current value.
    if (rule == Trunc)
        return truncateToInt32(value.toDouble());
    return value.toInt(current);
}
bool readJson(const QJsonValue &value, Rule, bool current)
{
    // Numbers are not taken for booleans: a 1 leaves the current value.
    return value.isBool() ? value.toBool() : current;
}
double readJson(const QJsonValue &value, Rule, double current)
{
    return value.isDouble() ? value.toDouble() : current;
}
QString readJson(const QJsonValue &value, Rule, const QString &current)
{
    return value.isString() ? value.toString() : current;
}
} // namespace

namespace {
// The times that reach a sleep or a timer, held to the range the options window gives
// them (0 to 10000 ms where it gives none): from a snapshot, a label file or the remote
// interface a value beyond it would hold a lock, a unit or a run for days.
struct TimeRange {
    // Must match the option's name in the table letter for letter, as the setter looks it up by
    // that text; an int option without an entry here is not limited.
    std::string_view name;
    int min;
    int max;
};
constexpr TimeRange timeRanges[] = {
    {"slotPickStableTime", 0, 2000},      {"slotPlacePuffTime", 0, 2000},
    {"slotPlaceStableTime", 0, 2000},     {"socketPickStableTime", 0, 2000},
    {"socketPlacePuffTime", 0, 2000},     {"socketPlaceStableTime", 0, 2000},
    {"cameraStableTime", 0, 10000},       {"clampOffWaitTime", 0, 10000},
    {"clampOnWaitTime", 0, 10000},        {"reelinWaitTime", 0, 10000},
    {"pin3dStabilizationTime", 0, 10000}, {"machStatusUpdateInterval", 0, 10000},
    {"machIoWaitInterval", 0, 10000},     {"tubeOutInterval", 0, 10000},
    {"tubeInInterval", 0, 10000},         {"autoOutputRetryInterval", 0, 10000},
};

// Takes the options that are not int and passes them through. For an int the plain overload below
// wins, so the macro needs no case of its own.
template <typename T> T heldToRange(std::string_view, T value)
{
    return value;
}
int heldToRange(std::string_view name, int value)
{
    for (const TimeRange &range : timeRanges) {
        if (range.name != name)
            continue;
        // A slotPickStableTime of 5000 becomes 2000 and one of -1 becomes 0, each with a warning.
        const int held = std::clamp(value, range.min, range.max);
        if (held != value)
            qCWarning(lcX).noquote() << QString::fromLatin1(name.data(), qsizetype(name.size())) << value
                                     << "held to" << held;
        return held;
    }
    return value;
}

// Set while a caller runs work in place of an owner whose event loop has stopped.
thread_local bool actingForOwner = false;
} // namespace

// Without an application nothing is connected; ownerLoopGone then answers true by its own check.
Option::Option(QObject *parent) : QObject(parent)
{
    // After the main event loop has returned nothing runs queued work on that thread
    // any more; a setter from another thread must not wait for it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(
            app, &QCoreApplication::aboutToQuit, this, [this] { m_mainLoopGone = true; },
            Qt::DirectConnection);
}

bool Option::onOwnerThread() const
{
    // The flag makes a caller standing in for the owner count as the owner, so setters called
    // within its work store directly instead of hopping again.
    return actingForOwner || QThread::currentThread() == thread();
}

bool Option::ownerLoopGone() const
{
    const QThread *owner = thread();
    if (!owner || !QCoreApplication::instance())
        return true;
    // The main thread goes on running after its event loop has returned, so isRunning would not
    // tell; the flag set at aboutToQuit does. For another owner the end of the thread is the sign.
    if (owner == QCoreApplication::instance()->thread())
        return m_mainLoopGone.load();
    return !owner->isRunning();
}

// Runs work at once on the owner's thread, else hands it over through ThreadHop. The lambda holds
// work by reference, and callers' lambdas hold their JSON the same way, so the hop must not return
// while the work can still run.
template <typename Work> void Option::runOnOwnerThread(Work work)
{
    if (onOwnerThread()) {
        work();
        return;
    }
    // The owner's loop runs it, or this caller once that loop has stopped; the values are
    // atomic, so either thread may store them.
    ThreadHop::run(
        this,
        [this, &work] {
            // Looks again at which thread it is on: the owner's after a hop, or still the caller's
            // when the owner's loop is gone.
            if (onOwnerThread()) {
                work();
                return;
            }
            qCWarning(lcX) << "Option owner's event loop has stopped; the change is applied in place";
            // Has to be set around the work: the setters inside would otherwise find themselves on
            // a foreign thread and each start a hop of its own.
            actingForOwner = true;
            work();
            actingForOwner = false;
        },
        QDeadlineTimer(QDeadlineTimer::Forever), [this] { return ownerLoopGone(); });
}

// The order of steps matters. The value is held to its range before the comparison, so 5000 sent
// to a time already at its limit of 2000 changes nothing and signals nothing. It is stored before
// the signals, so a slot reads the new value. A Log option is logged even when the value stays the
// same, and a Transient one does not announce a snapshot change.
#define OPTION_SETTER(type, name, Name, def, reset, rule, labelRule, flags)                                  \
    void Option::set##Name(type value)                                                                       \
    {                                                                                                        \
        if (!onOwnerThread()) {                                                                              \
            runOnOwnerThread([this, value] { set##Name(value); });                                           \
            return;                                                                                          \
        }                                                                                                    \
        value = heldToRange(#name, value);                                                                   \
        if constexpr (((flags)&Log) != 0)                                                                    \
            qCInfo(lcX) << QStringLiteral("new" #Name " %1").arg(logText(value));                            \
        if (sameValue(m_##name.load(), value))                                                               \
            return;                                                                                          \
        m_##name.store(value);                                                                               \
        emit name##Changed();                                                                                \
        if constexpr (((flags)&Transient) == 0)                                                              \
            emit snapshotChanged();                                                                          \
    }
OPTION_TABLE(OPTION_SETTER)
#undef OPTION_SETTER

int Option::prop(QJsonObject &json) const
{
    json.insert(QStringLiteral("version"), m_version);
// Transient options are left out, in step with the setter, which emits no snapshotChanged for
// them.
#define OPTION_WRITE(type, name, Name, def, reset, rule, labelRule, flags)                                   \
    if constexpr (((flags)&Transient) == 0)                                                                  \
        json.insert(QStringLiteral(#name), QJsonValue(name()));
    OPTION_TABLE(OPTION_WRITE)
#undef OPTION_WRITE
    return 0;
}

// Reads each option by its label rule or its general rule. A key that is absent, or whose rule is
// Never, leaves its option alone, so a partial object changes only what it names.
void Option::apply(const QJsonObject &json, bool labelOnly)
{
    // While the configuration forces it, a full load ends with autoCvForInpick true, whether the
    // object says false or lacks the key; a label load does not force it.
    const bool forcedCv = objectRegistry.config && objectRegistry.config->isForcedCv();
#define OPTION_READ(type, name, Name, def, reset, rule, labelRule, flags)                                    \
    {                                                                                                        \
        const Rule r = labelOnly ? labelRule : rule;                                                         \
        const QString key = QStringLiteral(#name);                                                           \
        if (r != Never && json.contains(key))                                                                \
            set##Name(readJson(json.value(key), r, name()));                                                 \
        if (!labelOnly && forcedCv && key == QLatin1String("autoCvForInpick"))                               \
            setAutoCvForInpick(true);                                                                        \
    }
    OPTION_TABLE(OPTION_READ)
#undef OPTION_READ
}

int Option::setProp(const QJsonObject &json)
{
    // One hop carries the whole object; on the owner's side each setter then runs directly.
    runOnOwnerThread([this, &json] { apply(json, false); });
    return 0;
}

int Option::setLabelProp(const QJsonObject &json)
{
    // Same path, but the label rules decide which keys are taken and how.
    runOnOwnerThread([this, &json] { apply(json, true); });
    return 0;
}

QVariantMap Option::windowDefaults() const
{
    QVariantMap values;
// The explicit type makes the variant hold the option's own type, not that of the literal in the
// table. These are the def values; reset uses another column.
#define OPTION_DEFAULT(type, name, Name, def, reset, rule, labelRule, flags)                                 \
    values.insert(QStringLiteral(#name), QVariant::fromValue<type>(def));
    OPTION_TABLE(OPTION_DEFAULT)
#undef OPTION_DEFAULT
    values.insert(QStringLiteral("autoStartProbe"), true);
    // Inserted after the table, so these two would replace an entry of the same name.
    values.insert(QStringLiteral("cvThreshold"), 0.1);
    return values;
}

int Option::reset()
{
    // Going through the setters means that only options whose value really changes signal it.
    // Those flagged Kept are passed over and stay as they are.
    runOnOwnerThread([this] {
#define OPTION_RESET(type, name, Name, def, reset, rule, labelRule, flags)                                   \
    if constexpr (((flags)&Kept) == 0)                                                                       \
        set##Name(reset);
        OPTION_TABLE(OPTION_RESET)
#undef OPTION_RESET
    });
    return 0;
}
