#pragma once

#include "Auto.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <functional>

class Ack;
class Cell;
class Device;
class Io;
class Nozzle;
class Socket;

// The production cycle: parts go from the input through the programmer units to the
// output or the reject tray. Built with mode Clearing it only empties the nozzles
// and the sockets of parts already in the machine.
class AutoProg : public Auto {
    Q_OBJECT

public:
    enum Mode : quint8 { Production = 0, Clearing = 1 };

    explicit AutoProg(quint8 mode, QObject *parent = nullptr);

    quint8 mode() const { return m_mode; }

    // How a loaded unit is told to program its sockets: its own site job by default;
    // tests put a recorder in its place.
    using SiteRun = std::function<void(Device *)>;
    void setSiteRun(SiteRun run) { m_siteRun = std::move(run); }
    // Called once the aux medium is to serve, before its first pick is weighed against the
    // output's room: tests widen that moment, in which an input's exchange may end. Set
    // while no run goes.
    void setAuxStep(std::function<void()> step) { m_auxStep = std::move(step); }

    // Where the on-the-fly pass a production run would make, with the nozzles and the
    // sockets in use, leaves the axes' travel; none when it stays inside.
    static std::optional<StartView::PassOutside> passOutsideTravel();

    // A passed part's wait for the output's room, after the output's tries so far: whether
    // it is over (the output has no room by its counts, or took no part for twice
    // tubeOutIntervalMs and a second, once the first ten tries are made), and the pause
    // before the next try.
    static bool outputWaitOver(int tries, int room, qint64 sinceTakenMs, int tubeOutIntervalMs);
    static int outputWaitPauseMs(int tries, int retryIntervalMs);

    // Names the parts left in sockets and on nozzles in the error list, by the places'
    // screen names; nothing when none is left. What the run ended with, and whether it was
    // a clearing, decide what the note may promise.
    static void notePartsLeft(Exx::EX_ERROR endedWith = Exx::EX_NONERROR, bool clearing = false);

protected:
    void _start() override;
    std::optional<RunStart::Mode> startMode() const override;
    void _afterRun() override;

private:
    friend class TstAutoProg;

    // Run start and session.
    void _beginSession();
    void _endSession();
    void _liftNozzles();
    void _releaseChecked();
    // Main loop and end conditions.
    void _swing();
    void _anyThrow();
    // The output media's pockets held since a move into them was cut short.
    static QList<Cell *> _heldOutputPockets();
    // The run stops: the output's room is taken by held pockets, for the parts in the
    // units or for the passed parts on the nozzles, which stay there.
    [[noreturn]] static void _throwHeldOutput(const QList<Cell *> &held, bool onNozzles);
    // The clearing stops: all it has left are parts that wait for the operator to say
    // whether they lie in the held pockets their places were cut short into.
    [[noreturn]] static void _throwWaitingForCheck(const QList<const Nozzle *> &waiting);
    // Unit queue and ready units.
    void __sortDevices();
    QList<QString> _deviceQueueNames() const;
    void _runReadyDevices();
    // Media exchanges.
    void _scanExchanges(std::function<void(Io *)> action);
    void realEx(Io *io);
    void delayEx(Io *io);
    void _finishExchange();
    void _delayExchange();
    // Of trays M and A taking turns, the working one gives its turn to the other; false
    // when tray is not the working one of a pair.
    bool swapTrayRole(Io *tray);
    // The medium's exchange, the pair's turn taken with it (and given back when the
    // exchange throws).
    void exchangeWithTurn(Io *io, const std::function<void(Io *)> &exchange);
    // Input picking.
    void _inFromInput();
    void _inFromOtherTray();
    void _inFromAux();
    void _inPickFromInput();
    void _inPickFromOtherTray();
    void _inPickFromAux();
    void _inPickFromAny(const QList<Io *> &media);
    void _inPickForDevice(const Device *device, const QList<Io *> &media);
    int canWeInPickAnyIc() const;
    void _beginInPick();
    void _endInPick();
    void _beginInPlace();
    void _endInPlace();
    void _beginOutPick();
    void _endOutPick();
    void _beginOutPlace();
    void _endOutPlace();
    // Socket placing.
    void _inPlaceToDevice();
    // Output picking.
    // Picks, then begins the placing. A sensor failure of the pick places what the
    // nozzles hold (on the reject media too when toReject) before it goes on up.
    void _outPickThenBeginPlace(void (AutoProg::*pick)(), bool toReject);
    void _outFromDevice();
    // The passed parts on the nozzles into the output: the rounds, then on while the output
    // has room and takes a part within the time a tube's slide may need; the time since it
    // last took one.
    qint64 _outPlaceWhileRoom();
    void _outFromAux();
    void _outPickFromDevice();
    void _inpickFromDevice(Device &device, Nozzle &nozzle0, Socket &socket0, Nozzle &nozzle1,
                           Socket &socket1);
    void _inpickFromDeviceSingle(Device &device, Nozzle &nozzle, Socket &socket);
    bool _canTwinPick(Socket *socket, Nozzle *nozzle);
    void _outPickFromAux();
    int canWeOutPickAnyIc() const;
    int _auxToOutputCount();
    // Output placing.
    void _outPlaceToOutput();
    // Every part the nozzles hold into the reject media but a passed one, which waits for
    // the output's room.
    void _outPlaceToNg();
    void _pin3dCheck();
    void discard(Nozzle *nozzle);

