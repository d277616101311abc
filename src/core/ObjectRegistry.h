#pragma once

class About;
class ActiveObject;
class Adlink;
class Auto;
class Config;
class Option;
class QObject;
class Sys;
class XRay;

// The process-wide pointers to the machine's singletons. main writes each once,
// before any worker thread starts; afterwards any thread reads them without a lock.
struct ObjectRegistry {
    Sys *sys = nullptr;
    About *about = nullptr;
    Config *config = nullptr;
    ActiveObject *activeObject = nullptr;
    XRay *xray = nullptr;
    Option *option = nullptr;
    Adlink *adlink = nullptr;

    QObject *cameraUpper = nullptr;
    QObject *cameraLower = nullptr;

    Auto *autoProg = nullptr;
    Auto *autoClear = nullptr;
    Auto *autoConv = nullptr;
    Auto *autoReload = nullptr;
    Auto *autoAudit = nullptr;
    Auto *autoTest = nullptr;
    Auto *autoVision = nullptr;
    Auto *autoAny = nullptr;

    // The push server; whoever applies a new configuration calls its slot
    // "broadcastNewConf" (it lives on the user-interface thread).
    QObject *ws = nullptr;
};

extern ObjectRegistry objectRegistry;
