#pragma once

#include "core/Ex.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <optional>

class Cell;

// The base of every medium parts are picked from or put into: identity, role in the
// current set-up, use flags, angles, the hooks a run calls and the life cycle that
// start-up and shut-down drive. A table model, so a medium can show its cells as a grid.
class Io : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(double zLimit READ zLimit WRITE setZLimit NOTIFY zLimitChanged)
    Q_PROPERTY(double placeWait READ placeWait CONSTANT)
    Q_PROPERTY(double placeGap READ placeGap WRITE setPlaceGap NOTIFY placeGapChanged)
    Q_PROPERTY(double pickGap READ pickGap WRITE setPickGap NOTIFY pickGapChanged)
    Q_PROPERTY(double pickAngle READ pickAngle WRITE setPickAngle NOTIFY pickAngleChanged)
    Q_PROPERTY(double placeAngle READ placeAngle WRITE setPlaceAngle NOTIFY placeAngleChanged)
    Q_PROPERTY(QString ioName READ ioName CONSTANT)
    Q_PROPERTY(QString ioTag READ ioTag CONSTANT)
    Q_PROPERTY(bool isUsed READ isUsed WRITE setIsUsed NOTIFY isUsedChanged)
    Q_PROPERTY(bool IsUsedCached READ IsUsedCached WRITE setIsUsedCached NOTIFY IsUsedCachedChanged)
    Q_PROPERTY(QColor ioColor READ ioColor NOTIFY ioColorChanged)
    Q_PROPERTY(bool isInput READ isInput WRITE setIsInput NOTIFY isInputChanged)
    Q_PROPERTY(bool isOutput READ isOutput WRITE setIsOutput NOTIFY isOutputChanged)
    Q_PROPERTY(bool isAux READ isAux WRITE setIsAux NOTIFY isAuxChanged)
    Q_PROPERTY(bool isNg READ isNg WRITE setIsNg NOTIFY isNgChanged)
    Q_PROPERTY(IOID ioId READ ioId CONSTANT)
    Q_PROPERTY(IOTYPE ioType READ ioType CONSTANT)
    Q_PROPERTY(int remnant READ remnant NOTIFY remnantChanged)
    Q_PROPERTY(int unoccupied READ unoccupied NOTIFY unoccupiedChanged)
    Q_PROPERTY(bool useCap READ useCap WRITE setUseCap NOTIFY useCapChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isExchanging READ isExchanging WRITE setIsExchanging NOTIFY isExchangingChanged)
    Q_PROPERTY(bool toBeChanged READ toBeChanged WRITE setToBeChanged NOTIFY toBeChangedChanged)

