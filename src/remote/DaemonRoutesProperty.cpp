#include "DaemonRoutesProperty.h"

#include "Daemon.h"
#include "DaemonRoutesOptions.h"
#include "MediaGate.h"
#include "RemoteSnapshot.h"
#include "RouteHop.h"
#include "SnapshotRanges.h"
#include "core/About.h"
#include "core/Config.h"
#include "core/LifeCycle.h"
#include "core/MachineSnapshot.h"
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
#include <QVector3D>
#include <cmath>
#include <optional>

namespace {

using Status = QHttpServerResponder::StatusCode;

// What the cameras deliver; a template is cut out of one frame.
constexpr int frameSide = 1024;

// The head's travel; without a head the configured axis limits, as the head takes them.
SnapshotRanges::Travel travel()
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

// The first template of a snapshot's vision section that does not decode as the JPEG
// the scenes store, or is larger than a camera frame, as a key path with the reason:
// the loader would put an empty template in its place.
QString badTemplate(const QJsonObject &snapshot)
{
    const QJsonArray scenes =
        snapshot.value(QStringLiteral("imageVision")).toObject().value(QStringLiteral("snrs")).toArray();
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        const QJsonObject scene = scenes.at(i).toObject();
        if (!scene.contains(QStringLiteral("templ")))
            continue;
        const QJsonValue templ = scene.value(QStringLiteral("templ"));
        const QString key = QStringLiteral("imageVision.snrs.%1.templ").arg(i);
        if (!templ.isString())
            return QStringLiteral("%1 (not a text)").arg(key);
        // An empty text clears the template, as a scene without one is stored.
        if (templ.toString().isEmpty())
            continue;
        auto decoded = QByteArray::fromBase64Encoding(templ.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QStringLiteral("%1 (not base64)").arg(key);
        QBuffer buffer(&*decoded);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "JPG");
        reader.setAutoDetectImageFormat(false);
        // The header's size first: a forged one is refused before anything is decoded.
        const QSize size = reader.size();
        if (size.width() > frameSide || size.height() > frameSide)
            return QStringLiteral("%1 (%2 x %3)").arg(key).arg(size.width()).arg(size.height());
        if (reader.read().isNull())
            return QStringLiteral("%1 (not a JPEG image)").arg(key);
    }
    return {};
}

// The options of a snapshot that differ from those the machine holds: an option posted
// back as the machine answered it changes nothing.
QJsonObject changedOptions(const QJsonObject &options, const QJsonObject &held)
{
    QJsonObject changed;
    for (auto it = options.begin(); it != options.end(); ++it)
        if (it.value() != held.value(it.key()))
            changed.insert(it.key(), it.value());
    return changed;
}

// A section given as something else than an object would be read as an empty one.
QString wrongTypedSection(const QJsonObject &snapshot)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        if (it.key() != QLatin1String("~") && !it.value().isObject())
            return it.key();
    return {};
}

QHttpServerResponse refused(const QString &what, const RouteCall &call)
{
    if (Daemon::mayWarn("snapshot refused", call.request))
        qCWarning(lcX).noquote() << "snapshot refused:" << outsideText(what) << "from"
                                 << call.request.remoteAddress().toString();
    return Daemon::badRequest({{QStringLiteral("error"), what}});
}

QHttpServerResponse busyAnswer(const QString &refusal, const RouteCall &call)
{
    if (Daemon::mayWarn("snapshot refused", call.request))
        qCWarning(lcX).noquote() << "snapshot refused:" << outsideText(refusal) << "from"
                                 << call.request.remoteAddress().toString();
    return Daemon::jsonAnswer({{QStringLiteral("error"), refusal}}, Status::Conflict);
}

// The tube mouths out of use, read where the media live; none when that thread does not
// take the read up by the request's deadline.
std::optional<MediaCopy::Unseen> unseenMedia(const RouteCall &call)
{
    MediaCopy::Unseen unseen;
    if (!RouteHop::run(call, RouteHop::uiThread(), [&unseen] { unseen = MediaCopy::unseen(); }))
        return std::nullopt;
    return unseen;
}

std::function<void()> judgedStep;

QHttpServerResponse medium(Io *ObjectRegistry::*slot)
{
    Io *io = objectRegistry.*slot;
    return Daemon::jsonAnswer(io ? remoteSection(io->ioTag()) : QJsonObject());
}

} // namespace

