#include "TubeFeeder.h"

#include "Cell.h"
#include "PocketParts.h"
#include "PocketWatch.h"
#include "Tube.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include <QJsonArray>
#include <QThreadPool>
#include <QTimer>

TubeFeeder::TubeFeeder(const QString &tag, const QString &name, QObject *parent) : Io(tag, name, parent)
{
    for (int i = 0; i < mouthCount; ++i) {
        m_cells << new Cell(this, i, QStringLiteral("Cell%1").arg(i), tr("Cell%1").arg(i + 1), nullptr);
        m_tubes << new Tube(this, unsigned(i), nullptr);
        // A tube that no load or reset has reached holds what the feeder's tubes hold.
        m_tubes.last()->setCap(m_ioCap);
    }
    connect(this, &TubeFeeder::cellNoChanged, this, &Io::snapshotChanged);
    connect(this, &TubeFeeder::ioCapChanged, this, &Io::snapshotChanged);
}

TubeFeeder::~TubeFeeder()
{
    qDeleteAll(m_cells);
    qDeleteAll(m_tubes);
}

QList<Tube *> TubeFeeder::tubes() const
{
    return m_tubes.mid(0, qBound(0, m_cellNo.load(), mouthCount));
}

QList<Cell *> TubeFeeder::teachCells()
{
    return m_cells.mid(0, qBound(0, m_cellNo.load(), mouthCount));
}

void TubeFeeder::setCellNo(int v)
{
    if (v == m_cellNo)
        return;
    if (const QString refusal = cellNoRefusal(v); !refusal.isEmpty()) {
        const int kept = lastKeptMouth(v);
        refuse(refusal, QStringLiteral("cellNo"), v, m_cellNo,
               kept >= 0 ? cell(kept)->cellLongTag() : QString());
        return;
    }
    m_cellNo = v;
    rejudgeMouths();
    emit cellNoChanged();
}

void TubeFeeder::refuse(const QString &refusal, const QString &key, int v, int kept,
                        const QString &pocket) const
{
    qCWarning(lcX).noquote() << ioTag() << key << v << "refused, kept" << kept
                             << (pocket.isEmpty() ? QStringLiteral("out of range")
                                                  : QStringLiteral("for %1").arg(pocket));
    const Ex ex = exMake(Exx::EX_GENERIC, refusal,
                         {{QStringLiteral("medium"), ioTag()},
                          {key, v},
                          {QStringLiteral("kept"), kept},
                          {QStringLiteral("pocket"), pocket}},
                         __FILE__, __LINE__);
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
}

int TubeFeeder::lastKeptMouth(int v) const
{
    for (int i = m_cellNo - 1; i >= v && i >= 0; --i)
        if (isHeld(m_cells.at(i)) || m_cells.at(i)->isRegistered() ||
            (countsPlacedParts() && m_tubes.at(i)->count() > 0))
            return i;
    return -1;
}

QString TubeFeeder::cellNoRefusal(int v) const
{
    if (v < 1 || v > mouthCount)
        return tr("%1 Cell Number: a whole number from 1 to %2").arg(ioName()).arg(mouthCount);
    const int i = lastKeptMouth(v);
    if (i < 0)
        return {};
    // The highest mouth that keeps its tube names the fewest tubes the feeder can work.
    const Cell *mouth = m_cells.at(i);
    if (isHeld(mouth))
        return tr("%1 Cell Number: at least %2 while %3 is held; release it or reset %1 first")
            .arg(ioName())
            .arg(i + 1)
            .arg(mouth->cellLongName());
    if (mouth->isRegistered())
        return tr("%1 Cell Number: at least %2 while part %3 is in %4")
            .arg(ioName())
            .arg(i + 1)
            .arg(mouth->payloadId())
            .arg(mouth->cellLongName());
    const Tube *tube = m_tubes.at(i);
    return tr("%1 Cell Number: at least %2 while %3 holds placed parts (count %4); reset %1 first")
        .arg(ioName())
        .arg(i + 1)
        .arg(tube->tubeLongName())
        .arg(tube->count());
}

QString TubeFeeder::ioCapRefusal(int v) const
{
    if (v < 0 || v > maxCap)
        return tr("%1 Capacity: a whole number from 0 to %2").arg(ioName()).arg(maxCap);
    if (!countsPlacedParts())
        return {};
    const auto fullest = std::max_element(m_tubes.cbegin(), m_tubes.cend(), [](const Tube *a, const Tube *b) {
        return a->count() < b->count();
    });
    if ((*fullest)->count() <= v)
        return {};
    return tr("%1 Capacity: at least %2 while %3 holds %2 placed parts; reset %1 first")
        .arg(ioName())
        .arg((*fullest)->count())
        .arg((*fullest)->tubeLongName());
}

void TubeFeeder::setIoCap(int v)
{
    if (v == m_ioCap)
        return;
    if (const QString refusal = ioCapRefusal(v); !refusal.isEmpty()) {
        refuse(refusal, QStringLiteral("ioCap"), v, m_ioCap, QString());
        return;
    }
    applyIoCap(v);
}

