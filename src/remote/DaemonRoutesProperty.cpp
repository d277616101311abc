#include "DaemonRoutesProperty.h"

#include "Daemon.h"
#include "DaemonRoutesOptions.h"
#include "RemoteSnapshot.h"
#include "core/About.h"
#include "core/Config.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/Sys.h"
#include "device/Device.h"
#include "head/Head.h"
#include "media/Io.h"

#include <QBuffer>
#include <QHttpServerRequest>
#include <QImageReader>
#include <QJsonArray>
#include <QMetaProperty>
#include <cmath>

namespace {

using Status = QHttpServerResponder::StatusCode;

const QStringList positionKeys{QStringLiteral("ord"), QStringLiteral("RefOrd")};

// The head's travel; without a head the configured axis limits, as the head takes them.
std::pair<QVector3D, QVector3D> travel()
{
    if (const Head *head = objectRegistry.head)
        return {head->limitsn(), head->limitsp()};
    const Config &c = *objectRegistry.config;
    const auto mm = [&c](const QVector3D &pulses) {
        return QVector3D(float(std::trunc(pulses.x()) / c.ppmX()), float(std::trunc(pulses.y()) / c.ppmY()),
                         float(std::trunc(pulses.z()) / c.ppmZ()));
    };
    return {mm(c.sysNegLimit()), mm(c.sysPosLimit())};
}

bool insideTravel(const QJsonArray &ord, QVector3D negative, QVector3D positive)
{
    // An entry that is no number is read as 0 by every loader; 0 is checked as well.
    const double x = ord.at(0).toDouble(0);
    const double y = ord.at(1).toDouble(0);
    return std::isfinite(x) && std::isfinite(y) && x >= negative.x() && x <= positive.x() &&
           y >= negative.y() && y <= positive.y();
}

QString firstOutside(const QJsonValue &value, const QString &path, QVector3D negative, QVector3D positive)
{
    const auto child = [&path](const QString &key) { return path.isEmpty() ? key : path + u'.' + key; };
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (positionKeys.contains(it.key()) && it.value().isArray()) {
                if (!insideTravel(it.value().toArray(), negative, positive))
                    return child(it.key());
                continue;
            }
            if (QString found = firstOutside(it.value(), child(it.key()), negative, positive);
                !found.isEmpty())
                return found;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (QString found = firstOutside(array.at(i), child(QString::number(i)), negative, positive);
                !found.isEmpty())
                return found;
    }
    return {};
}

// The templates of a snapshot's vision section that are larger than a camera frame, as
// a key path; read from each JPEG's header, nothing is decoded.
QString oversizedTemplate(const QJsonObject &snapshot)
{
    // What the cameras deliver; a template is cut out of one frame.
    constexpr int frameSide = 1024;
    const QJsonArray scenes =
        snapshot.value(QStringLiteral("imageVision")).toObject().value(QStringLiteral("snrs")).toArray();
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        const QJsonValue templ = scenes.at(i).toObject().value(QStringLiteral("templ"));
        if (!templ.isString() || templ.toString().isEmpty())
            continue;
        QByteArray bytes = QByteArray::fromBase64(templ.toString().toLatin1());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "JPG");
        const QSize size = reader.size();
        if (size.width() > frameSide || size.height() > frameSide)
            return QStringLiteral("imageVision.snrs.%1.templ (%2 x %3)")
                .arg(i)
                .arg(size.width())
                .arg(size.height());
    }
    return {};
}

// The offset of nozzle 0 from the head's reference lies within the travel's span.
bool offsetInsideSpan(const QJsonObject &snapshot, QVector3D negative, QVector3D positive)
{
    const QJsonValue offset =
        snapshot.value(QStringLiteral("head")).toObject().value(QStringLiteral("Nozzle0Off"));
    if (!offset.isArray())
        return true;
    const QJsonArray xy = offset.toArray();
    const double x = xy.at(0).toDouble(0);
    const double y = xy.at(1).toDouble(0);
    return std::isfinite(x) && std::isfinite(y) && std::abs(x) <= positive.x() - negative.x() &&
           std::abs(y) <= positive.y() - negative.y();
}

QHttpServerResponse busyAnswer(const QString &refusal, const RouteCall &call)
{
    if (Daemon::mayWarn("snapshot refused", call.request))
        qCWarning(lcX).noquote() << "snapshot refused:" << refusal << "from"
                                 << call.request.remoteAddress().toString();
    return Daemon::jsonAnswer({{QStringLiteral("error"), refusal}}, Status::Conflict);
}

QHttpServerResponse medium(Io *ObjectRegistry::*slot)
{
    Io *io = objectRegistry.*slot;
    return Daemon::jsonAnswer(io ? ioSection(io) : QJsonObject());
}

} // namespace

