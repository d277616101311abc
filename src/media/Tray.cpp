/*
 * Builds a tray's grid of pockets, puts it in pick order, computes the pocket positions from three
 * corner cells and marks where a run starts. rebuild makes the pockets and records the size they
 * were built with; orderOf and calc work within that built size, not the size properties. The pick
 * list holds the same cells as the grid, and pickCell, markStart and the counts walk it. rebuild
 * and setPickCell do their work on the tray's own thread. Neither a rebuild nor a new corner cell
 * places the pockets; that takes a call of calc.
 */
#include "Tray.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "core/LifeCycle.h"
#include "core/Sys.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace {

const QString tagTrayA = QStringLiteral("TrayA");
const QString tagTrayM = QStringLiteral("TrayM");
const QString tagTrayNG = QStringLiteral("TrayNG");

struct Corners {
    QPointF ul, ur, lr;
};

// The left corners have the larger X: the X axis runs from a tray's right to its left.
Corners defaultCorners(Io::IOID id)
{
    // The default case serves TrayNG and also a tray whose tag applyKind does not know.
    switch (id) {
    case Io::IOIDTRAYM:
        return {{810, -20}, {698, -20}, {698, 269}};
    case Io::IOIDTRAYA:
        return {{648.4, -20}, {536.4, -20}, {536.4, 269}};
    default:
        return {{663, 285}, {540, 285}, {540, 314}};
    }
}

// The length of an edge in the XY plane as the corner check measures it: single
// precision throughout, squared in double.
double squaredEdge(QPointF from, QPointF to)
{
    const float length = std::hypot(float(from.x()) - float(to.x()), float(from.y()) - float(to.y()));
    return double(length) * double(length);
}

} // namespace

// The order matters: the corner cells must exist and applyKind must have set the identity before
// setDefaultCorners, which picks its coordinates by ioId. No pockets are made here, so the built
// size stays 0 by 0 until rebuild runs.
Tray::Tray(const QString &tag, const QString &name, QObject *parent) : Io(tag, name, parent)
{
    m_cellUL = new Cell(this, 0, QStringLiteral("CellUL"), tr("CellUL"), nullptr);
    m_cellUR = new Cell(this, 1, QStringLiteral("CellUR"), tr("CellUR"), nullptr);
    m_cellLR = new Cell(this, 2, QStringLiteral("CellLR"), tr("CellLR"), nullptr);
    m_ownCorners = {m_cellUL, m_cellUR, m_cellLR};
    for (void (Tray::*changed)() : {&Tray::trayRowsChanged, &Tray::trayColumnsChanged, &Tray::dirChanged})
        connect(this, changed, this, &Io::snapshotChanged);
    setUseCap(true);
    const QSize size = applyKind();
    setTrayRows(size.height());
    setTrayColumns(size.width());
    setDefaultCorners();
    // timerEvent compares against this id and reads the ready input, so isOnline follows the
    // exchanger about once a second.
    m_timerId = startTimer(1000, Qt::CoarseTimer);
}

Tray::~Tray()
{
    // Pockets that rebuild handed to deleteLater have left m_grid, so none is deleted twice.
    qDeleteAll(m_grid);
    qDeleteAll(m_ownCorners);
}

QSize Tray::applyKind()
{
    const QString tag = ioTag();
    if (tag == tagTrayA)
        setIoIdentity(IOIDTRAYA, IOTRAYA);
    else if (tag == tagTrayM)
        setIoIdentity(IOIDTRAYM, IOTRAYM);
    else if (tag == tagTrayNG)
        setIoIdentity(IOIDTRAYNG, IOTRAYNG);
    // QSize is width by height, so columns come first: TrayNG gets 10 columns and 3 rows, TrayA
    // and TrayM 10 columns and 20 rows, another tag 10 by 10.
    return QSize(10, tag == tagTrayNG ? 3 : tag == tagTrayA || tag == tagTrayM ? 20 : 10);
}

void Tray::setDefaultCorners()
{
    const Corners corners = defaultCorners(ioId());
    const QList<QPointF> xy{corners.ul, corners.ur, corners.lr};
    // Cells and coordinates are paired by index, so teachCells has to keep the order UL, UR, LR.
    const QList<Cell *> cells = teachCells();
    for (int i = 0; i < cells.size(); ++i) {
        cells[i]->setOrdXY(xy[i]);
        cells[i]->setOrdZ(2.0);
    }
}

