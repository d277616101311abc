/*
 * Fetches a project configuration over HTTP as a flat map of text, checks and relabels its keys,
 * and hands it to the project scope. The start refusal, the fetch and the key checks all come
 * before the first change, so a run that fails in them leaves the project as it was. After that
 * the order matters: the life cycle is told of the leaving project, the scope takes the
 * configuration, and only a changed label or mode is set and announced as entered.
 */
#include "AutoReload.h"
#include "RunStart.h"

#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/ReloadableProject.h"
#include "device/Dev.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// QMap iterates in key order, so two logged configurations compare line by line. The two-argument
// arg() fills both places in one pass, so a key containing %2 is not substituted again.
QString lines(const AutoReload::Conf &map)
{
    QString text = QStringLiteral("\n");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += QStringLiteral("%1 = %2 \n").arg(it.key(), it.value().toString());
    return text;
}

QJsonObject textObject(const AutoReload::Conf &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value().toString());
    return object;
}

// The life cycle hops to its own thread itself and returns once done.
MachineLifeCycle &lifeCycle()
{
    if (!machineLifeCycle)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no life-cycle object"));
    return *machineLifeCycle;
}

} // namespace

// The client pointer is read from devTables once, here; a null one is accepted now and fails only
// when a run fetches.
AutoReload::AutoReload(ReloadableProject *project, QObject *parent)
    : Auto(ActiveObject::ACT_AUTORELOAD, parent),
      fetchConf([dev = devTables[DEV_CONF][0]] { return fetchConfFrom(dev); }), m_project(project)
{
}

AutoReload::~AutoReload() = default;

AutoReload::Conf AutoReload::fetchConfFrom(Dev *dev)
{
    if (!dev)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no programmer client"));
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Without an Option the request goes to the local host on port 8080.
    const Option *option = objectRegistry.option;
    url.setHost(option ? option->progHost() : Option::localHost());
    url.setPort(option ? option->progPort() : 8080);
    url.setPath(QStringLiteral("/api/v2/json/device/conf"));
    // A reply that is no JSON object yields an empty map, which _start then rejects for its
    // missing name.
    const QJsonObject object = QJsonDocument::fromJson(dev->transW(url)).object();
    Conf map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Null, arrays and objects read as empty text, numbers in their shortest form.
        const QVariant value =
            it.value().isArray() || it.value().isObject() ? QVariant() : it.value().toVariant();
        qCDebug(lcX) << it.key() << " = " << it.value() << " : " << value.toString();
        map.insert(it.key(), value.toString());
    }
    return map;
}

std::optional<RunStart::Mode> AutoReload::startMode() const
{
    return RunStart::Mode::Reload;
}

void AutoReload::_start()
{
    if (!m_project)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no project scope"));
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);

    Conf map = fetchConf();
    qCInfo(lcX).noquote() << "conf" << lines(map);

    // Only the key's presence is asked for: a mode reported as null is held as empty text and
    // passes. The map is captured by reference, so later calls see the relabelled keys.
    const auto require = [&map](const QString &key) {
        if (!map.contains(key))
            EX_THROW(Exx::EX_CONFIG,
                     QCoreApplication::translate("AutoReload",
                                                 "Abnormal project configuration, it should contains: %1")
                         .arg(key),
                     textObject(map));
    };
    require(QStringLiteral("name"));
    // Units that report a barcode and no label: what they call the name is the label,
    // and the barcode names the product.
    if (map.contains(QStringLiteral("barcode")) && !map.contains(QStringLiteral("label"))) {
        // The label must be copied before the name is overwritten: name A with barcode B becomes
        // label A and name B.
        map[QStringLiteral("label")] = map.value(QStringLiteral("name"));
        map[QStringLiteral("name")] = map.value(QStringLiteral("barcode"));
    }
    // Asked only now, as the step above may have supplied the label.
    require(QStringLiteral("label"));
    require(QStringLiteral("mode"));

    // The outgoing label's settings are kept before anything changes.
    lifeCycle().projectLeaving();
    qCInfo(lcX).noquote() << "rework" << lines(map);

    // The scope takes the configuration even when label and mode turn out unchanged.
    m_project->takeConf(textObject(map));

    const QString label = map.value(QStringLiteral("label")).toString();
    const QString mode = map.value(QStringLiteral("mode")).toString();
    // Both must match to skip the switch: the same label with another mode still enters the
    // project anew.
    if (m_project->label() == label && m_project->mode() == mode) {
        qCWarning(lcX) << "ignore" << label << mode;
        return;
    }
    m_project->setLabel(label);
    m_project->setMode(mode);
    lifeCycle().projectEntered();
}
