#include "Tray.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "core/JsonNumber.h"

#include <QJsonArray>

#include <limits>

// A table: the pockets have no children, as Qt's views expect of every table model.
int Tray::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_trayRows;
}

int Tray::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_trayColumns;
}

QVariant Tray::data(const QModelIndex &index, int role) const
{
    const QPoint point(index.row(), index.column());
    if (m_cellMap.isEmpty()) {
        qCCritical(lcX) << point << "not in cells, size:" << m_cellMap.size();
        return {};
    }
    const Cell *cell = m_cellMap.value(point, nullptr);
    if (!cell) {
        qCCritical(lcX) << point << "no in" << m_cellMap;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return cell->payloadId();
    case Qt::DecorationRole:
        return cell->cellColor();
    // Roles a view reads as a size, font, alignment, brush or check state get no text.
    case Qt::SizeHintRole:
    case Qt::FontRole:
    case Qt::TextAlignmentRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::CheckStateRole:
        return {};
    default:
        return QStringLiteral("%1%2").arg(index.row()).arg(index.column());
    }
}

void Tray::afterCellPick(int ni, int idx)
{
    qCDebug(lcX) << "afterCellPick" << ioTag() << ni << idx;
    repaint(idx);
}

void Tray::afterCellPlace(int ni, int idx)
{
    qCDebug(lcX) << "afterCellPlace" << ioTag() << ni << idx;
    repaint(idx);
}

void Tray::repaint(int idx)
{
    onOwnThread(
        [this, idx] {
            if (idx < 0 || idx >= m_builtRows * m_builtColumns)
                return;
            const QModelIndex at = index(idx / m_builtColumns, idx % m_builtColumns);
            emit dataChanged(at, at, {});
            announceCounts();
        },
        false);
}

void Tray::sessionBegin()
{
    // An exchange a run's end started may still go on as the next run begins: its reset,
    // coming after this run's first picks, would refill the pockets they emptied, and the
    // parts in the units would find no room. The run begins on the exchanged tray.
    waitForExchange();
    setPending(std::nullopt);
    Io::sessionBegin();
    calc();
}

void Tray::sessionEnd()
{
    setPending(std::nullopt);
}

int Tray::ioOpen()
{
    rebuild(m_trayRows, m_trayColumns);
    return Io::ioOpen();
}

QSize Tray::sizeFrom(const QJsonValue &value) const
{
    const QJsonArray pair = value.toArray();
    return QSize(jsonWholeIn(pair.at(1), 1, maxSide).value_or(m_trayColumns),
                 jsonWholeIn(pair.at(0), 1, maxSide).value_or(m_trayRows));
}

// "cells" is written in pick order and read back in the pick order of the direction
// stored with it, so every pocket returns to its place whatever the direction.
int Tray::ioSnapshotStore(QJsonObject &out)
{
    QJsonArray cells;
    for (const Cell *cell : orderOf(m_dir))
        cells.append(cell->payloadId());
    out[QStringLiteral("cells")] = cells;
    out[QStringLiteral("RowsAndColumns")] = QJsonArray{m_trayRows, m_trayColumns};
    out[QStringLiteral("Dir")] = m_dir;
    out[QStringLiteral("IsCurrent")] = isCurrent();
    return Io::ioSnapshotStore(out);
}

