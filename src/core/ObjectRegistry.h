#pragma once

class About;
class ActiveObject;
class Adlink;
class Auto;
class Config;
class Job;
class Option;
class Project;
class QObject;
class Session;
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

    Job *job = nullptr;
    Project *project = nullptr;
    Session *session = nullptr;

    // The WebSocket push server: whatever object stands here is asked to send a JSON
    // object to every client through its signal broadcast(QJsonObject).
    QObject *ws = nullptr;
};

extern ObjectRegistry objectRegistry;
