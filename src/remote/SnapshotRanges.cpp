#include "SnapshotRanges.h"

#include "core/Ex.h"
#include "core/Snrr.h"
#include "device/Device.h"
#include "media/Holder.h"
#include "media/Io.h"
#include "media/Tray.h"
#include "media/TubeFeeder.h"
#include "records/DataParcelsModel.h"

#include <QJsonArray>
#include <cmath>
#include <limits>
#include <optional>

namespace {

enum class Kind {
    Number,  // one number within [min, max]
    Counted, // as Number, or null: a unit's counter not counted yet
    Pair,    // two numbers (width and height, rows and columns), each within [min, max]
    TravelX, // one number within the gantry's X travel
    Place,   // [x, y, z]: x and y within the gantry's travel, z within the Z travel
    Offset,  // [x, y]: each no farther than the travel's span on its axis
    Switch,  // true or false: the loaders read anything else as false or skip it
    Text,    // a text: the loaders read anything else as an empty one
};

struct Rule {
    // The key path below the snapshot: "a|b" alternatives, "*" any key or index,
    // "Cell*" any key that starts so.
    const char *path;
    Kind kind;
    const char *noun;
    double min;
    double max;
    bool whole;
    // The minimum itself is refused: a scale or an exposure of 0 is none.
    bool aboveMin;
};

#define NOZZLES "Nozzle0|Nozzle1|Nozzle2|Nozzle3"
#define UNITS "D0|D1|D2|D3|D4|D5|D6|D7"
#define TRAYS "TrayM|TrayA|TrayNG"
#define REELS "ReelIn1|ReelIn2|ReelOut"
#define TUBES "TubeIn|TubeOut"
#define MEDIA TRAYS "|" REELS "|" TUBES "|pin3D"
#define SCOPES "job|project|session"
#define PARCEL_NUMBERS                                                                                       \
    "code|embed|mark|input|input_cell|dest_device|dest_socket|in_nid|device|socket|out_nid|dest_out|"        \
    "dest_cell|output|output_cell|pin3d"

constexpr double intMin = std::numeric_limits<int>::min();
constexpr double intMax = std::numeric_limits<int>::max();
// Odometers in millimetres or turns: never below 0, and far beyond any machine's life.
constexpr double mileageMax = 1e15;
constexpr double frameSide = 1024;
constexpr double exposureMax = 1e6;
constexpr double scaleMax = 1e4;
constexpr double durationMax = 1e9;
constexpr double part = Holder::Free;
constexpr double lastParcel = DataParcelsModel::lastParcelId;

// clang-format off
constexpr Rule rules[] = {
    {NOZZLES ".mileageU|mileageZ",                  Kind::Number,  "mileage",   0, mileageMax, false, false},
    {NOZZLES ".ordX",                               Kind::TravelX, "position",  0, 0,          false, false},
    {NOZZLES ".payloadId",                          Kind::Number,  "part",      part, intMax,  true,  false},
    {NOZZLES ".isUsed",                             Kind::Switch,  "switch",    0, 0,          false, false},
    {"head.mileageX|mileageY",                      Kind::Number,  "mileage",   0, mileageMax, false, false},
    {"head.Nozzle0Off",                             Kind::Offset,  "position",  0, 0,          false, false},
    {UNITS ".Sockets.*.payloadId",                  Kind::Number,  "part",      part, intMax,  true,  false},
    {UNITS ".Sockets.*.pass|fail|failInRowCount",   Kind::Number,  "count",     0, intMax,     true,  false},
    {UNITS ".isUsed",                               Kind::Switch,  "switch",    0, 0,          false, false},
    {UNITS ".Sockets.*.isUsed",                     Kind::Switch,  "switch",    0, 0,          false, false},
    {UNITS ".deviceStatus",                         Kind::Number,  "status",    Device::DEVICE_BAD,
                                                                                Device::DEVICE_DONE, true, false},
    {MEDIA ".*.payloadId",                          Kind::Number,  "part",      part, intMax,  true,  false},
    {MEDIA ".isUsed|useCap",                        Kind::Switch,  "switch",    0, 0,          false, false},
    {MEDIA ".*.isUsed",                             Kind::Switch,  "switch",    0, 0,          false, false},
    {MEDIA ".pickAngle|placeAngle",                 Kind::Number,  "angle",     -360, 360,     false, false},
    {TRAYS ".cells.*",                              Kind::Number,  "part",      part, intMax,  true,  false},
    {TRAYS ".RowsAndColumns",                       Kind::Pair,    "size",      1, Tray::maxSide, true, false},
    {TRAYS ".IsCurrent",                            Kind::Switch,  "switch",    0, 0,          false, false},
    {TRAYS ".Dir",                                  Kind::Number,  "direction", 0, 7,          true,  false},
    {REELS "|" TUBES ".ioCap",                      Kind::Number,  "capacity",  0, Io::maxCap, true,  false},
    {REELS ".reels.*.idx",                          Kind::Number,  "index",     0, Io::maxCap, true,  false},
    {REELS ".reels.*.count|cap",                    Kind::Number,  "count",     0, Io::maxCap, true,  false},
    {TUBES ".cellNo",                               Kind::Number,  "count",     1, TubeFeeder::mouthCount, true, false},
    {TUBES ".tubes.*.count|cap",                    Kind::Number,  "count",     0, Io::maxCap, true,  false},
    {"imageVision.snrs.*.isHard",                   Kind::Switch,  "switch",    0, 0,          false, false},
    {"imageVision.snrs.*.snrName",                  Kind::Number,  "scene",     0, Snrr::SNR_LAST - 1, true, false},
    {"imageVision.snrs.*.exTime",                   Kind::Number,  "exposure",  0, exposureMax, false, true},
    {"imageVision.snrs.*.ppmm",                     Kind::Number,  "scale",     0, scaleMax,   false, true},
    {"imageVision.snrs.*.size",                     Kind::Pair,    "size",      1, frameSide,  true,  false},
    {"imageVision.snrs.*.outer",                    Kind::Pair,    "size",      1, frameSide,  false, false},
    {"imageVision.snrs.*.inner",                    Kind::Pair,    "size",      0, frameSide,  false, false},
    {SCOPES ".name",                                Kind::Text,    "name",      0, 0,          false, false},
    {SCOPES ".is_total",                            Kind::Switch,  "switch",    0, 0,          false, false},
    {SCOPES ".qty|pass|fail|used",                  Kind::Number,  "count",     0, intMax,     true,  false},
    {SCOPES ".last_updated_at|start_at|stop_at",    Kind::Number,  "time",      0, intMax,     true,  false},
    {SCOPES ".counter.*.pass|fail|redo",            Kind::Counted, "count",     0, intMax,     true,  false},
    {"dataParcelsModel.parcels.*.parcel_id",        Kind::Number,  "part",      1, lastParcel, true,  false},
    {"dataParcelsModel.parcels.*.dirty",            Kind::Switch,  "switch",    0, 0,          false, false},
    {"dataParcelsModel.parcels.*.duration",         Kind::Number,  "time",      0, durationMax, false, false},
    {"dataParcelsModel.parcels.*." PARCEL_NUMBERS,  Kind::Number,  "number",    intMin, intMax, true, false},
    {"dataParcelsModel.nextId",                     Kind::Number,  "part",      1, lastParcel, true,  false},
    {"dataParcelsModel.leftBehind.*",               Kind::Number,  "part",      1, lastParcel, true,  false},
};
// clang-format on

// A rule's path cut into segments, each a list of the alternatives it takes.
struct Pattern {
    const Rule *rule;
    QList<QStringList> segments;
};

const QList<Pattern> &patterns()
{
    static const QList<Pattern> list = [] {
        QList<Pattern> out;
        for (const Rule &rule : rules) {
            Pattern pattern{&rule, {}};
            for (const QString &segment : QString::fromLatin1(rule.path).split(u'.'))
                pattern.segments.append(segment.split(u'|'));
            out.append(pattern);
        }
        return out;
    }();
    return list;
}

bool segmentMatches(const QStringList &alternatives, const QString &key)
{
    for (const QString &alternative : alternatives) {
        if (alternative == QLatin1String("*") || alternative == key)
            return true;
        if (alternative.endsWith(u'*') && key.startsWith(QStringView(alternative).chopped(1)))
            return true;
    }
    return false;
}

// Every taught place ("ord" of a cell or socket, the head's "RefOrd") is a place,
// wherever it stands.
const Rule placeRule{"", Kind::Place, "position", 0, 0, false, false};

const Rule *ruleFor(const QStringList &path)
{
    if (path.size() > 1 && (path.last() == QLatin1String("ord") || path.last() == QLatin1String("RefOrd")))
        return &placeRule;
    for (const Pattern &pattern : patterns()) {
        if (pattern.segments.size() != path.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < path.size() && matches; ++i)
            matches = segmentMatches(pattern.segments.at(i), path.at(i));
        if (matches)
            return pattern.rule;
    }
    return nullptr;
}

QString numberText(double value)
{
    return value == std::trunc(value) && std::abs(value) < 1e16 ? QString::number(qint64(value))
                                                                : QString::number(value, 'g', 6);
}

QString rangeText(double min, double max, bool aboveMin)
{
    return aboveMin ? QStringLiteral("above %1, up to %2").arg(numberText(min), numberText(max))
                    : QStringLiteral("%1 to %2").arg(numberText(min), numberText(max));
}

bool fits(const QJsonValue &value, double min, double max, bool whole, bool aboveMin)
{
    if (!value.isDouble())
        return false;
    const double n = value.toDouble();
    return std::isfinite(n) && (!whole || n == std::trunc(n)) && (aboveMin ? n > min : n >= min) && n <= max;
}

// An entry of a place or an offset the loaders read: a number, or 0 where it is absent.
std::optional<double> coordinate(const QJsonArray &array, qsizetype i)
{
    if (i >= array.size())
        return 0.0;
    const QJsonValue value = array.at(i);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

bool inside(std::optional<double> value, float min, float max)
{
    return value && *value >= double(min) && *value <= double(max);
}

bool isScalar(const QJsonValue &value)
{
    return value.isBool() || value.isDouble() || value.isString();
}

// What the machine's shape at a path no rule names asks of a value that differs from the
// one held: the loaders read an object, an array or a single value where they hold one,
// and skip anything else without a word. Empty when the value has the shape; nothing is
// asked where the machine holds nothing (or null) there.
QString shapeWanted(const QJsonValue &value, const QJsonValue &current)
{
    if (current.isObject() && !value.isObject())
        return QStringLiteral("an object");
    if (current.isArray() && !value.isArray())
        return QStringLiteral("an array");
    if (isScalar(current) && (value.isObject() || value.isArray()))
        return QStringLiteral("a number, text or switch");
    return {};
}

class Walk {
public:
    explicit Walk(const SnapshotRanges::Travel &travel) : m_travel(travel) {}

    // False, with the refusal in misfit, at the first value that does not fit.
    bool visit(const QJsonValue &value, const QJsonValue &current)
    {
        if (value == current)
            return true;
        if (const Rule *rule = ruleFor(m_path)) {
            m_misfit = check(*rule, value, current);
            return m_misfit.isEmpty();
        }
        if (const QString wanted = shapeWanted(value, current); !wanted.isEmpty()) {
            m_misfit = QStringLiteral("bad shape (%1): %2").arg(pathText(), wanted);
            return false;
        }
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            const QJsonObject held = current.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                if (!visitChild(it.key(), it.value(), held.value(it.key())))
                    return false;
        } else if (value.isArray()) {
            const QJsonArray array = value.toArray();
            const QJsonArray held = current.toArray();
            for (qsizetype i = 0; i < array.size(); ++i)
                if (!visitChild(QString::number(i), array.at(i), held.at(i)))
                    return false;
        } else if (value.isDouble() && !std::isfinite(value.toDouble())) {
            m_misfit = QStringLiteral("bad number (%1): a finite number").arg(pathText());
            return false;
        }
        return true;
    }

    bool visitChild(const QString &key, const QJsonValue &value, const QJsonValue &current)
    {
        m_path.append(key);
        const bool fine = visit(value, current);
        m_path.removeLast();
        return fine;
    }

    QString misfit() const { return m_misfit; }

private:
    QString pathText() const { return outsideText(m_path.join(u'.')); }

    QString refusal(const Rule &rule, const QString &range) const
    {
        return QStringLiteral("bad %1 (%2): %3").arg(QLatin1String(rule.noun), pathText(), range);
    }

    QString check(const Rule &rule, const QJsonValue &value, const QJsonValue &current) const
    {
        switch (rule.kind) {
        case Kind::Counted:
            if (value.isNull())
                return {};
            [[fallthrough]];
        case Kind::Number:
            return fits(value, rule.min, rule.max, rule.whole, rule.aboveMin)
                       ? QString()
                       : refusal(rule, rangeText(rule.min, rule.max, rule.aboveMin));
        case Kind::TravelX: {
            const double min = m_travel.negative.x();
            const double max = m_travel.positive.x();
            return fits(value, min, max, false, false) ? QString()
                                                       : refusal(rule, rangeText(min, max, false));
        }
        case Kind::Pair: {
            const QJsonArray pair = value.toArray();
            const bool good = value.isArray() && pair.size() == 2 &&
                              fits(pair.at(0), rule.min, rule.max, rule.whole, false) &&
                              fits(pair.at(1), rule.min, rule.max, rule.whole, false);
            return good ? QString() : refusal(rule, rangeText(rule.min, rule.max, false));
        }
        case Kind::Place:
            return placeFits(value, current) ? QString()
                                             : QStringLiteral("bad position (%1)").arg(pathText());
        case Kind::Offset:
            return offsetFits(value) ? QString() : QStringLiteral("bad position (%1)").arg(pathText());
        case Kind::Switch:
            return value.isBool() ? QString() : refusal(rule, QStringLiteral("true or false"));
        case Kind::Text:
            return value.isString() ? QString() : refusal(rule, QStringLiteral("a text"));
        }
        return {};
    }

    // The moves trust the taught places: x and y are checked together when either
    // changes, z when it changes. A place is as long as the one held (x, y and z of a
    // pocket or socket, x and y of the head's reference).
    bool placeFits(const QJsonValue &value, const QJsonValue &current) const
    {
        if (!value.isArray())
            return false;
        const QJsonArray ord = value.toArray();
        const QJsonArray held = current.toArray();
        if (current.isArray() && ord.size() != held.size())
            return false;
        const auto changed = [&](qsizetype i) { return ord.at(i) != held.at(i); };
        if (changed(0) || changed(1)) {
            if (!inside(coordinate(ord, 0), m_travel.negative.x(), m_travel.positive.x()) ||
                !inside(coordinate(ord, 1), m_travel.negative.y(), m_travel.positive.y()))
                return false;
        }
        if (changed(2) && !inside(coordinate(ord, 2), m_travel.negative.z(), m_travel.positive.z()))
            return false;
        return true;
    }

    // The offset of nozzle 0 from the head's reference lies within the travel's span.
    bool offsetFits(const QJsonValue &value) const
    {
        if (!value.isArray() || value.toArray().size() != 2)
            return false;
        const QJsonArray xy = value.toArray();
        const QVector3D span = m_travel.positive - m_travel.negative;
        const std::optional<double> x = coordinate(xy, 0);
        const std::optional<double> y = coordinate(xy, 1);
        return x && y && std::abs(*x) <= double(span.x()) && std::abs(*y) <= double(span.y());
    }

    const SnapshotRanges::Travel &m_travel;
    QStringList m_path;
    QString m_misfit;
};

} // namespace

namespace SnapshotRanges {

QString firstMisfit(const QJsonObject &body, const QJsonObject &current, const Travel &travel)
{
    Walk walk(travel);
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() == QLatin1String("~") || it.key() == QLatin1String("option"))
            continue;
        if (!walk.visitChild(it.key(), it.value(), current.value(it.key())))
            return walk.misfit();
    }
    return {};
}

} // namespace SnapshotRanges
