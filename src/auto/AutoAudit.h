#pragma once

#include "Auto.h"
#include "AutoScript.h"

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

class AutoAuditOption;
class Cell;
class Device;
class Nozzle;
class Socket;
Q_MOC_INCLUDE("device/Device.h")

// The self-check: before production the machine checks its taught socket positions
// against each other, asks every programmer unit about its adapter and probes a part's
// height at every taught place, or runs the operator's script against the machine
// objects. Every result is an HTML fragment sent through info.
class AutoAudit : public Auto {
    Q_OBJECT

public:
    explicit AutoAudit(QObject *parent = nullptr);
    ~AutoAudit() override;

    // The report's wrappers: the text HTML-escaped, then put into its pattern.
    static QString htmlBold(const QString &text);
    static QString htmlGood(const QString &text);
    static QString htmlNg(const QString &text);
    static QString htmlUnderline(const QString &text);

    // Copies the tool window's element into the self-check's own options.
    void setOption(AutoAuditOption *option);

    // The checks a script reaches through the global audit.
    Q_INVOKABLE void checkDeviceOrdZ();
    Q_INVOKABLE void checkDeviceSocketOrdX(QList<Device *> devices, QList<int> indexes);
    Q_INVOKABLE void checkDeviceSocketOrdY(QList<Device *> devices, QList<int> indexes);
    Q_INVOKABLE void autoHeighting();
    Q_INVOKABLE void validateAdapter();

    // The steps of the fixed sequence.
    void heightingNozzles();
    void heightingIos();
    void heightingDevices();
    // The place the carried part comes from, or none (reported).
    Cell *firstUsedInputCell();
    void checkNozzleZeziz(Cell *cell);
    // One probe each; the measured Z in mm, 0 when the probe failed.
    double heightCell(Cell *cell, Nozzle *nozzle);
    double heightCell(Cell *cell);
    double heightSocket(Socket *socket, Nozzle *nozzle);

signals:
    void info(QString msg);

protected:
    void _start() override;
    // Its moves go down onto cells and sockets: not on a machine not homed, nor over what
    // an interrupted run left.
    std::optional<RunStart::Mode> startMode() const override;

private:
    friend class TstAutoAudit;

    // What a run reads of the options: a copy taken at its start, so the window may
    // hand over new values meanwhile.
    struct Settings {
        QString script;
        double allowedDiffX = 2.0;
        double allowedDiffY = 2.0;
        double allowedDiffNozzle = 1.0;
        double heightingUpperZ = 2.0;
        double heightingLowerZ = 2.0;
        double allowedDiffZ = 2.0;
    };
    Settings settings() const;

    void reportOptions(const Settings &run);
    void runFixedSequence();
    void runScript(const QString &script);
    // A stop request reports the cancel line; true when the run is to end.
    bool stopTest();
    bool isStopping() const;
    void pause();
    // The X (isX) or Y twin of the socket position checks.
    void checkDeviceSocketOrdXY(bool isX, const QList<Device *> &devices, const QList<int> &indexes);
    // The default nozzle, where the carried part travels.
    Nozzle *defaultNozzle() const;
    // A probe line's start: nozzle over xy, then its head naming the place.
    void approach(Nozzle *nozzle, QPointF xy, const QString &name);
    // Moves the default nozzle over cell and picks or places the part.
    void pickCarried(Cell *cell);
    void placeCarried(Cell *cell);

    // The probes, Head::fastHeightCell and fastHeightSocket unless a test stands in.
    std::function<double(Cell *, int nozzleId, double above, double below)> probeCell;
    std::function<double(Socket *, int nozzleId, double above, double below)> probeSocket;

    mutable QMutex m_optionsLock;
    std::unique_ptr<AutoAuditOption> m_options;
    // The copy of the running check; only the self-check's thread touches it.
    Settings m_run;
    std::unique_ptr<AutoScript> m_script;
};
