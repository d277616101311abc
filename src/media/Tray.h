#pragma once

#include "Io.h"

#include <QHash>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class Cell;

// A flat carrier with a grid of pockets, one part each. Only three corners are taught;
// every pocket's position, Z included, follows from them. TrayM and TrayA sit on
// exchangers driven through a digital output and report a fresh tray on an input;
// TrayNG takes the rejects and is emptied by hand. As a table model it is the grid the
// tray view shows.
class Tray : public Io {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(Cell *cellUL READ cellUL WRITE setCellUL NOTIFY cellULChanged)
    Q_PROPERTY(Cell *cellUR READ cellUR WRITE setCellUR NOTIFY cellURChanged)
    Q_PROPERTY(Cell *cellLR READ cellLR WRITE setCellLR NOTIFY cellLRChanged)
    Q_PROPERTY(int dir READ dir WRITE setDir NOTIFY dirChanged)
    Q_PROPERTY(int trayRows READ trayRows WRITE setTrayRows NOTIFY trayRowsChanged)
    Q_PROPERTY(int trayColumns READ trayColumns WRITE setTrayColumns NOTIFY trayColumnsChanged)
    Q_PROPERTY(QSize traySize READ traySize WRITE setTraySize NOTIFY traySizeChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent WRITE setIsCurrent NOTIFY isCurrentChanged)

public:
    // A side longer than this is no tray; a size from outside beyond it is refused.
    static constexpr int maxSide = 200;
    // Worker id of the exchange while it runs on the pool.
    static constexpr int exchangeWorker = 40;

    Tray(const QString &tag, const QString &name, QObject *parent = nullptr);
    ~Tray() override;

    // Pocket positions from the corners; also writes "tray.csv" in the temporary folder.
    virtual int calc();
    Q_INVOKABLE void calcUi() { calc(); }
    // The grid in the pick order of dir.
    QList<Cell *> reCells() const;
    // The pocket at (row, column) of the grid as last built, or null.
    Cell *pocket(int row, int column) const;

    // The start-cell dialog; points are 1-based (row, column).
    Q_INVOKABLE QPoint pickCell();
    Q_INVOKABLE QPoint placeCell() { return pickCell(); }
    Q_INVOKABLE void setPickCell(QPoint cell);
    Q_INVOKABLE void setPlaceCell(QPoint cell) { setPickCell(cell); }

    // Drives the exchanger without the checks of ioExchng.
    Q_INVOKABLE void exchangeUi();
    // Takes the other tray's corners, shifted by the distance between the two exchangers.
    Q_INVOKABLE void copyFromOtherUi(Tray *other);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void afterCellPick(int ni, int idx) override;
    void afterCellPlace(int ni, int idx) override;
    void afterCellChange(int idx) override { repaint(idx); }
    void sessionBegin() override;
    void sessionEnd() override;
    std::optional<Ex> ioError() override;
    int ioExchng() override;
    int ioSnapshotStore(QJsonObject &out) override;
    int ioSnapshotLoad(const QJsonObject &in) override;
    int ioStore(QJsonObject &out) override;
    int ioLoad(const QJsonObject &in) override;
    int ioOpen() override;
    int hardReset() override;
    int ioReset() override;
    int ioWait() override { return 0; }
    QList<Cell *> teachCells() override { return {m_cellUL, m_cellUR, m_cellLR}; }
    QList<Cell *> ioCells() override { return m_pickList; }
    int unoccupied() override;
    int occupied() override { return 0; }
    int remnant() override;
    int consumed() override { return 0; }

    Cell *cellUL() const { return m_cellUL; }
    // A null corner is refused: every pocket position is computed from the three.
    void setCellUL(Cell *cell);
    Cell *cellUR() const { return m_cellUR; }
    void setCellUR(Cell *cell);
    Cell *cellLR() const { return m_cellLR; }
    void setCellLR(Cell *cell);
    int dir() const { return m_dir; }
    void setDir(int dir);
    int trayRows() const { return m_trayRows; }
    void setTrayRows(int rows);
    int trayColumns() const { return m_trayColumns; }
    void setTrayColumns(int columns);
    QSize traySize() const { return QSize(m_trayColumns, m_trayRows); }
    // Rows and columns of a stored size ([rows, columns]), each the current value when
    // missing, not a whole number, or not a size a tray can have.
    QSize sizeFrom(const QJsonValue &value) const;
    // The pockets of a rows by columns grid in the pick order of dir, each as its
    // row-major index: the order of "cells" in the snapshot.
    static QList<int> pickOrder(int rows, int columns, int dir);
    void setTraySize(QSize size);
    bool isOnline() const { return m_isOnline.load(); }
    void setIsOnline(bool value);
    bool isCurrent() const { return m_isCurrent.load(); }
    void setIsCurrent(bool value);

signals:
    void cellULChanged();
    void cellURChanged();
    void cellLRChanged();
    void dirChanged();
    void trayRowsChanged();
    void trayColumnsChanged();
    void traySizeChanged();
    void isOnlineChanged();
    void isCurrentChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Sets the identity by the tag and answers the size a tray of that kind has.
    QSize applyKind();
    void setDefaultCorners();
    // Sets the size and builds fresh pockets (all free) in one model reset.
    void rebuild(int rows, int columns);
    // The grid in the pick order of dir, without the log line.
    QList<Cell *> orderOf(int dir) const;
    // Model changes are made on the tray's own thread, so an attached view never sees
    // one from a worker; wait says whether the caller needs it done before going on.
    void onOwnThread(std::function<void()> work, bool wait);
    void resetPockets();
    void markStart(QPoint cell);
    void announceCounts();
    // Tells the view that the pocket with this cellIdx changed.
    void repaint(int idx);
    // The exchange (worker side): the whole job, and the mechanism alone.
    void startExchange();
    void xchg();
    // Until an exchange under way has reset the pockets (its time-out and a margin at most).
    void waitForExchange();
    void _xchg();
    void setPending(std::optional<Ex> ex);
    QPoint exchangeOutput() const;
    QPoint readyInput() const;

    mutable QMutex m_pendingMutex;
    std::optional<Ex> m_pending;
    Cell *m_cellUL = nullptr;
    Cell *m_cellUR = nullptr;
    Cell *m_cellLR = nullptr;
    // The corners made at construction; a corner written from outside is not ours.
    QList<Cell *> m_ownCorners;
    QList<Cell *> m_pickList;
    QHash<QPoint, Cell *> m_cellMap;
    QList<Cell *> m_grid;
    int m_trayRows = 10;
    int m_trayColumns = 10;
    // The size the grid list was last built with; calc works within it.
    int m_builtRows = 0;
    int m_builtColumns = 0;
    int m_dir = 4;
    std::atomic<bool> m_isOnline{true};
    std::atomic<bool> m_isCurrent{false};
    std::mutex m_exchangeMutex;
    // Set while an exchange worker is queued or running: one mechanism, one driver.
    std::atomic<bool> m_exchangeBusy{false};
    // A failing ready poll is reported once until a read succeeds again.
    bool m_pollFailing = false;
    int m_timerId = 0;
};