void TubeFeeder::applyIoCap(int v)
{
    if (v == m_ioCap)
        return;
    const QList<Tube *> inUse = tubes();
    for (Tube *tube : std::as_const(m_tubes)) {
        tube->setCap(v);
        // A tube out of use at the input holds blanks no record counts: no more than the
        // capacity it takes, or taking it back into use would be refused for good.
        if (!countsPlacedParts() && !inUse.contains(tube) && tube->count() > v)
            tube->setCount(v);
    }
    m_ioCap = v;
    rejudgeMouths();
    emit ioCapChanged();
}

void TubeFeeder::rejudgeMouths()
{
    QMutexLocker lock(&m_mouthLock);
    const QList<Tube *> inUse = tubes();
    for (qsizetype i = 0; i < inUse.size(); ++i) {
        Cell *mouth = m_cells.at(i);
        const int now = mouth->payloadId();
        // A part without a record at an output's mouth is a conversion's, sliding in.
        const bool resting =
            now == Holder::Free || now == Holder::Unavailable || (now == 0 && !countsPlacedParts());
        if (!resting || isHeld(mouth) || slidePending(int(i)))
            continue;
        if (const int judged = restingMouth(inUse.at(i)); judged != now)
            mouth->setPayload(judged);
    }
}

Tube *TubeFeeder::tubeAt(const Cell *cell) const
{
    const int i = int(m_cells.indexOf(const_cast<Cell *>(cell)));
    return i >= 0 && i < qBound(0, m_cellNo.load(), mouthCount) ? m_tubes.at(i) : nullptr;
}

void TubeFeeder::setDefaultPositions()
{
    for (int i = 0; i < mouthCount; ++i) {
        m_cells[i]->setOrdXY(QPointF(400.0 + 4.0 * i, 300.0));
        m_cells[i]->setOrdZ(2.0);
    }
}

void TubeFeeder::afterDelay(int ms, int idx, std::function<void(Cell *, Tube *)> step)
{
    quint64 serial = 0;
    {
        QMutexLocker lock(&m_mouthLock);
        const QList<Cell *> now = ioCells();
        if (idx < 0 || idx >= now.size() || idx >= mouthCount) {
            qCWarning(lcX) << ioTag() << "delayed step at mouth" << idx << "not set: no such mouth in use";
            return;
        }
        // One step a mouth: two pending would each present a part (or free the mouth), the
        // second one interval after the first, at half the time a part needs to slide.
        if (m_pending[size_t(idx)].serial != 0)
            qCInfo(lcX) << ioTag() << "delayed step at mouth" << idx << "replaces the one pending there";
        serial = ++m_lastSerial;
        m_pending[size_t(idx)] = {serial, now.at(idx)->payloadId()};
    }
    // Precise: a coarse timer may fire a twentieth early, before the part has slid.
    QTimer::singleShot(ms, Qt::PreciseTimer, this,
                       [this, idx, serial, step = std::move(step)] { runStep(idx, serial, step); });
}

void TubeFeeder::runStep(int idx, quint64 serial, const std::function<void(Cell *, Tube *)> &step)
{
    ENTRY_TRACE();
    {
        QMutexLocker lock(&m_mouthLock);
        PendingStep &pending = m_pending[size_t(idx)];
        if (pending.serial != serial) {
            qCInfo(lcX) << ioTag() << "delayed step at mouth" << idx << "dropped: replaced";
            return;
        }
        const int left = pending.left;
        pending = {};
        const QList<Cell *> mouths = ioCells();
        const QList<Tube *> inUse = tubes();
        // The operator may have taken tubes out of use while the step was pending.
        if (idx >= mouths.size() || idx >= inUse.size()) {
            qCWarning(lcX) << ioTag() << "delayed step at mouth" << idx << "dropped: mouth no longer in use";
            return;
        }
        // The step finishes the move that left the mouth so: a mouth changed meanwhile
        // (held by a move cut short, released, posted) is not the one it was meant for.
        if (mouths.at(idx)->payloadId() != left) {
            qCInfo(lcX) << ioTag() << "delayed step at mouth" << idx << "dropped: the mouth holds"
                        << mouths.at(idx)->payloadId() << "since, not" << left;
            return;
        }
        step(mouths.at(idx), inUse.at(idx));
    }
    announceCounts();
    // Kept as the pick or place before it is, so a kill after it finds the mouth as it
    // is; from the pool, as this thread may be one a record being written waits for.
    QThreadPool::globalInstance()->start([] { PocketWatch::changed(); });
}

bool TubeFeeder::slidePending(int i) const
{
    QMutexLocker lock(&m_mouthLock);
    if (i < 0 || i >= qBound(0, m_cellNo.load(), mouthCount))
        return false;
    const PendingStep &pending = m_pending[size_t(i)];
    return pending.serial != 0 && m_cells.at(i)->payloadId() == pending.left;
}

