#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

class Adlink;

// The signal tower (red, yellow, green), its buzzer and the door lock. A machine status
// becomes lamp and buzzer settings through the configured status patterns; the lock is
// on while the machine works on its own. The properties follow the card's read-back of
// the outputs. Everything runs on the user-interface thread.
class Alarm : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool red    READ red    WRITE onIoSetRed    NOTIFY redChanged)
    Q_PROPERTY(bool yellow READ yellow WRITE onIoSetYellow NOTIFY yellowChanged)
    Q_PROPERTY(bool green  READ green  WRITE onIoSetGreen  NOTIFY greenChanged)
    Q_PROPERTY(bool buzz   READ buzz   WRITE onIoSetBuzz   NOTIFY buzzChanged)
    Q_PROPERTY(bool lock   READ lock   WRITE onIoSetLock   NOTIFY lockChanged)
    // clang-format on

public:
    explicit Alarm(QObject *parent = nullptr);

    bool red() const { return m_on[Red]; }
    bool yellow() const { return m_on[Yellow]; }
    bool green() const { return m_on[Green]; }
    bool buzz() const { return m_on[Buzz]; }
    bool lock() const { return m_on[Lock]; }

    // How many buzzer seconds a status pattern asks for: the length of its first "buz+",
    // 0 when it has none.
    static int buzzSeconds(const QString &pattern);

    // Shows the status that belongs to an activity id: the main window calls it on every
    // change of the id, with the stop request and the error on display.
    Q_INVOKABLE void showActivity(int activeId, bool isStopping, int shownError);

    // Tests shorten the buzzer's second.
    void setBuzzSecondMs(int ms) { m_buzzSecondMs = ms; }

signals:
    void redChanged();
    void yellowChanged();
    void greenChanged();
    void buzzChanged();
    void lockChanged();

public slots:
    void onDoChanged(qint32 boardId, qint32 groupId, qint32 data);
    void onAlarmReady();
    void onAlarmBusy();
    void onAlarmIdle();
    void onAlarmSetup();
    void onAlarmError();
    void onAlarmNone();
    void onAlarmProbe();
    void onIoSetLock(bool b);
    void onIoSetRed(bool b);
    void onIoSetYellow(bool b);
    void onIoSetGreen(bool b);
    void onIoSetBuzz(bool b);
    void onUiSync();

private:
    enum Output { Red, Yellow, Green, Buzz, Lock, OutputCount };

    // Stores, announces, then writes the output; a refused write throws the driver's
    // record with the property already changed.
    void setOutput(Output output, bool on);
    // The slot edge: a refused write goes to the error sink.
    void setOutputUi(Output output, bool on);
    void showStatus(const char *record, bool lockOn, const QString &pattern);
    void applyStatus(const QString &pattern);
    void switchAllOff(std::initializer_list<Output> order);

    bool m_on[OutputCount] = {};
    QTimer m_buzzerTimer;
    const QString m_patternReady;
    const QString m_patternIdle;
    const QString m_patternBusy;
    const QString m_patternError;
    const QString m_patternSetup;
    const QString m_patternProbe;
    int m_buzzSecondMs = 1000;
};
