#include "AutoReload.h"

#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/ReloadableProject.h"
#include "device/Dev.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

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
    const Option *option = objectRegistry.option;
    url.setHost(option ? option->progHost() : Option::localHost());
    url.setPort(option ? option->progPort() : 8080);
    url.setPath(QStringLiteral("/api/v2/json/device/conf"));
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

QList<std::pair<QString, QString>> AutoReload::holdersWithParts()
{
    QList<std::pair<QString, QString>> held;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isLoaded())
            held.append({nozzle->nozzleTag(), nozzle->nozzleName()});
    for (const Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->socketList())
            if (socket->isLoaded())
                held.append({socket->cellLongTag(), socket->cellLongName()});
    return held;
}

void AutoReload::_start()
{
    if (!m_project)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no project scope"));
    if (const QList<std::pair<QString, QString>> held = holdersWithParts(); !held.isEmpty()) {
        // The operator reads the screen's names, the attached list keeps the tags.
        QStringList tags;
        QStringList names;
        for (const auto &[tag, name] : held) {
            tags << tag;
            names << name;
        }
        EX_THROW(Exx::EX_AUTO_LOGIC,
                 tr("Project reload refused: parts are held in the machine (%1). Clear them first.")
                     .arg(names.join(QStringLiteral(", "))),
                 {{QStringLiteral("holders"), QJsonArray::fromStringList(tags)}});
    }
    // The label's file rebuilds what a unit's job writes its results into.
    if (unitJobsRunning.load() > 0)
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("Project reload refused: a programmer unit's job still runs."));

    Conf map = fetchConf();
    qCInfo(lcX).noquote() << "conf" << lines(map);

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
        map[QStringLiteral("label")] = map.value(QStringLiteral("name"));
        map[QStringLiteral("name")] = map.value(QStringLiteral("barcode"));
    }
    require(QStringLiteral("label"));
    require(QStringLiteral("mode"));

    // The outgoing label's settings are kept before anything changes.
    lifeCycle().projectLeaving();
    qCInfo(lcX).noquote() << "rework" << lines(map);

    m_project->takeConf(textObject(map));

    const QString label = map.value(QStringLiteral("label")).toString();
    const QString mode = map.value(QStringLiteral("mode")).toString();
    if (m_project->label() == label && m_project->mode() == mode) {
        qCWarning(lcX) << "ignore" << label << mode;
        return;
    }
    m_project->setLabel(label);
    m_project->setMode(mode);
    lifeCycle().projectEntered();
}
