#pragma once

#include "core/ActiveObject.h"

#include <QObject>

// The common frame of the automatic modes: one mode at a time, each on its own
// thread, started only while no other mode runs.
class Auto : public QObject {
    Q_OBJECT

public:
    explicit Auto(ActiveObject::ACTIVE id, QObject *parent = nullptr);

    ActiveObject::ACTIVE id() const { return m_id; }

    // 0 when the mode was started, -1 when another mode is running.
    qint32 tryStart();
    // The position-measuring run prepares its job first; other modes just start.
    virtual qint32 startAll() { return tryStart(); }

signals:
    void start(int id);
    void started(int id, qlonglong tid);
    void finished(int id, qlonglong tid);

public slots:
    void onStart(int id);

protected:
    // The mode's body, run on the mode's thread inside the catching convention.
    virtual void _start() {}

private:
    const ActiveObject::ACTIVE m_id;
};
