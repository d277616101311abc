#include "DaemonRoutesOptions.h"

#include "Daemon.h"
#include "RemoteSnapshot.h"
#include "RouteHop.h"
#include "core/ActiveObject.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "media/Io.h"
#include "media/MediaRoles.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/PocketRelease.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QMetaEnum>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Status = QHttpServerResponder::StatusCode;

const QStringList peerKeys{QStringLiteral("progHost"), QStringLiteral("progPort"),
                           QStringLiteral("pin3dHost"), QStringLiteral("pin3dPort")};

// The numbers a client may give the options: those of the options window where it
// shows them, ports as ports, and for the rest what the machine can use. A value
// outside refuses the whole request.
struct OptionRange {
    const char *name;
    double min;
    double max;
};
// clang-format off
constexpr OptionRange optionRanges[] = {
    {"speed",                    0,     3},
    {"slotPickGap",            -10,    10},
    {"slotPickStableTime",       0,  2000},
    {"slotPlaceGap",           -10,    10},
    {"slotPlacePuffTime",        0,  2000},
    {"slotPlaceStableTime",      0,  2000},
    {"socketPickGap",          -10,    10},
    {"socketPickStableTime",     0,  2000},
    {"socketPlaceGap",         -10,    10},
    {"socketPlacePuffTime",      0,  2000},
    {"socketPlaceStableTime",    0,  2000},
    {"icSocketCorrection",       0,    99},
    {"icOpTimeout",              0,  3600},
    {"maxFailInRow",             0,    99},
    {"maxFailInRowOnDevice",     0,    99},
    {"ioInput",                  Io::IONONE, Io::IOTRAYX},
    {"ioOutput",                 Io::IONONE, Io::IOTRAYX},
    {"ioAux",                    Io::IONONE, Io::IOTRAYX},
    {"ioNg",                     Io::IONONE, Io::IOTRAYX},
    {"cameraStableTime",         0, 10000},
    {"skipReadyCheck",           0,    99},
    {"clampOffWaitTime",         0, 10000},
    {"clampOnWaitTime",          0, 10000},
    {"reelinWaitTime",           0, 10000},
    {"autoMultiPick",            1,     2},
    {"multiPickXError",          0,    10},
    {"multiPickYError",          0,    10},
    {"defaultDev",               0,     7},
    {"defaultSkt",               0,     7},
    {"defaultNozzle",            0,     3},
    {"pin3dPort",                1, 65535},
    {"progPort",                 1, 65535},
    {"pin3dStabilizationTime",   0, 10000},
    {"machStatusUpdateInterval", 10, 10000},
    {"machIoWaitInterval",       10, 10000},
    {"tubeOutInterval",          0, 10000},
    {"tubeInInterval",           0, 10000},
    {"autoOutputRetryInterval",  10, 10000},
    {"devNetworkTimeout",        100, 600000},
    {"cvThreshold",              0,     1},
};
// clang-format on

// A host name as a resolver takes it: dot-separated labels of letters, digits, hyphens
// and the underscores some local networks use, none empty, none longer than 63 or
// starting or ending with a hyphen, at most 253 in all (one final dot allowed).
bool isHostName(QString text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QStringView label : QStringView(text).split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label)
            if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
                  c == u'_'))
                return false;
    }
    return true;
}

