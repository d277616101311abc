#pragma once

class About;
class ActiveObject;
class Adlink;
class Auto;
class Config;
class Conv;
class DataParcelsModel;
class Head;
class Io;
class Option;
class ParcelLookup;
class QObject;
class Sys;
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
    Adlink *adlink = nullptr;

    // The parcel store, once as itself for the layers above it and once as the
    // interface through which the places below it find their records.
    DataParcelsModel *dataParcelsModel = nullptr;
    ParcelLookup *parcelLookup = nullptr;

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
};

extern ObjectRegistry objectRegistry;