    // Helpers and state of the run start, the session and the main loop.
    friend class TstAutoProgRun;
    friend class TstProductionE2e;
    // The start's refusals: trays offline, the TrayX pairing, unmatched adapters; and
    // the empty checks it starts.
    void _startChecks();
    // Each unit's socket counters of the session, cleared as they are read.
    QJsonObject _takeSessionCounters();
    void _cacheUseFlags();
    // What holds a run that gets nowhere: the parts on nozzles and in sockets and where
    // they were meant for, units that read busy with no job, inputs with nothing to pick.
    QString _stallReason() const;

    // Helpers and state of the media exchanges.
    friend class TstAutoExchange;

    // Helpers and state of the input picking.
    friend class TstAutoInput;
    // One input flow around its pick step: a sensor failure of the pick still lets the
    // parts already held go to their sockets before it ends the run.
    void _inFlow(void (AutoProg::*pick)());
    // Every medium with a role, then every unit, in index order.
    static void _broadcast(void (Io::*mediumHook)(), void (Device::*unitHook)());
    // The socket nozzle would take a part to, or none.
    static Socket *_socketFor(const Nozzle *nozzle, const QList<Socket *> &sockets);
    // Why a socket cannot take a new part: "E" holds one, "U" not used, a "B" for each
    // nozzle that carries a part meant for it. Empty when it is free.
    static QString _notFreeReasons(const Socket *socket);
    // The tray of the shared role that is not serving now.
    static Io *_otherTray();
    // Starts turning every nozzle whose target is not exactly angle.
    static void _turnAllTo(double angle);

    // Helpers and state of the socket placing.
    // What a measured ack does to the place: the turn and the XY shift in millimetres
    // (Y of the camera points the other way), each dropped when beyond its limit.
    struct Correction {
        double angle = 0.0;
        QPointF offset;
        bool angleIgnored = false;
        bool offsetIgnored = false;
    };
    static Correction _correction(const Ack &ack, double ppmm);
    // The one triggered pass over the lower camera with every carried part, on the way
    // of nozzle to socket.
    void _onTheFlyPass(const Nozzle *nozzle, const Socket *socket);

    // Helpers and state of the output picking.
    void _takeFromSocket(Device &device, Nozzle &nozzle, Socket &socket);

    // Helpers and state of the output placing.
    friend class TstAutoOutPlace;

    // Read and written on the mode's thread only.
    bool autoCv = false;
    const quint8 m_mode;
    // The order in which the input and output sides serve the units.
    QList<Device *> deviceQueue;
    SiteRun m_siteRun;
    std::function<void()> m_auxStep;
    // What the last run ended with (none for a stop), for the note of parts left.
    Exx::EX_ERROR m_endedWith = Exx::EX_NONERROR;
};
