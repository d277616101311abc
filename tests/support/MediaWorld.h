#pragma once

#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "SessionsDb.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>

// A medium with a row of cells "Cell0", "Cell1", … named "Pocket 0", … that counts its
// resets and waits.
class TestMedium : public Io {
public:
    TestMedium(const QString &tag, IOID id, IOTYPE type, int cellCount = 3)
        : Io(tag, tag + QStringLiteral(" name"))
    {
        setIoIdentity(id, type);
        for (int i = 0; i < cellCount; ++i)
            m_cells << new Cell(this, i, QStringLiteral("Cell%1").arg(i), QStringLiteral("Pocket %1").arg(i),
                                this);
    }
    int hardReset() override { return 0; }
    int ioReset() override
    {
        ++resets;
        return 0;
    }
    int ioWait() override
    {
        ++waits;
        return Io::ioWait();
    }
    QList<Cell *> teachCells() override { return m_cells; }
    Cell *cell(int i) const { return m_cells.at(i); }

    int resets = 0;
    int waits = 0;

private:
    QList<Cell *> m_cells;
};

// The options, the parcel store and the eight media, registered as start-up does.
struct MediaWorld {
    MediaWorld()
    {
        objectRegistry.option = &option;
        objectRegistry.dataParcelsModel = &parcels;
        objectRegistry.parcelLookup = &parcels;
        objectRegistry.trayA = &trayA;
        objectRegistry.trayM = &trayM;
        objectRegistry.trayNG = &trayNG;
        objectRegistry.tubeIn = &tubeIn;
        objectRegistry.tubeOut = &tubeOut;
        objectRegistry.reelIn1 = &reelIn1;
        objectRegistry.reelIn2 = &reelIn2;
        objectRegistry.reelOut = &reelOut;
        parcels.setNextParcelId(1);
    }
    ~MediaWorld()
    {
        for (Io **slot : {&objectRegistry.trayA, &objectRegistry.trayM, &objectRegistry.trayNG,
                          &objectRegistry.tubeIn, &objectRegistry.tubeOut, &objectRegistry.reelIn1,
                          &objectRegistry.reelIn2, &objectRegistry.reelOut})
            *slot = nullptr;
        objectRegistry.parcelLookup = nullptr;
        objectRegistry.dataParcelsModel = nullptr;
        objectRegistry.option = nullptr;
    }

    // A new parcel, made as the production run makes it: from a thread of its own while
    // the store's thread (this one) keeps handling events.
    int addParcel()
    {
        openSessions();
        int id = 0;
        std::unique_ptr<QThread> worker(QThread::create([&] { id = parcels.newParcel(); }));
        worker->start();
        while (!worker->wait(1))
            QCoreApplication::processEvents();
        return id;
    }

    // A new parcel's row is written at once: a world without a database gets a fresh one.
    void openSessions()
    {
        if (!QSqlDatabase::contains(Databases::sessions))
            ownDb = std::make_unique<SessionsDb>();
    }

    std::unique_ptr<SessionsDb> ownDb;
    Option option;
    DataParcelsModel parcels;
    TestMedium trayA{QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA};
    TestMedium trayM{QStringLiteral("TrayM"), Io::IOIDTRAYM, Io::IOTRAYM};
    TestMedium trayNG{QStringLiteral("TrayNG"), Io::IOIDTRAYNG, Io::IOTRAYNG};
    TestMedium tubeIn{QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1};
    TestMedium tubeOut{QStringLiteral("TubeOut"), Io::IOIDTUBEOUT, Io::IOTUBEOUT, 1};
    TestMedium reelIn1{QStringLiteral("ReelIn1"), Io::IOIDREELIN1, Io::IOREELIN, 1};
    TestMedium reelIn2{QStringLiteral("ReelIn2"), Io::IOIDREELIN2, Io::IOREELIN, 1};
    TestMedium reelOut{QStringLiteral("ReelOut"), Io::IOIDREELOUT, Io::IOREELOUT, 1};
};