void TubeFeeder::resetMouth(int i, int value)
{
    QMutexLocker lock(&m_mouthLock);
    Cell *mouth = m_cells.at(i);
    mouth->setIsBad(false);
    const bool sliding = slidePending(i);
    mouth->setPayload(value);
    // Whatever the reset takes away, a part that slides goes on sliding: its step stays
    // the mouth's, to run on what the reset left. One no longer meant for the mouth is
    // dropped now rather than at its time.
    if (sliding)
        m_pending[size_t(i)].left = value;
    else
        m_pending[size_t(i)] = {};
}

void TubeFeeder::announceCounts()
{
    emit remnantChanged();
    emit unoccupiedChanged();
}

int TubeFeeder::countSum() const
{
    int sum = 0;
    for (const Tube *tube : tubes())
        sum += tube->count();
    return sum;
}

int TubeFeeder::spaceSum() const
{
    int sum = 0;
    for (const Tube *tube : tubes())
        sum += tube->cap() - tube->count();
    return sum;
}

int TubeFeeder::ioStore(QJsonObject &out)
{
    Io::ioStore(out);
    out[QStringLiteral("ioCap")] = m_ioCap;
    out[QStringLiteral("cellNo")] = m_cellNo.load();
    QJsonArray list;
    for (const Tube *tube : std::as_const(m_tubes))
        list.append(
            QJsonObject{{QStringLiteral("count"), tube->count()}, {QStringLiteral("cap"), tube->cap()}});
    out[QStringLiteral("tubes")] = list;
    return 0;
}

int TubeFeeder::ioSnapshotStore(QJsonObject &out)
{
    ioStore(out);
    PocketParts::store(teachCells(), out);
    return 0;
}

int TubeFeeder::ioSnapshotLoad(const QJsonObject &in)
{
    loadSettings(in, true);
    loadTubes(in);
    PocketParts::load(teachCells(), in);
    return 0;
}

void TubeFeeder::setFillCounts(const QList<int> &counts)
{
    const QList<Tube *> inUse = tubes();
    for (qsizetype i = 0; i < inUse.size() && i < counts.size(); ++i) {
        if (counts.at(i) > inUse.at(i)->cap() && counts.at(i) != inUse.at(i)->count())
            overCap(inUse.at(i)->tubeLongTag(), inUse.at(i)->tubeLongName(), counts.at(i), inUse.at(i)->cap(),
                    countsPlacedParts());
        inUse.at(i)->setCount(counts.at(i));
    }
    // The mouths are left as the checkpoint gave them: the pockets it holds are named
    // after the counts, and a run's start judges the mouths with them.
    announceCounts();
}

int TubeFeeder::ioLoad(const QJsonObject &in)
{
    loadSettings(in, false);
    return 0;
}

void TubeFeeder::loadSettings(const QJsonObject &in, bool snapshot)
{
    if (in.contains(QStringLiteral("ioCap")))
        if (const std::optional<int> cap =
                sectionWhole(in.value(QStringLiteral("ioCap")), 0, maxCap, QStringLiteral("ioCap"))) {
            if (snapshot)
                applyIoCap(*cap);
            else
                setIoCap(*cap);
        }
    if (in.contains(QStringLiteral("cellNo")))
        if (const std::optional<int> no =
                sectionWhole(in.value(QStringLiteral("cellNo")), 1, mouthCount, QStringLiteral("cellNo")))
            setCellNo(*no);
    // The mouths' places after their number: a section that takes tubes into use teaches
    // their mouths too.
    Io::ioLoad(in);
}

void TubeFeeder::loadTubes(const QJsonObject &in)
{
    const QJsonValue list = in.value(QStringLiteral("tubes"));
    if (!list.isArray())
        return;
    const QJsonArray entries = list.toArray();
    for (Tube *tube : std::as_const(m_tubes)) {
        if (tube->tubeIdx() >= entries.size())
            continue;
        // A count is whole parts, and a capacity whole too; the two go together: one that
        // is no number keeps both. A count above its capacity is parts the tube was
        // counted to hold: it is kept and named, never dropped (the run would pick parts
        // it has not), nor is the operator's capacity raised to it: an output tube so
        // counted takes no more parts.
        const QJsonObject entry = entries.at(tube->tubeIdx()).toObject();
        const QString name = tube->tubeLongTag();
        const std::optional<int> cap =
            sectionWhole(entry.value(QStringLiteral("cap")), 0, maxCap, name + QStringLiteral(" cap"));
        const std::optional<int> count = cap ? sectionWhole(entry.value(QStringLiteral("count")), 0, maxCap,
                                                            name + QStringLiteral(" count"))
                                             : std::nullopt;
        if (!count)
            continue;
        if (*count > *cap)
            overCap(name, tube->tubeLongName(), *count, *cap, countsPlacedParts());
        tube->setCap(*cap);
        tube->setCount(*count);
    }
    rejudgeMouths();
}