public:
    enum IOTYPE {
        IONONE = 0,
        IOTRAYA = 1,
        IOTRAYM = 2,
        IOTUBEIN = 3,
        IOTUBEOUT = 4,
        IOREELIN = 5,
        IOREELOUT = 6,
        IOTRAYNG = 7,
        IOTRAYX = 8,
    };
    Q_ENUM(IOTYPE)

    enum IOID {
        IOIDTRAYA = 0,
        IOIDTRAYM = 1,
        IOIDTUBEIN = 2,
        IOIDTUBEOUT = 3,
        IOIDREELIN1 = 4,
        IOIDREELIN2 = 5,
        IOIDREELOUT = 6,
        IOIDTRAYNG = 7,
        // A medium no run selects by id (the 3D pin station).
        IOIDNONE = -1,
    };
    Q_ENUM(IOID)

    Io(const QString &ioTag, const QString &ioName, QObject *parent = nullptr);

    // The largest capacity of a tube or a reel, as the configuration window allows it.
    static constexpr int maxCap = 10000;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The hooks a run calls around its phases and on the cell it works.
    virtual void beginInPick() {}
    virtual void endInPick() {}
    virtual void beginInPlace() {}
    virtual void endInPlace() {}
    virtual void beginOutPick() {}
    virtual void endOutPick() {}
    virtual void beginOutPlace() {}
    virtual void endOutPlace() {}
    virtual void beginCellPick(int ni, int idx);
    virtual void endCellPick(int ni, int idx);
    virtual void afterCellPick(int ni, int idx);
    virtual void beginCellPlace(int ni, int idx);
    virtual void endCellPlace(int ni, int idx);
    virtual void afterCellPlace(int ni, int idx);
    // A pocket's part was changed outside a pick or place (the operator released a held
    // pocket): a medium whose view follows only its moves shows it.
    virtual void afterCellChange(int idx) { Q_UNUSED(idx) }
    virtual void sessionBegin();
    virtual void sessionEnd() {}
    // A failure of background work, kept for the run's thread to raise.
    virtual std::optional<Ex> ioError() { return std::nullopt; }
    virtual bool ioFlag() { return false; }
    // Asks for the exchange of a used-up or full medium.
    virtual int ioExchng();
    virtual int ioSnapshotStore(QJsonObject &out);
    virtual int ioSnapshotLoad(const QJsonObject &in);
    virtual int ioStore(QJsonObject &out);
    virtual int ioLoad(const QJsonObject &in);
    virtual int ioOpen();
    virtual int ioClose();
    // Back to factory defaults.
    virtual int hardReset() = 0;
    // Soft reset of the contents: a full input, an empty output.
    virtual int ioReset() = 0;
    virtual int ioWait();
    // Takes the roles from the options.
    virtual int newIo();
    virtual double ioAngle() { return pickAngle(); }
    // The cells whose positions are taught and stored.
    virtual QList<Cell *> teachCells() = 0;
    // The cells parts are picked from or put into, in working order.
    virtual QList<Cell *> ioCells() { return teachCells(); }
    virtual QMap<QString, Cell *> cellMap();
    virtual int unoccupied() { return 0; }
    virtual int occupied() { return 0; }
    virtual int remnant() { return 0; }
    virtual int consumed() { return 0; }

    // The questions every run and every place (output, reject, conversion, aux) ask of a
    // medium, whatever its kind and role, beside the counts above, which are the medium's
    // own figures: a held pocket gives no part and takes none, a reel or tube gives no
    // part its count does not hold and takes none past its capacity. Parts it gives now:
    // remnant for a medium whose held pockets its counts leave out (a tray).
    virtual int partsToPick() { return remnant(); }
    // Whether a part stands in cell to be picked.
    virtual bool givesAt(const Cell *cell);
    // Parts it takes now: unoccupied for a medium whose held pockets its counts leave out.
    virtual int placeRoom() { return unoccupied(); }
    // Whether cell takes a part now.
    virtual bool takesAt(const Cell *cell);
    // The pockets held since a move into them was cut short: they stay as they are until
    // the operator releases them or the medium is reset.
    QList<Cell *> heldCells();
    // Whether cell, one of this medium's, is held: the one question every count, room and
    // exchange of a medium asks of a pocket.
    bool isHeld(const Cell *cell) const;
    // The held pockets' tags, as the records and the logs name them.
    QStringList heldTags();
    // Whether a medium of type only takes parts (an output feeder: TubeOut, ReelOut), its
    // counts being of parts placed into it; one that only gives them is an input feeder.
    static bool takesPartsOnly(int type) { return type == IOTUBEOUT || type == IOREELOUT; }
    static bool givesPartsOnly(int type) { return type == IOTUBEIN || type == IOREELIN; }
    // Whether this medium's counts are of parts placed into it (takesPartsOnly).
    bool countsPlacedParts() const { return takesPartsOnly(m_ioType); }

    bool hasRole() const { return m_isNg || m_isOutput || m_isInput || m_isAux; }
    // The use flags as they stand at the start of a run's pass, for the medium and its cells.
    void cacheIsUsed();

    double zLimit() const { return m_zLimit; }
    void setZLimit(double value);
    double placeWait() const { return 0.0; }
    double placeGap() const { return m_placeGap; }
    void setPlaceGap(double value);
    double pickGap() const { return m_pickGap; }
    void setPickGap(double value);
    double pickAngle() const { return m_pickAngle; }
    void setPickAngle(double value);
    double placeAngle() const { return m_placeAngle; }
    void setPlaceAngle(double value);
    QString ioName() const { return m_ioName; }
    QString ioTag() const { return m_ioTag; }
    bool isUsed() const { return m_isUsed.load(); }
    void setIsUsed(bool value);
    bool IsUsedCached() const { return m_isUsedCached.load(); }
    void setIsUsedCached(bool value);
    QColor ioColor() const;
    bool isInput() const { return m_isInput; }
    void setIsInput(bool value);
    bool isOutput() const { return m_isOutput; }
    void setIsOutput(bool value);
    bool isAux() const { return m_isAux; }
    void setIsAux(bool value);
    bool isNg() const { return m_isNg; }
    void setIsNg(bool value);
    IOID ioId() const { return m_ioId; }
    IOTYPE ioType() const { return m_ioType; }
    bool useCap() const { return m_useCap.load(); }
    void setUseCap(bool value);
    bool isVisible() const { return hasRole(); }
    bool isBusy() const { return m_isBusy.load(); }
    void setIsBusy(bool value);
    bool isExchanging() const { return m_isExchanging.load(); }
    void setIsExchanging(bool value);
    bool toBeChanged() const { return m_toBeChanged.load(); }
    void setToBeChanged(bool value);