void Tray::onOwnThread(std::function<void()> work, bool wait)
{
    // A blocking queued call to the current thread would deadlock, hence the direct call. From
    // another thread with wait set, the tray's thread must be serving events, and the caller must
    // hold no lock that the work needs.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work),
                                  wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void Tray::rebuild(int rows, int columns)
{
    onOwnThread(
        [this, rows, columns] {
            beginResetModel();
            setTrayRows(rows);
            setTrayColumns(columns);
            // Deletion is deferred to the event loop, so a cell is not destroyed under code still
            // using it further up this call. The grid and the pick list are emptied together,
            // since both point to these cells.
            for (Cell *cell : std::as_const(m_grid))
                cell->deleteLater();
            m_grid.clear();
            m_pickList.clear();
            for (int r = 0; r < rows; ++r)
                for (int j = 0; j < columns; ++j) {
                    // The name is the zero-based "row:column"; pickCell parses it and markStart
                    // compares against it, so its form must not change alone.
                    const QString name = QStringLiteral("%1:%2").arg(r).arg(j);
                    m_grid.append(new Cell(this, r * columns + j, name, name, nullptr));
                }
            QHash<QPoint, Cell *> map;
            // This undoes the index given above: with 10 columns the pocket at row 2, column 3 has
            // index 23, and 23 / 10 = 2, 23 % 10 = 3.
            for (Cell *cell : std::as_const(m_grid))
                map.insert(QPoint(cell->cellIdx() / columns, cell->cellIdx() % columns), cell);
            m_cellMap = map;
            // The built size must be set before reCells, because orderOf computes its indexes from
            // it and reads m_grid with them.
            m_builtRows = rows;
            m_builtColumns = columns;
            m_pickList = reCells();
            endResetModel();
            announceCounts();
        },
        true);
}

QList<Cell *> Tray::reCells() const
{
    static const char *const texts[] = {
        "from right to left, from top to bottom", "from right to left, from bottom to top",
        "from left to right, from top to bottom", "from left to right, from bottom to top",
        "from top to bottom, from left to right", "from top to bottom, from right to left",
        "from bottom to top, from left to right", "from bottom to top, from right to left",
    };
    // A dir outside 0 to 7 is logged with text 4, matching pickOrder, which falls back to that
    // same order.
    const int known = m_dir >= 0 && m_dir < 8 ? m_dir : 4;
    qCInfo(lcX) << ioTag() << m_dir << texts[known];
    return orderOf(m_dir);
}

QList<Cell *> Tray::orderOf(int dir) const
{
    QList<Cell *> order;
    order.reserve(m_grid.size());
    for (const int i : pickOrder(m_builtRows, m_builtColumns, dir))
        order.append(m_grid.at(i));
    return order;
}

// For 2 rows by 3 columns, dir 0 takes the columns from the right and each one downwards: 2, 5, 1,
// 4, 0, 3. Dir 7 starts at the bottom right and goes along the rows: 5, 4, 3, 2, 1, 0.
QList<int> Tray::pickOrder(int rows, int columns, int dir)
{
    // Columns first for 0 to 3, rows first for 4 to 7; which ends the loops start from.
    const bool columnsOuter = dir >= 0 && dir <= 3;
    const bool rowsDown = !(dir == 1 || dir == 3 || dir == 6 || dir == 7);
    const bool columnsRight = !(dir == 0 || dir == 1 || dir == 5 || dir == 7);
    QList<int> order;
    order.reserve(qsizetype(rows) * columns);
    const auto row = [&](int i) { return rowsDown ? i : rows - 1 - i; };
    const auto column = [&](int i) { return columnsRight ? i : columns - 1 - i; };
    if (columnsOuter) {
        for (int j = 0; j < columns; ++j)
            for (int r = 0; r < rows; ++r)
                order.append(row(r) * columns + column(j));
    } else {
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < columns; ++j)
                order.append(row(r) * columns + column(j));
    }
    return order;
}

// The key holds the row as x and the column as y, both zero-based, unlike the 1-based points of
// pickCell.
Cell *Tray::pocket(int row, int column) const
{
    return m_cellMap.value(QPoint(row, column), nullptr);
}

