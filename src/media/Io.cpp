/*
 * Implements what the media share: roles, settings, the exchange cycle, and storing to and loading
 * from JSON. Roles come from the operator's options, which name a type; ioListOf turns that type
 * into the media present in objectRegistry, and newIo checks whether this medium is among them. An
 * exchange spans two runs: ioExchng marks the medium and raises, and the next sessionBegin clears
 * the mark and resets. The free functions at the end give other code the media by role, leaving
 * out those that do not exist.
 */
#include "Io.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "core/ObjectRegistry.h"
#include "core/JsonNumber.h"
#include "core/Option.h"
#include "core/XRay.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Stores value and emits when it differs in Qt's relative fuzzy sense.
template <typename Emit> void setFuzzy(double &member, double value, Emit emitChanged)
{
    // The tolerance is relative: 100 and 100 + 1e-11 count as equal, while a member at 0 is
    // replaced by any other value.
    if (qFuzzyCompare(member, value))
        return;
    member = value;
    emitChanged();
}

template <typename Emit> void setAtomic(std::atomic<bool> &member, bool value, Emit emitChanged)
{
    // The old value comes back from the same step that stores the new one, so two threads setting
    // the same new value signal it once.
    if (member.exchange(value) != value)
        emitChanged();
}

QList<Io *> present(std::initializer_list<Io *> media)
{
    QList<Io *> list;
    for (Io *io : media)
        if (io)
            list << io;
    return list;
}

// A finite number from the file; a value of another type, or an overflow, reads as 0.
bool isNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}
double numberOr0(const QJsonValue &value)
{
    return isNumber(value) ? value.toDouble() : 0.0;
}

} // namespace

Io::Io(const QString &ioTag, const QString &ioName, QObject *parent)
    : QAbstractTableModel(parent), m_ioName(ioName), m_ioTag(ioTag)
{
    // These four are settings that store() writes, so changing one makes the stored snapshot out
    // of date. The gaps and the Z limit are not written there and are not connected.
    for (void (Io::*changed)() :
         {&Io::isUsedChanged, &Io::useCapChanged, &Io::pickAngleChanged, &Io::placeAngleChanged})
        connect(this, changed, this, &Io::snapshotChanged);
}

int Io::rowCount(const QModelIndex &) const
{
    // The base table has no rows or columns, so a view on it shows nothing.
    return 0;
}

int Io::columnCount(const QModelIndex &) const
{
    return 0;
}

QVariant Io::data(const QModelIndex &, int) const
{
    return 0;
}

void Io::setIoIdentity(IOID ioId, IOTYPE ioType)
{
    m_ioId = ioId;
    m_ioType = ioType;
}

// The begin and end steps of a pick or place do nothing here; the after steps only log the nozzle
// index and cell index they are given.
void Io::beginCellPick(int, int) {}
void Io::endCellPick(int, int) {}

void Io::afterCellPick(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << m_ioTag << ni << idx;
}

void Io::beginCellPlace(int, int) {}
void Io::endCellPlace(int, int) {}

void Io::afterCellPlace(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << m_ioTag << ni << idx;
}

void Io::sessionBegin()
{
    // The conversion run calls this on every medium; only those with a role take part.
    if (!hasRole())
        return;
    ioWait();
    // A held pocket may hold a part: no reset drops its mark. The flag stays, and the
    // run's start stops naming the pocket before anything is reset.
    if (!heldCells().isEmpty())
        return;
    // Tests and clears the mark in one step, so one exchange leads to one reset.
    if (m_isExchanging.exchange(false)) {
        emit isExchangingChanged();
        // The operator exchanged the medium while no run was active.
        ioReset();
    }
}

int Io::ioExchng()
{
    // Without a capacity limit there is nothing to wait for: the medium is reset at once and the
    // caller goes on.
    if (!useCap()) {
        ioReset();
        return 0;
    }
    // Set before the throw, because the mark is what tells the next sessionBegin to reset the
    // medium.
    setIsExchanging(true);
    EX_THROW(Exx::EX_IO_END, tr("Exchange %1.").arg(m_ioName));
}

int Io::ioOpen()
{
    qCInfo(lcX) << m_ioTag << "open";
    return 0;
}

// Takes out only parts with an id above 0. Each emptied cell still keeps its last payload id.
int Io::ioClose()
{
    qCInfo(lcX) << m_ioTag << "close";
    // The snapshot was stored before; parts without a record and unavailable places stay.
    for (Cell *cell : ioCells())
        if (cell->isRegistered())
            cell->takePayload();
    return 0;
}