signals:
    void zLimitChanged();
    void placeGapChanged();
    void pickGapChanged();
    void pickAngleChanged();
    void placeAngleChanged();
    void isUsedChanged();
    void IsUsedCachedChanged();
    void ioColorChanged();
    void isInputChanged();
    void isOutputChanged();
    void isAuxChanged();
    void isNgChanged();
    void remnantChanged();
    void unoccupiedChanged();
    void useCapChanged();
    void isVisibleChanged();
    void isBusyChanged();
    void isExchangingChanged();
    void toBeChangedChanged();
    // A setting or a taught place of the medium changed: what the prompt store of the
    // snapshot watches (the parts in its cells are the holders' checkpoint's).
    void snapshotChanged();

protected:
    // The derived medium says which one it is.
    void setIoIdentity(IOID ioId, IOTYPE ioType);
    // A count or capacity of a section: a whole number within [min, max], else nothing,
    // logged with what it is, so the caller keeps the value it has.
    std::optional<int> sectionWhole(const QJsonValue &value, int min, int max, const QString &what) const;
    // A count loaded above its capacity (a tube's or a reel's, tag and name as shown):
    // logged and told to the error list. The caller keeps both: the count is parts the
    // records counted, the capacity the operator's; an output so counted takes no more
    // parts (placeRoom, takesAt) and asks for its exchange.
    void overCap(const QString &tag, const QString &name, int count, int cap, bool output) const;

private:
    // Stores a role flag and announces it with the colour.
    void setRole(bool &flag, bool value, void (Io::*changed)());
    // The shared reader of both forms: the snapshot form takes payload ids and is
    // lenient with wrong types, the configuration form keeps the current values.
    void load(const QJsonObject &in, bool snapshot);
    void store(QJsonObject &out, bool snapshot);

    bool m_isInput = false;
    bool m_isOutput = false;
    bool m_isAux = false;
    bool m_isNg = false;
    std::atomic<bool> m_isBusy{false};
    std::atomic<bool> m_isExchanging{false};
    std::atomic<bool> m_toBeChanged{false};
    double m_zLimit = 0.0;
    double m_placeGap = 0.0;
    double m_pickGap = 0.0;
    double m_pickAngle = 0.0;
    double m_placeAngle = 0.0;
    const QString m_ioName;
    const QString m_ioTag;
    std::atomic<bool> m_isUsed{true};
    std::atomic<bool> m_isUsedCached{true};
    std::atomic<bool> m_useCap{true};
    IOID m_ioId = IOIDNONE;
    IOTYPE m_ioType = IONONE;
};

// A whole number a medium's loader takes (jsonWholeIn); one it does not is logged with
// what it is, so that the caller keeps the value it has.
std::optional<int> loadedWhole(const QJsonValue &value, int min, int max, const QString &what);

// The media of the machine as start-up registered them; built on each call.
QList<Io *> ioList();
// Every medium takes its roles from the options (Io::newIo): the one way a role reaches the
// media, whoever set the options (the window, POST /io, /options and /option, a snapshot,
// a reset). A tray's reset and a run's session read the roles so taken. On the thread that
// owns the media.
void ioTakeRoles();
QList<Io *> ioListOf(int type);
QList<Io *> ioInputList();
QList<Io *> ioOutputList();
QList<Io *> ioAuxList();
QList<Io *> ioNgList();
QList<Io *> ioCurrentInputList();
QList<Io *> ioCurrentOutputList();
QHash<int, QList<Io *>> ioTypeHash();
