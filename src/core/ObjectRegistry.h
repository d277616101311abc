#pragma once

class About;
class ActiveObject;
class Adlink;
class Alarm;
class Auto;
class Config;
class Conv;
class DataCpkModel;
class DataParcelsModel;
class Door;
class Emg;
class Head;
class Io;
class Job;
class Lighting;
class Option;
class ParcelLookup;
class Project;
class PushChannel;
class QObject;
class Session;
class Sys;
class Users;
class VisionHub;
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
    Users *users = nullptr;
    Adlink *adlink = nullptr;

    Alarm *alarm = nullptr;
    Door *door = nullptr;
    Emg *emg = nullptr;
    Lighting *lightingUpper = nullptr;
    Lighting *lightingLower = nullptr;
    // The parcel store, once as itself for the layers above it and once as the
    // interface through which the places below it find their records.
    DataParcelsModel *dataParcelsModel = nullptr;
    ParcelLookup *parcelLookup = nullptr;
    // The repeatability sampler of the camera's positioning.
    DataCpkModel *dataCpkModel = nullptr;

    // The media and the conversion counter.
    Io *trayA = nullptr;
    Io *trayM = nullptr;
    Io *trayNG = nullptr;
    Io *tubeIn = nullptr;
    Io *tubeOut = nullptr;
    Io *reelIn1 = nullptr;
    Io *reelIn2 = nullptr;
    Io *reelOut = nullptr;
    Io *pin3D = nullptr;
    Conv *conv = nullptr;

    QObject *cameraUpper = nullptr;
    QObject *cameraLower = nullptr;
    VisionHub *imageVision = nullptr;

    Head *head = nullptr;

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

    // The WebSocket push server (user-interface thread): whoever has news for every
    // client pushes it here.
    PushChannel *ws = nullptr;
};

extern ObjectRegistry objectRegistry;