// The text options that name a peer's host: the units' and the pin service's addresses
// are built from them, and a text that is no host leaves the peer unreachable.
bool namesAHost(const QString &key)
{
    return key == QLatin1String("progHost") || key == QLatin1String("pin3dHost");
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// What the options take from a client of each key, as the snapshot reads them; a value
// the options would skip is refused rather than dropped while the rest applies.
OptionTable::Rule ruleOf(const QString &key)
{
    using namespace OptionTable;
#define OPTION_RULE(type, name, Name, def, reset, ruleOfKey, labelRule, flags)                               \
    if (key == QLatin1String(#name))                                                                         \
        return ruleOfKey;
    OPTION_TABLE(OPTION_RULE)
#undef OPTION_RULE
    return Never;
}

QString misfit(const QString &key, const QJsonValue &value)
{
    using namespace OptionTable;
    const Rule rule = ruleOf(key);
    const double number = value.toDouble(std::nan(""));
    switch (rule) {
    case Whole:
        return value.isDouble() && number == std::trunc(number) &&
                       number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                   ? QString()
                   : QStringLiteral("a whole number");
    case Trunc:
    case Num:
        return value.isDouble() && std::isfinite(number) ? QString() : QStringLiteral("a number");
    case Boolean:
        return value.isBool() ? QString() : QStringLiteral("true or false");
    case Text:
        if (!value.isString())
            return QStringLiteral("a text");
        if (namesAHost(key))
            return isHostName(value.toString()) || !QHostAddress(value.toString()).isNull()
                       ? QString()
                       : QStringLiteral("a host name or address");
        return hasControlCharacter(value.toString()) ? QStringLiteral("a text without control characters")
                                                     : QString();
    case Never:
        break;
    }
    return {};
}

// The JSON type of a value that is no number, as a refusal names it; empty for a number.
QString typeGiven(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return {};
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("null");
    }
}

QString valueText(const QJsonValue &value)
{
    return value.isString() ? outsideText(value.toString()) : outsideJson(value);
}

QJsonObject allOptions()
{
    QJsonObject json;
    if (const Option *option = objectRegistry.option)
        option->prop(json);
    return json;
}

// Applies options from a client and tells the programmer-unit clients and the 3D pin
// client to take their host and port again.
const QStringList roleKeys{QStringLiteral("ioAux"), QStringLiteral("ioInput"), QStringLiteral("ioOutput"),
                           QStringLiteral("ioNg")};

// The media roles are what a run picks from, places into and rejects into: one changed
// in its middle leaves failed parts on their nozzles with no reject medium, or puts them
// among the passed ones, so a role is changed from outside only while no run goes. A
// value equal to the one held changes nothing and passes. The caller holds startMutex,
// so no run starts between this answer and the change.
std::optional<QHttpServerResponse> rolesBusy(const QJsonObject &options, const QHttpServerRequest &request)
{
    const std::optional<int> busy = machineBusyId();
    if (!busy)
        return std::nullopt;
    const QJsonObject all = allOptions();
    for (const QString &key : roleKeys)
        if (options.contains(key) && options.value(key).toDouble() != all.value(key).toDouble()) {
            if (Daemon::mayWarn("roles refused", request))
                qCWarning(lcX).noquote() << "media roles refused:" << machineBusyText(*busy) << "from"
                                         << request.remoteAddress().toString();
            return Daemon::jsonAnswer({{QStringLiteral("error"), machineBusyText(*busy)}}, Status::Conflict);
        }
    return std::nullopt;
}

// The answer is why the store after the change failed, empty when it is stored.
QString applyOptions(const QJsonObject &options, const QHttpServerRequest &request)
{
    Option *option = objectRegistry.option;
    if (!option)
        return {};
    const QJsonObject before = OptionRoutes::peerSettings();
    option->setProp(options);
    emit option->updated();
    OptionRoutes::logPeerChanges(before, request);
    // A role reaches the media as from POST /io and the window: a tray's reset reads it, so
    // an output the media still took for an input would be refilled with blanks.
    if (std::any_of(roleKeys.cbegin(), roleKeys.cend(),
                    [&options](const QString &key) { return options.contains(key); }))
        remoteNewIoConfig();
    // Stored before the answer: what a client was told is set survives a kill right after.
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    return lifeCycle ? lifeCycle->storeConfirmed(true) : QString();
}

// Options are changed on the user-interface thread under startMutex: a Start click holds
// that lock there, and the options, the media's roles and the store all wait for that
// thread, so taking the lock on a route's thread would wait for ever behind the click.
// No run starts between the roles check, the change and its store. The answer is the
// refusal, none when the change is stored.
std::optional<QHttpServerResponse> changeOptions(const QJsonObject &options, const RouteCall &call)
{
    const QHttpServerRequest &request = call.request;
    std::optional<QHttpServerResponse> refused;
    const bool taken = RouteHop::run(call, RouteHop::uiThread(), [&] {
        QMutexLocker start(&startMutex);
        refused = rolesBusy(options, request);
        if (const QString roles = refused ? QString() : OptionRoutes::rolesRefusal(options); !roles.isEmpty())
            refused = OptionRoutes::rangeRefusal(roles, request);
        if (refused)
            return;
        QString notStored = QStringLiteral("options not stored: the change failed");
        XRAY_CATCH(notStored = applyOptions(options, request));
        if (!notStored.isEmpty())
            refused = Daemon::notStoredAnswer(notStored);
    });
    if (taken)
        return refused;
    return RouteHop::busy(call, RouteHop::uiThread());
}

QString queryItems(const QHttpServerRequest &request)
{
    return outsideText(request.query().toString(QUrl::FullyDecoded));
}

QHttpServerResponse oneOption(const QString &key)
{
    const QJsonObject all = allOptions();
    if (!all.contains(key))
        return Daemon::jsonAnswer(all, Status::NotFound);
    return Daemon::jsonAnswer({{key, all.value(key)}});
}

// The value text of a query item in the JSON type of the option's current value.
QJsonValue converted(const QString &text, const QJsonValue &current)
{
    switch (current.type()) {
    case QJsonValue::Bool:
        return text == QLatin1String("true") || text == QLatin1String("1");
    case QJsonValue::Double: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        // "nan" and "inf" read as numbers but are none an option can hold; a text that
        // is no number is refused with the range.
        return ok && std::isfinite(number) ? QJsonValue(number) : QJsonValue(text);
    }
    default:
        return text;
    }
}

QJsonArray tags(const QList<Io *> &media)
{
    QJsonArray array;
    for (const Io *io : media)
        array.append(io->ioTag());
    return array;
}

QJsonArray enumNames(const QMetaEnum &meta, int first, int last)
{
    QJsonArray names;
    for (int value = first; value <= last; ++value)
        names.append(QLatin1String(meta.valueToKey(value)));
    return names;
}

int optionValue(int (Option::*get)() const)
{
    const Option *option = objectRegistry.option;
    return option ? (option->*get)() : 0;
}

// The roles' media and the option values that name them; typesKey is "ids" for a read
// and "types" after a change.
QJsonObject ioConfiguration(const QString &typesKey)
{
    return {
        {QStringLiteral("ios"), QJsonObject{{QStringLiteral("inputs"), tags(ioInputList())},
                                            {QStringLiteral("outputs"), tags(ioOutputList())},
                                            {QStringLiteral("aux"), tags(ioAuxList())},
                                            {QStringLiteral("ng"), tags(ioNgList())}}},
        {typesKey, QJsonObject{{QStringLiteral("aux_type"), optionValue(&Option::ioAux)},
                               {QStringLiteral("input_type"), optionValue(&Option::ioInput)},
                               {QStringLiteral("output_type"), optionValue(&Option::ioOutput)},
                               {QStringLiteral("ng_type"), optionValue(&Option::ioNg)}}},
        // A client maps the numbers to names by position; IOTRAYX is no role's type.
        {QStringLiteral("io_type"), enumNames(QMetaEnum::fromType<Io::IOTYPE>(), Io::IONONE, Io::IOTRAYNG)},
        {QStringLiteral("io_id"), enumNames(QMetaEnum::fromType<Io::IOID>(), Io::IOIDTRAYA, Io::IOIDTRAYNG)},
    };
}

} // namespace

