#pragma once

#include <QList>

class Adlink;
class Cv;
class Daemon;
class NamedThreads;
class QThread;

// The machine as one fixed set of objects: each created once, on the user-interface
// thread, in one order; handed to its named thread; wired; and published through
// objectRegistry and the process-wide lists. Nothing here is replaced or created on
// demand later. The named threads must not start before build() has returned.
class MachineGraph {
public:
    explicit MachineGraph(NamedThreads &threads) : m_threads(threads) {}

    // Everything from the driver to the automatic modes. 0, or the exit code of a
    // failure whose box was shown: -1 for the driver, 2 for a camera.
    int build();

    // The 13 matchers stay on this thread; they go once threadCv has ended.
    const QList<Cv *> &matchers() const { return m_matchers; }
    // The 3D pin client's own thread; it runs only when the station is fitted.
    QThread *pin3dThread() const { return m_pin3dThread; }
    Adlink *adlink() const { return m_adlink; }
    Daemon *daemon() const { return m_daemon; }

private:
    bool createDriver();
    void createRemote();
    bool createVision();
    void createUnits();
    void createRecords();
    void createHead();
    void createMedia();
    void createModels();
    void createModes();

    NamedThreads &m_threads;
    Adlink *m_adlink = nullptr;
    Daemon *m_daemon = nullptr;
    QList<Cv *> m_matchers;
    QThread *m_pin3dThread = nullptr;
};