namespace PropertyRoutes {

QString positionOutOfTravel(const QJsonObject &snapshot, QVector3D negative, QVector3D positive)
{
    return firstOutside(snapshot, {}, negative, positive);
}

QHttpServerResponse about(const RouteCall &)
{
    QJsonObject answer;
    if (const About *a = objectRegistry.about) {
        answer = {{QStringLiteral("version"), a->version()}, {QStringLiteral("date"), a->date()},
                  {QStringLiteral("time"), a->time()},       {QStringLiteral("model"), a->model()},
                  {QStringLiteral("product"), a->product()}, {QStringLiteral("company"), a->company()}};
    }
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse sys(const RouteCall &)
{
    QJsonObject answer;
    if (const Sys *s = objectRegistry.sys) {
        // The properties are constant; the meta-object gives them in declaration order.
        const QMetaObject &meta = Sys::staticMetaObject;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            const QVariant value = property.read(s);
            answer.insert(QLatin1String(property.name()),
                          value.typeId() == QMetaType::QDateTime
                              ? QJsonValue(value.toDateTime().toString(Qt::TextDate))
                              : QJsonValue::fromVariant(value));
        }
    }
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse property(const RouteCall &)
{
    return Daemon::jsonAnswer(remoteProp());
}

QHttpServerResponse setProperty(const RouteCall &call)
{
    QJsonObject snapshot;
    if (!Daemon::readJsonBody(call.request, snapshot))
        return Daemon::badRequest({});
    // A member that names no component would be dropped silently: the body is refused.
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        if (!snapshotSections().contains(it.key())) {
            if (Daemon::mayWarn("snapshot refused", call.request))
                qCWarning(lcX).noquote() << "snapshot refused: unknown section" << outsideText(it.key())
                                         << "from" << call.request.remoteAddress().toString();
            return Daemon::badRequest({{QStringLiteral("error"),
                                        QStringLiteral("unknown section (%1)").arg(outsideText(it.key()))}});
        }
    // A run works with what the snapshot would rebuild: refused before anything waits.
    if (const std::optional<int> busy = machineBusyId())
        return busyAnswer(machineBusyText(*busy), call);
    // The moves trust the taught positions: a place beyond the travel is never stored.
    const auto [negative, positive] = travel();
    if (const QString key = positionOutOfTravel(snapshot, negative, positive); !key.isEmpty()) {
        if (Daemon::mayWarn("snapshot refused", call.request))
            qCWarning(lcX).noquote() << "snapshot refused: position out of travel at" << outsideText(key)
                                     << "from" << call.request.remoteAddress().toString();
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("bad position (%1)").arg(key)}});
    }
    if (!offsetInsideSpan(snapshot, negative, positive)) {
        if (Daemon::mayWarn("snapshot refused", call.request))
            qCWarning(lcX).noquote() << "snapshot refused: nozzle offset out of the travel's span from"
                                     << call.request.remoteAddress().toString();
        return Daemon::badRequest(
            {{QStringLiteral("error"), QStringLiteral("bad position (head.Nozzle0Off)")}});
    }
    if (const QString problem = OptionRoutes::outOfRange(snapshot.value(QStringLiteral("option")).toObject());
        !problem.isEmpty())
        return OptionRoutes::rangeRefusal(problem, call.request);
    if (const QString key = oversizedTemplate(snapshot); !key.isEmpty()) {
        if (Daemon::mayWarn("snapshot refused", call.request))
            qCWarning(lcX).noquote() << "snapshot refused: template larger than a camera frame at" << key
                                     << "from" << call.request.remoteAddress().toString();
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("bad template %1").arg(key)}});
    }
    const QJsonObject peersBefore = OptionRoutes::peerSettings();
    if (const QString refusal = remoteSetProp(snapshot); !refusal.isEmpty())
        return busyAnswer(refusal, call);
    OptionRoutes::logPeerChanges(peersBefore, call.request);
    return Daemon::jsonAnswer(remoteProp());
}

QHttpServerResponse config(const RouteCall &)
{
    QJsonObject answer;
    const Config *c = objectRegistry.config;
    if (!c)
        return Daemon::jsonAnswer(answer);
    const QMetaObject *meta = c->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(c);
        const QJsonValue json = QJsonValue::fromVariant(value);
        qCInfo(lcX) << property.name() << value << value.isValid() << value.typeName() << json;
        answer.insert(QLatin1String(property.name()), json);
    }
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse option(const RouteCall &)
{
    QJsonObject answer;
    if (const Option *o = objectRegistry.option)
        o->prop(answer);
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse devices(const RouteCall &)
{
    QJsonObject answer;
    for (Device *device : std::as_const(deviceList))
        answer.insert(device->ioTag(), deviceSection(device));
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse ios(const RouteCall &)
{
    QJsonObject answer;
    for (Io *io : ioList())
        answer.insert(io->ioTag(), ioSection(io));
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse trayM(const RouteCall &)
{
    return medium(&ObjectRegistry::trayM);
}

QHttpServerResponse trayA(const RouteCall &)
{
    return medium(&ObjectRegistry::trayA);
}

QHttpServerResponse trayNG(const RouteCall &)
{
    return medium(&ObjectRegistry::trayNG);
}

QHttpServerResponse reelIn1(const RouteCall &)
{
    return medium(&ObjectRegistry::reelIn1);
}

QHttpServerResponse reelIn2(const RouteCall &)
{
    return medium(&ObjectRegistry::reelIn2);
}

QHttpServerResponse reelOut(const RouteCall &)
{
    return medium(&ObjectRegistry::reelOut);
}

QHttpServerResponse tubeIn(const RouteCall &)
{
    return medium(&ObjectRegistry::tubeIn);
}

QHttpServerResponse tubeOut(const RouteCall &)
{
    return medium(&ObjectRegistry::tubeOut);
}

} // namespace PropertyRoutes