int Io::ioWait()
{
    qCInfo(lcX) << m_ioTag << "wait";
    return 0;
}

// Takes the four roles anew from the options. A medium has a role when the option's type covers
// it: with IOTRAYX as input, both tray M and tray A become inputs. Without options, or with a type
// that no medium has, the role is dropped.
int Io::newIo()
{
    const QHash<int, QList<Io *>> types = ioTypeHash();
    const auto holds = [&](int type) { return types.value(type).contains(this); };
    Option *option = objectRegistry.option;
    setRole(m_isInput, option && holds(option->ioInput()), &Io::isInputChanged);
    setRole(m_isOutput, option && holds(option->ioOutput()), &Io::isOutputChanged);
    setRole(m_isAux, option && holds(option->ioAux()), &Io::isAuxChanged);
    setRole(m_isNg, option && holds(option->ioNg()), &Io::isNgChanged);
    emit isVisibleChanged();
    return 0;
}

bool Io::givesAt(const Cell *cell)
{
    // Together with takesAt this leaves out an unavailable place: -1 is neither loaded nor empty,
    // so nothing is picked from it or placed on it. A part without record, id 0, can be picked.
    return cell->isLoaded();
}

bool Io::takesAt(const Cell *cell)
{
    return cell->isEmpty();
}

QList<Cell *> Io::heldCells()
{
    QList<Cell *> held;
    for (Cell *cell : ioCells())
        if (isHeld(cell))
            held << cell;
    return held;
}

QStringList Io::heldTags()
{
    QStringList tags;
    for (const Cell *cell : heldCells())
        tags << cell->cellLongTag();
    return tags;
}

bool Io::isHeld(const Cell *cell) const
{
    return PocketWatch::isHeld(cell);
}

QMap<QString, Cell *> Io::cellMap()
{
    // Sorted by long tag; should two cells share a tag, the later one replaces the earlier.
    QMap<QString, Cell *> map;
    for (Cell *cell : ioCells())
        map.insert(cell->cellLongTag(), cell);
    return map;
}

void Io::cacheIsUsed()
{
    // Freezes the medium's flag together with those of its cells, so that a pass works with one
    // consistent set while the operator goes on switching them.
    setIsUsedCached(isUsed());
    for (Cell *cell : ioCells())
        cell->cacheIsUsed();
}

QColor Io::ioColor() const
{
    // The hue tells the role: both input and output first, then input, output, auxiliary and NG.
    // The first match wins, so an auxiliary medium that is also NG shows as auxiliary. Without a
    // role the value 0 makes it black.
    float hue = 1.0f;
    float value = 1.0f;
    if (m_isInput && m_isOutput)
        hue = 0.8f;
    else if (m_isInput)
        hue = 1.0f;
    else if (m_isOutput)
        hue = 0.6f;
    else if (m_isAux)
        hue = 0.4f;
    else if (m_isNg)
        hue = 0.2f;
    else
        value = 0.0f;
    return QColor::fromHsvF(hue, 1.0f, value, 1.0f);
}

void Io::setRole(bool &flag, bool value, void (Io::*changed)())
{
    if (flag == value)
        return;
    // Stored before the signals go out, so a slot that reads the role or the colour sees the new
    // state.
    flag = value;
    emit(this->*changed)();
    emit ioColorChanged();
}

void Io::setIsInput(bool value)
{
    setRole(m_isInput, value, &Io::isInputChanged);
}
void Io::setIsOutput(bool value)
{
    setRole(m_isOutput, value, &Io::isOutputChanged);
}
void Io::setIsAux(bool value)
{
    setRole(m_isAux, value, &Io::isAuxChanged);
}
void Io::setIsNg(bool value)
{
    setRole(m_isNg, value, &Io::isNgChanged);
}

void Io::setZLimit(double value)
{
    setFuzzy(m_zLimit, value, [this] { emit zLimitChanged(); });
}
void Io::setPlaceGap(double value)
{
    setFuzzy(m_placeGap, value, [this] { emit placeGapChanged(); });
}
void Io::setPickGap(double value)
{
    setFuzzy(m_pickGap, value, [this] { emit pickGapChanged(); });
}
void Io::setPickAngle(double value)
{
    setFuzzy(m_pickAngle, value, [this] { emit pickAngleChanged(); });
}
void Io::setPlaceAngle(double value)
{
    setFuzzy(m_placeAngle, value, [this] { emit placeAngleChanged(); });
}
void Io::setIsUsed(bool value)
{
    setAtomic(m_isUsed, value, [this] { emit isUsedChanged(); });
}
void Io::setIsUsedCached(bool value)
{
    setAtomic(m_isUsedCached, value, [this] { emit IsUsedCachedChanged(); });
}
void Io::setUseCap(bool value)
{
    setAtomic(m_useCap, value, [this] { emit useCapChanged(); });
}
void Io::setIsBusy(bool value)
{
    setAtomic(m_isBusy, value, [this] { emit isBusyChanged(); });
}
void Io::setIsExchanging(bool value)
{
    setAtomic(m_isExchanging, value, [this] { emit isExchangingChanged(); });
}
void Io::setToBeChanged(bool value)
{
    setAtomic(m_toBeChanged, value, [this] { emit toBeChangedChanged(); });
}

