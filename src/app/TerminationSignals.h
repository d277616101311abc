#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM become the signal received() on the thread that made this
// object, so a headless program stopped from outside takes the same close path as
// an operator closing the main window. The handler itself only writes the signal
// number into a pipe. One instance at a time; destruction restores the default
// actions.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