// The corners are the centres of the outermost pockets, so an edge is divided by the number of
// pockets minus one. TrayM's default corners with 20 rows and 10 columns give a column step of
// -112 / 9 = -12.44 in X and a row step of 289 / 19 = 15.21 in Y; pocket (19, 9) then lands on LR.
// A grid not yet built matches no branch.
int Tray::calc()
{
    const QPointF ul = m_cellUL->ordXY();
    const QPointF ur = m_cellUR->ordXY();
    const QPointF lr = m_cellLR->ordXY();
    const double urZ = m_cellUR->ordZ();
    // Within the grid as built: a size written without a rebuild has no pockets yet.
    const int rows = m_builtRows;
    const int columns = m_builtColumns;
    const auto cell = [&](int r, int j) { return m_grid.at(r * columns + j); };
    const auto place = [](Cell *c, QPointF xy, double z) {
        c->setOrdXY(xy);
        c->setOrdZ(z);
    };

    // The cases with a single row or column are kept apart because count minus one would be zero
    // there. They span no plane either, so they take their Z from UR alone, even though the XY
    // starts at UL.
    if (rows == 1 && columns == 1) {
        place(cell(0, 0), ul, urZ);
    } else if (columns == 1 && rows > 1) {
        for (int r = 0; r < rows; ++r)
            place(cell(r, 0), ul + r * (lr - ur) / (rows - 1), urZ);
    } else if (rows == 1 && columns > 1) {
        for (int j = 0; j < columns; ++j)
            place(cell(0, j), ul + j * (ur - ul) / (columns - 1), urZ);
    } else if (rows > 1 && columns > 1) {
        const QPointF s = (ur - ul) / (columns - 1);
        const QPointF t = (lr - ur) / (rows - 1);
        // The plane through the corners, its normal and constant in single precision.
        const QVector3D fUL(float(ul.x()), float(ul.y()), float(m_cellUL->ordZ()));
        const QVector3D fUR(float(ur.x()), float(ur.y()), float(urZ));
        const QVector3D fLR(float(lr.x()), float(lr.y()), float(m_cellLR->ordZ()));
        const QVector3D normal = QVector3D::crossProduct(fUR - fUL, fLR - fUL);
        const double a = normal.x();
        const double b = normal.y();
        const double n = normal.z();
        // A point lies on the plane when a * x + b * y + n * z = d, and the loop solves this for
        // z. With the three corners at Z 2, a and b are 0 and d is 2 * n, so each pocket gets 2.
        const double d =
            double(normal.x() * fUL.x()) + double(normal.y() * fUL.y()) + double(normal.z() * fUL.z());
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < columns; ++j) {
                const QPointF xy = ul + j * s + r * t;
                // Corners on one line span no plane: the pockets keep the right corner's Z.
                const double z = n != 0.0 ? (a * xy.x() + b * xy.y() - d) / -n : urZ;
                place(cell(r, j), xy, z);
            }
    }

    // Pythagoras on the XY edges tells whether the corner at UR is square; the tolerance of 1.0
    // applies to squared lengths. With a top edge of 112, an LR that is 0.01 off sideways shifts
    // the difference by 2 * 112 * 0.01 = 2.24 and is reported. It is a warning only: the positions
    // set above stay.
    const double a2 = squaredEdge(ul, ur);
    const double b2 = squaredEdge(ur, lr);
    const double h2 = squaredEdge(ul, lr);
    if (std::abs(h2 - (a2 + b2)) > 1.0)
        qCWarning(lcX).noquote() << ioTag() << " Not a right triangle: " << std::sqrt(a2) << '\t'
                                 << std::sqrt(b2) << '\t' << std::sqrt(h2);

    // One line per row, one x:y:z field per pocket. The name is the same for each tray, so a later
    // calc overwrites the file; if it cannot be opened, the result is still 0.
    QFile file(QDir(temporaryFolder()).filePath(QStringLiteral("tray.csv")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray text;
        for (int r = 0; r < rows; ++r) {
            QStringList fields;
            for (int j = 0; j < columns; ++j) {
                const Cell *c = cell(r, j);
                fields << QStringLiteral("%1:%2:%3")
                              .arg(c->ordXY().x(), 0, 'f', 1)
                              .arg(c->ordXY().y(), 0, 'f', 1)
                              .arg(c->ordZ(), 0, 'f', 1);
            }
            text += fields.join(QLatin1Char(',')).toUtf8() + '\n';
        }
        file.write(text);
    }
    return 0;
}

// Takes the first pocket in pick order with a payloadId above 0 and answers (1, 1) if there is
// none. A pocket named "2:3" becomes (3, 4).
QPoint Tray::pickCell()
{
    QPoint point(1, 1);
    for (const Cell *cell : std::as_const(m_pickList)) {
        if (cell->payloadId() <= 0)
            continue;
        const QStringList parts = cell->cellShortName().split(QLatin1Char(':'));
        point = QPoint(parts.value(0).toInt() + 1, parts.value(1).toInt() + 1);
        break;
    }
    qCInfo(lcX) << "pickCell" << point;
    return point;
}