int Tray::ioSnapshotLoad(const QJsonObject &in)
{
    Io::ioSnapshotLoad(in);
    setUseCap(true);
    const QJsonValue current = in.value(QStringLiteral("IsCurrent"));
    if (current.isBool())
        setIsCurrent(current.toBool());
    if (in.contains(QStringLiteral("Dir")))
        setDir(in.value(QStringLiteral("Dir")).toInt(m_dir));
    if (in.contains(QStringLiteral("RowsAndColumns"))) {
        const QSize size = sizeFrom(in.value(QStringLiteral("RowsAndColumns")));
        rebuild(size.height(), size.width());
    }
    const QJsonArray cells = in.value(QStringLiteral("cells")).toArray();
    if (in.contains(QStringLiteral("cells")) && cells.size() == m_grid.size()) {
        const QList<Cell *> order = orderOf(m_dir);
        onOwnThread(
            [&] {
                beginResetModel();
                // An entry that is no payload a pocket can hold leaves it free: read as 0
                // it would be a part without record, to be picked.
                for (int i = 0; i < order.size(); ++i)
                    order[i]->setPayloadId(sectionWhole(cells.at(i), Holder::Free,
                                                        std::numeric_limits<int>::max(),
                                                        QStringLiteral("cells[%1]").arg(i))
                                               .value_or(Holder::Free));
                endResetModel();
                announceCounts();
            },
            true);
    } else if (in.contains(QStringLiteral("cells"))) {
        qCWarning(lcX) << ioTag() << "cells ignored:" << cells.size() << "for" << m_grid.size() << "pockets";
    }
    return 0;
}

int Tray::ioStore(QJsonObject &out)
{
    out[QStringLiteral("RowsAndColumns")] = QJsonArray{m_trayRows, m_trayColumns};
    for (const Cell *cell : std::as_const(m_pickList))
        out[cell->cellShortTag()] = QJsonObject{{QStringLiteral("payloadId"), cell->payloadId()}};
    return Io::ioStore(out);
}

int Tray::ioLoad(const QJsonObject &in)
{
    Io::ioLoad(in);
    // A label's file gives the tray's size each time: its own size again keeps the
    // pockets and what they hold, as the window's does.
    if (in.contains(QStringLiteral("RowsAndColumns"))) {
        const QSize size = sizeFrom(in.value(QStringLiteral("RowsAndColumns")));
        if (size != traySize())
            rebuild(size.height(), size.width());
    }
    // A label's file sets the tray, not what its pockets hold: parts given pocket by pocket
    // (the older settings form, from an older program or edited by hand) could drop a
    // recorded part, put one in two places or fill a held pocket. The pockets keep the
    // parts the machine has; only the snapshot brings those back.
    QStringList given;
    for (const Cell *cell : std::as_const(m_pickList))
        if (in.contains(cell->cellShortTag()))
            given << cell->cellShortTag();
    if (!given.isEmpty())
        qCWarning(lcX).noquote() << ioTag() << "parts given pocket by pocket not taken from the settings:"
                                 << given.size() << "pockets, the first" << given.first();
    setUseCap(true);
    return 0;
}

int Tray::ioReset()
{
    onOwnThread([this] { resetPockets(); }, true);
    return 0;
}

void Tray::resetPockets()
{
    beginResetModel();
    // The first role that applies: an input (also when it is an output too) and an
    // aux tray come back full of parts without records, the others empty.
    const int value = isInput() || (!isOutput() && isAux()) ? 0 : Holder::Free;
    for (Cell *cell : std::as_const(m_grid))
        cell->setPayload(value);
    endResetModel();
    announceCounts();
    PocketWatch::changed();
}

int Tray::hardReset()
{
    const QSize size = applyKind();
    setDefaultCorners();
    setDir(4);
    rebuild(size.height(), size.width());
    ioReset();
    return 0;
}

void Tray::copyFromOtherUi(Tray *other)
{
    if (!other || other == this)
        return;
    // The two exchangers stand 161.6 mm apart in X; TrayM is the one further left.
    const double shift = other->cellUL()->ordXY().x() > 700.0 ? -161.6 : 161.6;
    const QList<Cell *> own = teachCells();
    const QList<Cell *> theirs = other->teachCells();
    for (int i = 0; i < own.size(); ++i) {
        own[i]->setOrdZ(theirs[i]->ordZ());
        own[i]->setOrdXY(theirs[i]->ordXY() + QPointF(shift, 0.0));
    }
}
