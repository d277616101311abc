/*
 * Keeps the script text and a map of named entries for the window, and links both to the
 * registered self-test. Setting the script only stores it here; the self-test receives it when
 * updated() is called. In the other direction, the self-test's incr signal comes back to raise the
 * counter entry.
 */
#include "AutoTestOption.h"

#include "AutoTest.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString counterKey = QStringLiteral("counter");
}

// The self-test has to be registered before this element is built, or incr stays unconnected;
// updated() looks it up anew on each call.
AutoTestOption::AutoTestOption(QObject *parent)
    : QObject(parent), m_settings{{counterKey, 0}, {QStringLiteral("hello"), QStringLiteral("world")}}
{
    // Counting reaches this element queued on its own thread and never holds the script.
    if (auto *test = qobject_cast<AutoTest *>(objectRegistry.autoTest))
        connect(test, &AutoTest::incr, this, &AutoTestOption::onIncr);
}

void AutoTestOption::setScript(const QString &script)
{
    if (m_script == script)
        return;
    m_script = script;
    emit scriptChanged();
}

void AutoTestOption::setSettings(const QVariantMap &settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void AutoTestOption::onIncr()
{
    // An absent or non-numeric entry counts as 0; the count stops at the largest int.
    bool ok = false;
    const double value = m_settings.value(counterKey).toDouble(&ok);
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    // Clamped while still a double, because converting an out-of-range double to an integer is
    // undefined. The text "7" left by write() becomes 8, "abc" becomes 1, and 2147483647 stays as
    // it is because the sum is made in qint64.
    const qint64 count = ok && std::isfinite(value) ? qint64(std::clamp(value, low, high)) : 0;
    m_settings.insert(counterKey, int(std::min<qint64>(count + 1, std::numeric_limits<int>::max())));
    emit settingsChanged();
}

void AutoTestOption::updated()
{
    if (auto *test = qobject_cast<AutoTest *>(objectRegistry.autoTest))
        test->setScript(m_script);
    else
        qCWarning(lcX) << "no self-test to hand the script to";
}

void AutoTestOption::write(const QString &name, const QString &value)
{
    m_settings.insert(name, value);
    emit settingsChanged();
}

QString AutoTestOption::read(const QString &name) const
{
    return m_settings.value(name).toString();
}