void Tray::setPickCell(QPoint cell)
{
    onOwnThread([this, cell] { markStart(cell); }, true);
}

// Walks the pick order, not the rows: pockets before the start become Unavailable, the start and
// those after it get the role's value. A start of (3, 4) is looked up as "2:3"; if no pocket has
// that name, the whole list ends up Unavailable.
void Tray::markStart(QPoint start)
{
    beginResetModel();
    const QString startName = QStringLiteral("%1:%2").arg(start.x() - 1).arg(start.y() - 1);
    const std::pair<bool, int> roles[] = {
        {isOutput(), Holder::Free}, {isInput(), 0}, {isAux(), 0}, {isNg(), Holder::Free}};
    for (const auto &[has, value] : roles) {
        if (!has)
            continue;
        // Starts over for each role, so on a tray with several roles the last matching one decides
        // the payloads.
        int v = Holder::Unavailable;
        for (Cell *cell : std::as_const(m_pickList)) {
            if (cell->cellShortName() == startName)
                v = value;
            cell->setPayload(v);
        }
    }
    endResetModel();
    announceCounts();
    PocketWatch::changed();
}

// Counts a payloadId of exactly 0, the value markStart gives to input and aux trays.
int Tray::remnant()
{
    return int(std::count_if(m_pickList.cbegin(), m_pickList.cend(),
                             [](const Cell *cell) { return cell->payloadId() == 0; }));
}

// Counts values below Holder::Free as well, not just Free itself.
int Tray::unoccupied()
{
    return int(std::count_if(m_pickList.cbegin(), m_pickList.cend(),
                             [](const Cell *cell) { return cell->payloadId() <= Holder::Free; }));
}

// The counts are computed afresh on each call and not stored, so code that changes payloads or the
// pick list has to announce them itself.
void Tray::announceCounts()
{
    emit remnantChanged();
    emit unoccupiedChanged();
}

// The pockets keep their positions until calc runs again. The replaced cell is not deleted here.
void Tray::setCellUL(Cell *cell)
{
    if (cell && m_cellUL != cell) {
        m_cellUL = cell;
        emit cellULChanged();
    }
}

void Tray::setCellUR(Cell *cell)
{
    if (cell && m_cellUR != cell) {
        m_cellUR = cell;
        emit cellURChanged();
    }
}

void Tray::setCellLR(Cell *cell)
{
    if (cell && m_cellLR != cell) {
        m_cellLR = cell;
        emit cellLRChanged();
    }
}

// Changes the number alone; m_pickList keeps its order until it is filled from reCells again.
void Tray::setDir(int dir)
{
    if (m_dir != dir) {
        m_dir = dir;
        emit dirChanged();
    }
}

// Leaves the grid as it is; setTraySize is the way to change size and pockets together.
void Tray::setTrayRows(int rows)
{
    if (m_trayRows != rows) {
        m_trayRows = rows;
        emit trayRowsChanged();
    }
}

void Tray::setTrayColumns(int columns)
{
    if (m_trayColumns != columns) {
        m_trayColumns = columns;
        emit trayColumnsChanged();
    }
}

// An unchanged size returns before the checks, without a warning and without replacing the
// pockets. A refused size leaves everything as it was and emits no signal.
void Tray::setTraySize(QSize size)
{
    if (size == traySize())
        return;
    if (size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide) {
        qCWarning(lcX) << ioTag() << "refused tray size" << size;
        return;
    }
    // A run picks from and places into the pockets a new size would replace.
    if (const std::optional<int> busy = machineBusyId()) {
        qCWarning(lcX).noquote() << ioTag() << "tray size" << size.width() << "x" << size.height()
                                 << "refused:" << machineBusyText(*busy);
        return;
    }
    // rebuild takes rows first, so QSize(10, 20) becomes rebuild(20, 10). It waits until the grid
    // is replaced, so listeners of traySizeChanged find the new pockets.
    rebuild(size.height(), size.width());
    emit traySizeChanged();
}

// Both the exchange worker and the timer write this. The atomic exchange returns the old value, so
// when two threads set the same new value, one of them emits the signal, on its own thread.
void Tray::setIsOnline(bool value)
{
    if (m_isOnline.exchange(value) != value)
        emit isOnlineChanged();
}

void Tray::setIsCurrent(bool value)
{
    if (m_isCurrent.exchange(value) != value)
        emit isCurrentChanged();
}
