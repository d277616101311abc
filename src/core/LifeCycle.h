#pragma once

class QObject;

// The machine's life-cycle object (user-interface thread), written once by main before
// any worker thread starts. Layers below the application shell call its slots
// onHardReset, onSoftReset and onNewIoConfig through the meta-object; from another
// thread each returns once the work is done.
extern QObject *machineLifeCycle;