namespace OptionRoutes {

QString outOfRange(const QJsonObject &options)
{
    for (const OptionRange &range : optionRanges) {
        const QString key = QLatin1String(range.name);
        if (!options.contains(key))
            continue;
        const QJsonValue value = options.value(key);
        // A value of another type says so: a text "1" shown as (1) would seem out of range.
        if (const QString given = typeGiven(value); !given.isEmpty())
            return QStringLiteral("bad %1 (%2): %3 from %4 to %5, not %6")
                .arg(key, outsideJson(value),
                     ruleOf(key) == OptionTable::Whole ? QStringLiteral("a whole number")
                                                       : QStringLiteral("a number"))
                .arg(range.min)
                .arg(range.max)
                .arg(given);
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < range.min || number > range.max)
            return QStringLiteral("bad %1 (%2): %3 to %4")
                .arg(key, valueText(value))
                .arg(range.min)
                .arg(range.max);
    }
    for (auto it = options.begin(); it != options.end(); ++it)
        if (const QString wanted = misfit(it.key(), it.value()); !wanted.isEmpty())
            return QStringLiteral("bad %1 (%2): %3")
                .arg(outsideText(it.key()), valueText(it.value()), wanted);
    return {};
}

QString rolesRefusal(const QJsonObject &options)
{
    // The rule of the window and the status bar too (MediaRoles). Roles posted as they
    // stand pass, so a snapshot the machine answered is taken back; a start refuses them.
    const QJsonObject all = allOptions();
    bool changed = false;
    const auto role = [&](const QString &key) {
        const double held = all.value(key).toDouble();
        const double now = options.contains(key) ? options.value(key).toDouble() : held;
        changed = changed || now != held;
        return int(now);
    };
    const MediaRoles::Roles roles{role(QStringLiteral("ioInput")), role(QStringLiteral("ioOutput")),
                                  role(QStringLiteral("ioAux")), role(QStringLiteral("ioNg"))};
    const QString why = changed ? MediaRoles::refusal(roles, MediaRoles::Words::Client) : QString();
    return why.isEmpty() ? QString() : QStringLiteral("bad roles: %1").arg(why);
}