std::optional<int> Io::sectionWhole(const QJsonValue &value, int min, int max, const QString &what) const
{
    // The medium's tag goes in front, so the warning tells which medium's section held the bad
    // value.
    return loadedWhole(value, min, max, ioTag() + QLatin1Char(' ') + what);
}

std::optional<int> loadedWhole(const QJsonValue &value, int min, int max, const QString &what)
{
    // An empty result tells the caller to keep what it has; the bad value is neither clamped nor
    // rounded.
    if (const std::optional<int> whole = jsonWholeIn(value, min, max))
        return whole;
    // The value is wrapped in an array because a JSON document needs an array or object at its
    // top.
    qCWarning(lcX).noquote() << what << "kept: not a whole number in" << min << ".." << max << ":"
                             << outsideText(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

void Io::overCap(const QString &tag, const QString &name, int count, int cap, bool output) const
{
    qCWarning(lcX).noquote() << tag << "count" << count << "above its capacity" << cap
                             << ": count and capacity kept";
    // output only selects the wording. %1 stands twice in the output text, and the first arg call
    // fills both places with the name.
    const QString text =
        output
            ? tr("%1 counts %2 parts, more than its capacity %3: the count and the capacity are kept, and "
                 "%1 takes no more parts until it is exchanged or reset; check the parts in it")
            : tr("%1 counts %2 parts, more than its capacity %3: the count and the capacity are kept; check "
                 "the parts in it");
    const Ex ex = exMake(Exx::EX_GENERIC, text.arg(name).arg(count).arg(cap),
                         {{QStringLiteral("medium"), m_ioTag},
                          {QStringLiteral("holder"), tag},
                          {QStringLiteral("count"), count},
                          {QStringLiteral("cap"), cap}},
                         __FILE__, __LINE__);
    // Reported to the error sink rather than thrown, so the load that found the count can go on;
    // without a sink only the log line remains.
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
}

int Io::ioSnapshotStore(QJsonObject &out)
{
    // The snapshot form adds what changes during work, above all the held ids; ioStore leaves them
    // out, so its result can be loaded without moving parts.
    store(out, true);
    return 0;
}

int Io::ioStore(QJsonObject &out)
{
    store(out, false);
    return 0;
}

int Io::ioSnapshotLoad(const QJsonObject &in)
{
    load(in, true);
    return 0;
}

int Io::ioLoad(const QJsonObject &in)
{
    load(in, false);
    return 0;
}

void Io::store(QJsonObject &out, bool snapshot)
{
    for (Cell *cell : teachCells()) {
        QJsonObject entry;
        if (snapshot)
            entry[QStringLiteral("payloadId")] = cell->payloadId();
        // The order is X, Y, Z; load reads the same three positions back.
        entry[QStringLiteral("ord")] = QJsonArray{cell->ordXY().x(), cell->ordXY().y(), cell->ordZ()};
        if (snapshot)
            entry[QStringLiteral("isUsed")] = isUsed();
        out[cell->cellShortTag()] = entry;
    }
    out[QStringLiteral("pickAngle")] = m_pickAngle;
    out[QStringLiteral("placeAngle")] = m_placeAngle;
    out[QStringLiteral("useCap")] = useCap();
    out[QStringLiteral("isUsed")] = isUsed();
}

void Io::load(const QJsonObject &in, bool snapshot)
{
    // Roles come first in a snapshot load, taken from the current options and not from the file.
    if (snapshot)
        newIo();
    for (Cell *cell : teachCells()) {
        // A cell the file does not mention keeps its position and its part.
        if (!in.contains(cell->cellShortTag()))
            continue;
        const QJsonObject entry = in.value(cell->cellShortTag()).toObject();
        if (snapshot) {
            // A value that is not a whole number leaves the held id alone. The last payload id is
            // not restored, since setPayloadId does not touch it.
            if (const std::optional<int> id = jsonWholeIn(entry.value(QStringLiteral("payloadId"))))
                cell->setPayloadId(*id);
        }
        if (entry.contains(QStringLiteral("ord"))) {
            const QJsonArray ord = entry.value(QStringLiteral("ord")).toArray();
            // A missing element reads as undefined and so becomes 0: [12.5, 3] gives XY (12.5, 3)
            // and height 0.
            cell->setOrdXY(QPointF(numberOr0(ord.at(0)), numberOr0(ord.at(1))));
            cell->setOrdZ(numberOr0(ord.at(2)));
        }
    }
    const auto loadAngle = [&](const QString &key, void (Io::*set)(double)) {
        const QJsonValue value = in.value(key);
        // A missing key keeps the angle in both forms. A value that is no number, such as a text,
        // keeps it in a plain load but sets it to 0 in a snapshot load.
        if (value.isUndefined() || (!snapshot && !isNumber(value)))
            return;
        (this->*set)(numberOr0(value));
    };
    loadAngle(QStringLiteral("pickAngle"), &Io::setPickAngle);
    loadAngle(QStringLiteral("placeAngle"), &Io::setPlaceAngle);
    const QJsonValue cap = in.value(QStringLiteral("useCap"));
    if (cap.isBool())
        setUseCap(cap.toBool());
    // A snapshot may also hold the flag as a number, 0 for false and anything else for true; a
    // plain load takes only a boolean.
    const QJsonValue used = in.value(QStringLiteral("isUsed"));
    if (used.isBool())
        setIsUsed(used.toBool());
    else if (snapshot && used.isDouble())
        setIsUsed(used.toDouble() != 0.0);
}

QList<Io *> ioList()
{
    const ObjectRegistry &r = objectRegistry;
    return present({r.trayM, r.trayA, r.trayNG, r.reelIn1, r.reelIn2, r.reelOut, r.tubeIn, r.tubeOut});
}

void ioTakeRoles()
{
    // Each medium compares itself with the options, so this has to run again after a role option
    // changes.
    for (Io *io : ioList())
        io->newIo();
}

QList<Io *> ioListOf(int type)
{
    const ObjectRegistry &r = objectRegistry;
    switch (type) {
    case Io::IOTRAYA:
        return present({r.trayA});
    case Io::IOTRAYM:
        return present({r.trayM});
    case Io::IOTUBEIN:
        return present({r.tubeIn});
    case Io::IOTUBEOUT:
        return present({r.tubeOut});
    case Io::IOREELIN:
        return present({r.reelIn1, r.reelIn2});
    case Io::IOREELOUT:
        return present({r.reelOut});
    case Io::IOTRAYNG:
        return present({r.trayNG});
    case Io::IOTRAYX:
        // The only type that spans two different trays; currentOf narrows it to the tray in use.
        return present({r.trayM, r.trayA});
    default:
        return {};
    }
}

namespace {

int optionOr(int (Option::*read)() const)
{
    // Without options the type is IONONE, for which ioListOf returns an empty list.
    return objectRegistry.option ? (objectRegistry.option->*read)() : int(Io::IONONE);
}

// With trays M and A sharing a role, the one marked current serves.
QList<Io *> currentOf(int type)
{
    if (type != Io::IOTRAYX)
        return ioListOf(type);
    QList<Io *> list;
    // isCurrent is read by name through Qt's property system, so a medium without that property
    // reads as false and is left out. The list is empty when neither tray is current.
    for (Io *io : ioListOf(Io::IOTRAYX))
        if (io->property("isCurrent").toBool())
            list << io;
    return list;
}

} // namespace

QList<Io *> ioInputList()
{
    return ioListOf(optionOr(&Option::ioInput));
}
QList<Io *> ioOutputList()
{
    return ioListOf(optionOr(&Option::ioOutput));
}
QList<Io *> ioAuxList()
{
    return ioListOf(optionOr(&Option::ioAux));
}
QList<Io *> ioNgList()
{
    return ioListOf(optionOr(&Option::ioNg));
}
QList<Io *> ioCurrentInputList()
{
    return currentOf(optionOr(&Option::ioInput));
}
QList<Io *> ioCurrentOutputList()
{
    return currentOf(optionOr(&Option::ioOutput));
}

QHash<int, QList<Io *>> ioTypeHash()
{
    QHash<int, QList<Io *>> hash;
    // Steps through the type numbers from IONONE to IOTRAYX. A type numbered outside that range
    // would be missing from the hash, and newIo would then find no medium for it.
    for (int type = Io::IONONE; type <= Io::IOTRAYX; ++type)
        hash.insert(type, ioListOf(type));
    return hash;
}