namespace PropertyRoutes {

QHttpServerResponse about(const RouteCall &)
{
    QJsonObject answer;
    if (const About *a = objectRegistry.about) {
        answer = {{QStringLiteral("version"), a->version()}, {QStringLiteral("build"), a->build()},
                  {QStringLiteral("date"), a->date()},       {QStringLiteral("time"), a->time()},
                  {QStringLiteral("model"), a->model()},     {QStringLiteral("product"), a->product()},
                  {QStringLiteral("company"), a->company()}};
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

QHttpServerResponse property(const RouteCall &call)
{
    // A client that went no longer waits for the run's workers here: the reads behind it do.
    return Daemon::jsonAnswer(remoteProp([&call] { return call.clientHasGone(); }));
}

QHttpServerResponse setProperty(const RouteCall &call)
{
    QJsonObject snapshot;
    if (!Daemon::readJsonBody(call.request, snapshot, Daemon::TopLevel::Object))
        return Daemon::badRequest({});
    if (const QString key = wrongTypedSection(snapshot); !key.isEmpty())
        return refused(QStringLiteral("bad section (%1): not an object").arg(key), call);
    // A run works with what the snapshot would rebuild: refused before anything waits.
    if (const std::optional<int> busy = machineBusyId())
        return busyAnswer(machineBusyText(*busy), call);
    // Every value is checked against its own range; what the machine holds already is
    // taken back as it is, so a snapshot it answered can be restored.
    // Only sections this machine has are read: a body of unknown ones is refused below,
    // and reading them would only fill the log.
    const QStringList known = MachineSnapshot::keys();
    const SnapshotParts::Holders holders = SnapshotParts::machineHolders();
    const QStringList keys = MediaGate::sectionsOf(snapshot, known, holders);
    // The machine as it stands, read where it lives within the request's one bound: judged
    // against nothing, a body would pass what it must not.
    const std::optional<QJsonObject> held =
        keys.isEmpty() ? QJsonObject() : remoteSections(keys, call.deadline);
    const std::optional<MediaCopy::Unseen> unseen =
        !held || held->isEmpty() ? MediaCopy::Unseen() : unseenMedia(call);
    if (!held || !unseen)
        return RouteHop::busy(call, RouteHop::uiThread());
    const QJsonObject &current = *held;
    if (const QString misfit = SnapshotRanges::firstMisfit(snapshot, current, travel()); !misfit.isEmpty())
        return refused(misfit, call);
    // A change of the media's shape or pockets is judged as the window's and a label's
    // are, and applied only when it keeps what a run keeps.
    const MediaGate::Verdict verdict = MediaGate::judge(snapshot, current, holders, *unseen);
    if (!verdict.breach.text.isEmpty())
        return refused(verdict.breach.text, call);
    if (const QString problem =
            OptionRoutes::outOfRange(changedOptions(snapshot.value(QStringLiteral("option")).toObject(),
                                                    current.value(QStringLiteral("option")).toObject()));
        !problem.isEmpty())
        return OptionRoutes::rangeRefusal(problem, call.request);
    if (const QString roles = OptionRoutes::rolesRefusal(snapshot.value(QStringLiteral("option")).toObject());
        !roles.isEmpty())
        return OptionRoutes::rangeRefusal(roles, call.request);
    if (const QString key = badTemplate(snapshot); !key.isEmpty())
        return refused(QStringLiteral("bad template %1").arg(key), call);
    // A member that names no component of this machine would be dropped silently: the
    // body is refused. The sections are those of the components present, so the values'
    // form is judged first, whatever the machine has.
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        if (!known.contains(it.key())) {
            if (Daemon::mayWarn("snapshot refused", call.request))
                qCWarning(lcX).noquote() << "snapshot refused: unknown section" << outsideText(it.key())
                                         << "from" << call.request.remoteAddress().toString();
            return Daemon::badRequest({{QStringLiteral("error"),
                                        QStringLiteral("unknown section (%1)").arg(outsideText(it.key()))}});
        }
    // Judged again where it is applied: the media the verdict above read may have changed
    // since (a part counted by "Part in", a reset, the I/O window's Confirm), and the counts
    // the body brings follow from the media as they are then.
    const auto judgedWhereApplied = [snapshot](QJsonObject &taken) {
        const MediaGate::Verdict now = MediaGate::judgeHere(snapshot);
        if (!now.breach.text.isEmpty())
            return now.breach.text;
        taken = MediaCopy::withCounts(snapshot, now.copy);
        return QString();
    };
    if (judgedStep)
        judgedStep();
    const QJsonObject peersBefore = OptionRoutes::peerSettings();
    const std::optional<MachineLifeCycle::Applied> taken =
        remoteSetProp(snapshot, judgedWhereApplied, call.deadline);
    if (!taken)
        return RouteHop::busy(call, RouteHop::uiThread());
    const MachineLifeCycle::Applied &applied = *taken;
    if (!applied.refusal.isEmpty())
        return busyAnswer(applied.refusal, call);
    if (!applied.misfit.isEmpty())
        return refused(applied.misfit, call);
    OptionRoutes::logPeerChanges(peersBefore, call.request);
    if (!applied.notStored.isEmpty())
        return Daemon::notStoredAnswer(applied.notStored);
    return Daemon::jsonAnswer(remoteProp());
}

void setJudgedStep(std::function<void()> step)
{
    judgedStep = std::move(step);
}

namespace {

// The configuration's own value types, which the usual conversions give as null: speeds
// and ratios as the configuration file orders them (vel, acc, dec), the travel's ends as
// [x, y, z], places as {"x", "y"}.
QJsonValue configValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QPointF: {
        const QPointF point = value.toPointF();
        return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
    }
    case QMetaType::QVector3D: {
        const QVector3D vector = value.value<QVector3D>();
        return QJsonArray{vector.x(), vector.y(), vector.z()};
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<SpeedPattern>()) {
        const auto pattern = value.value<SpeedPattern>();
        return QJsonArray{pattern.vel(), pattern.acc(), pattern.dec()};
    }
    if (value.metaType() == QMetaType::fromType<SpeedRatio>()) {
        const auto ratio = value.value<SpeedRatio>();
        return QJsonArray{ratio.vel(), ratio.acc(), ratio.dec()};
    }
    return QJsonValue::fromVariant(value);
}

} // namespace

QHttpServerResponse config(const RouteCall &call)
{
    QJsonObject answer;
    const Config *c = objectRegistry.config;
    if (!c)
        return Daemon::jsonAnswer(answer);
    const QMetaObject *meta = c->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(c);
        answer.insert(QLatin1String(property.name()), configValue(value));
    }
    // The answer holds every value: a line per request, and no more than any client may
    // cause, whoever polls it.
    if (Daemon::mayWarn("config query", call.request))
        qCInfo(lcX).noquote() << "configuration queried:" << answer.size() << "values for"
                              << call.request.remoteAddress().toString();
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
        answer.insert(device->ioTag(), remoteSection(device->ioTag()));
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse ios(const RouteCall &)
{
    QJsonObject answer;
    for (Io *io : ioList())
        answer.insert(io->ioTag(), remoteSection(io->ioTag()));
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