QHttpServerResponse rangeRefusal(const QString &problem, const QHttpServerRequest &request)
{
    if (Daemon::mayWarn("options refused", request))
        qCWarning(lcX).noquote() << "options refused:" << outsideText(problem) << "from"
                                 << request.remoteAddress().toString();
    return Daemon::badRequest({{QStringLiteral("error"), problem}});
}

QJsonObject peerSettings()
{
    const QJsonObject all = allOptions();
    QJsonObject peers;
    for (const QString &key : peerKeys)
        peers.insert(key, all.value(key));
    return peers;
}

void logPeerChanges(const QJsonObject &before, const QHttpServerRequest &request)
{
    const QJsonObject after = peerSettings();
    for (const QString &key : peerKeys) {
        if (before.value(key) == after.value(key))
            continue;
        qCInfo(lcX).noquote() << key << "changed from"
                              << outsideText(before.value(key).toVariant().toString()) << "to"
                              << outsideText(after.value(key).toVariant().toString()) << "by"
                              << request.remoteAddress().toString();
    }
}

QHttpServerResponse options(const RouteCall &)
{
    return Daemon::jsonAnswer(allOptions());
}

QHttpServerResponse setOptions(const RouteCall &call)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(call.request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("body is not a JSON object")}});
    const QJsonObject options = doc.object();
    if (const QString problem = outOfRange(options); !problem.isEmpty())
        return rangeRefusal(problem, call.request);
    if (std::optional<QHttpServerResponse> refused = changeOptions(options, call))
        return std::move(*refused);
    return Daemon::jsonAnswer(allOptions());
}

QHttpServerResponse optionByPath(const RouteCall &call)
{
    return oneOption(call.arg);
}

QHttpServerResponse optionByQuery(const RouteCall &call)
{
    qCDebug(lcX).noquote() << "option query:" << queryItems(call.request);
    const QUrlQuery query = call.request.query();
    if (!query.hasQueryItem(QStringLiteral("name")))
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("no name")}});
    return oneOption(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
}

QHttpServerResponse setOption(const RouteCall &call)
{
    qCDebug(lcX).noquote() << "option query:" << queryItems(call.request);
    const QUrlQuery query = call.request.query();
    if (!query.hasQueryItem(QStringLiteral("name")))
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("no name")}});
    if (!query.hasQueryItem(QStringLiteral("value")))
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("no value")}});
    const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    const QString value = query.queryItemValue(QStringLiteral("value"), QUrl::FullyDecoded);
    const QJsonObject all = allOptions();
    if (!all.contains(name))
        return Daemon::jsonAnswer(all, Status::NotFound);
    const QJsonObject options{{name, converted(value, all.value(name))}};
    if (const QString problem = outOfRange(options); !problem.isEmpty())
        return rangeRefusal(problem, call.request);
    if (std::optional<QHttpServerResponse> refused = changeOptions(options, call))
        return std::move(*refused);
    return oneOption(name);
}

QHttpServerResponse io(const RouteCall &)
{
    return Daemon::jsonAnswer(ioConfiguration(QStringLiteral("ids")));
}

QHttpServerResponse setIo(const RouteCall &call)
{
    const QJsonObject example{{QStringLiteral("aux_type"), 2},
                              {QStringLiteral("input_type"), 1},
                              {QStringLiteral("output_type"), 1},
                              {QStringLiteral("ng_type"), 7}};
    QJsonObject body;
    if (!Daemon::readJsonBody(call.request, body))
        return Daemon::badRequest(example);
    // A missing or fractional value is IONONE; a number that names no medium type is
    // refused before any role changes, since the types index the media lists.
    int types[4] = {};
    const char *keys[4] = {"aux_type", "input_type", "output_type", "ng_type"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = body.value(QLatin1String(keys[i]));
        types[i] = value.toInt(Io::IONONE);
        if (types[i] < Io::IONONE || types[i] > Io::IOTRAYX)
            return Daemon::badRequest(
                {{QStringLiteral("error"),
                  QStringLiteral("bad %1 (%2)").arg(QLatin1String(keys[i])).arg(types[i])},
                 {QStringLiteral("example"), example}});
    }
    const QJsonObject roles{{QStringLiteral("ioAux"), types[0]},
                            {QStringLiteral("ioInput"), types[1]},
                            {QStringLiteral("ioOutput"), types[2]},
                            {QStringLiteral("ioNg"), types[3]}};
    if (std::optional<QHttpServerResponse> refused = changeOptions(roles, call))
        return std::move(*refused);
    return Daemon::jsonAnswer(ioConfiguration(QStringLiteral("types")));
}

QHttpServerResponse releasePocket(const RouteCall &call)
{
    const QJsonObject example{{QStringLiteral("pocket"), QStringLiteral("TrayM::0:0")}};
    QJsonObject body;
    // "holdsPart" true: the part whose place into the pocket was cut short lies there.
    const auto holds = [&body] { return body.value(QStringLiteral("holdsPart")); };
    if (!Daemon::readJsonBody(call.request, body) || !body.value(QStringLiteral("pocket")).isString() ||
        !(holds().isUndefined() || holds().isBool()))
        return Daemon::badRequest(example);
    const bool holdsPart = holds().toBool();
    const QString tag = body.value(QStringLiteral("pocket")).toString();
    // A tag is short; anything longer or with control characters names no pocket.
    if (tag.isEmpty() || tag.size() > 64 ||
        std::any_of(tag.cbegin(), tag.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return Daemon::badRequest(
            {{QStringLiteral("error"), QStringLiteral("bad pocket")}, {QStringLiteral("example"), example}});
    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    if (!parcels)
        return Daemon::jsonAnswer({{QStringLiteral("error"), QStringLiteral("no parcel store")}},
                                  QHttpServerResponder::StatusCode::NotFound);
    // On the store's own thread, as the operator's button does it. The refusal is the
    // operator's text, with the screen's name: the answer keeps the tag beside it.
    PocketRelease::Outcome outcome;
    QString name;
    if (!RouteHop::run(call, parcels, [&tag, holdsPart, &outcome, &name] {
            outcome = PocketRelease::release(tag, holdsPart);
            name = HolderCheckpoint::screenName(tag);
        }))
        return RouteHop::busy(call, parcels);
    qCInfo(lcX).noquote() << QStringLiteral("release of pocket %1 from %2: %3")
                                 .arg(outsideText(tag), call.request.remoteAddress().toString(),
                                      outcome.said().isEmpty() ? QStringLiteral("released") : outcome.said());
    // Refused: 409. Taken, but not on the disk: 500, as a store that failed.
    if (!outcome.said().isEmpty())
        return Daemon::jsonAnswer({{QStringLiteral("error"), outcome.said()},
                                   {QStringLiteral("pocket"), tag},
                                   {QStringLiteral("name"), name}},
                                  outcome.refusal.isEmpty()
                                      ? QHttpServerResponder::StatusCode::InternalServerError
                                      : QHttpServerResponder::StatusCode::Conflict);
    return Daemon::jsonAnswer(
        {{QStringLiteral("released"), tag},
         {QStringLiteral("name"), name},
         {QStringLiteral("heldPockets"), QJsonArray::fromStringList(parcels->heldPockets())}});
}

QHttpServerResponse ioInputs(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("inputs"), tags(ioInputList())}});
}

QHttpServerResponse ioOutputs(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("outputs"), tags(ioOutputList())}});
}

QHttpServerResponse ioAux(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("aux"), tags(ioAuxList())}});
}

QHttpServerResponse ioNg(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("ng"), tags(ioNgList())}});
}

} // namespace OptionRoutes
