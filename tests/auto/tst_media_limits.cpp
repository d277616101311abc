// Every kind of medium in every role it serves, full, nearly full, used up, held or with a
// capacity lowered to its count, through whole runs (production, clearing, conversion) on
// the simulated machine with the real media: every count stays within 0 and its capacity,
// a held pocket where the next part or the only room is stops the run naming it, and no
// part is left on a nozzle that the run, or a clearing once the operator has done what it
// asked, does not put away.
#include "ProductionRuns.h"
#include "XLogCapture.h"
#include "core/ActiveObject.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/ExchangeAsks.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

ReelOut &reelOut()
{
    return *qobject_cast<ReelOut *>(objectRegistry.reelOut);
}
TubeOut &tubeOut()
{
    return *qobject_cast<TubeOut *>(objectRegistry.tubeOut);
}
TubeIn &tubeIn()
{
    return *qobject_cast<TubeIn *>(objectRegistry.tubeIn);
}
ReelIn &reelIn(int i)
{
    return *qobject_cast<ReelIn *>(i == 1 ? objectRegistry.reelIn1 : objectRegistry.reelIn2);
}

Io *medium(const QString &tag)
{
    for (Io *io : ioList())
        if (io->ioTag() == tag)
            return io;
    qFatal("no medium %s", qPrintable(tag));
}

// Every reel's and tube's count against its capacity, "ReelOut=3/3 TubeOut=1/1,0/3 ...".
QString counts()
{
    QStringList said;
    for (Io *io : ioList()) {
        QStringList each;
        if (auto *reel = qobject_cast<ReelMedium *>(io))
            each << QStringLiteral("%1/%2").arg(reel->reel()->count()).arg(reel->reel()->cap());
        if (auto *feeder = qobject_cast<TubeFeeder *>(io))
            for (const Tube *tube : feeder->tubes())
                each << QStringLiteral("%1/%2").arg(tube->count()).arg(tube->cap());
        if (!each.isEmpty())
            said << io->ioTag() + QLatin1Char('=') + each.join(u',');
    }
    return said.join(u' ');
}

// The counts outside 0 .. capacity, named.
QStringList countsOutside()
{
    QStringList wrong;
    for (const QString &entry : counts().split(u' ')) {
        for (const QString &fill : entry.section(u'=', 1).split(u',')) {
            const int count = fill.section(u'/', 0, 0).toInt();
            const int cap = fill.section(u'/', 1).toInt();
            if (count < 0 || count > cap)
                wrong << entry;
        }
    }
    return wrong;
}

QString onNozzles()
{
    QStringList said;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (!nozzle->isEmpty())
            said << QStringLiteral("%1:%2").arg(nozzle->nozzleTag()).arg(nozzle->payloadId());
    return said.join(u' ');
}

void hold(Cell *cell)
{
    cell->setPayloadId(Holder::Unavailable);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    parcels.setHeldPockets(parcels.heldPockets() << cell->cellLongTag());
}

} // namespace

class TstMediaLimits : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }
    void cleanup();

    void everyMediumInEveryRole_data();
    void everyMediumInEveryRole();
    void heldReelPocketNamesThePartCutShort();
    void whatIsPostedAfterAnAskStands_data();
    void whatIsPostedAfterAnAskStands();
    void twoInputReelsOverFourStarts();

private:
    // The machine idle and empty, TrayM full of blanks, the roles and the media as the
    // setup words say (below).
    void setUp(const QList<int> &roles, const QString &setup);
    Ex runMode(const QString &mode);
};

void TstMediaLimits::cleanup()
{
    world->units->setFailingSites(0);
    objectRegistry.dataParcelsModel->setHeldPockets({});
}

// Setup words: "qty=n" (the job's or the conversion's quantity), "fail" (every socket
// fails its parts), "slide=n" (the tube output's slide time, ms), "<tag>.cap=n" (the
// medium's capacity, then reset), "<tag>.tubes=n",
// "<tag>.count=n" or "<tag>.counts=a,b" (a reel's or tubes' counts after the reset),
// "<tag>.held=i" (pocket i held, as a kill during a move into it leaves it),
// "<tag>.post=n" (the capacity posted by a line controller, after the counts).
void TstMediaLimits::setUp(const QList<int> &roles, const QString &setup)
{
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    // The tapes' last steps of the run before end first: they would carry a pocket set
    // here along.
    reelOut().ioWait();
    for (const int i : {1, 2})
        reelIn(i).ioWait();
    // A job of its own: each row's parts are counted from none.
    static int rows = 0;
    const QString job = QStringLiteral("limits-%1").arg(++rows);
    world->prepare(job, 8, false);
    Option &option = *objectRegistry.option;
    option.setEmptySocketCheck(false);
    option.setStopAtFailInRow(false);
    option.setStopAtFailInRowOnDevice(false);
    option.setTubeOutInterval(50);
    option.setTubeInInterval(50);
    option.setReelinWaitTime(50);
    option.setIoInput(roles.at(0));
    option.setIoOutput(roles.at(1));
    option.setIoAux(roles.at(2));
    option.setIoNg(roles.at(3));
    world->machine->initializer->newIoUi();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    parcels.setLeftBehind({});
    parcels.setHeldPockets({});
    ExchangeAsks::clear();
    for (Holder *holder : socketsAndNozzles())
        holder->setPayloadId(Holder::Free);
    for (Io *io : ioList()) {
        io->setIsUsed(true);
        io->setUseCap(true);
        io->setIsExchanging(false);
        io->setToBeChanged(false);
    }
    reelOut().setIoCap(100);
    tubeOut().setCellNo(2);
    tubeOut().setIoCap(100);
    tubeIn().setCellNo(2);
    tubeIn().setIoCap(100);
    for (const int i : {1, 2})
        reelIn(i).setIoCap(100);
    auto *trayA = static_cast<Tray *>(objectRegistry.trayA);
    trayA->setTraySize(QSize(10, 20));
    trayA->setIsUsed(true);
    objectRegistry.conv->setCount(0);
    objectRegistry.conv->setQuantity(8);

    // Emptied first: a capacity is not set below what a tube counts.
    for (Io *io : ioList())
        io->ioReset();
    QMap<QString, QString> later;
    for (const QString &word : setup.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = word.section(u'=', 0, 0);
        const QString value = word.section(u'=', 1);
        if (key == QLatin1String("qty")) {
            objectRegistry.job->newConfUi(job, value.toInt(), false);
            objectRegistry.conv->setQuantity(value.toInt());
        } else if (key == QLatin1String("fail")) {
            world->units->setFailingSites(0xff);
        } else if (key == QLatin1String("slide")) {
            option.setTubeOutInterval(value.toInt());
        } else if (key.endsWith(QLatin1String(".cap"))) {
            medium(key.section(u'.', 0, 0))->setProperty("ioCap", value.toInt());
        } else if (key.endsWith(QLatin1String(".tubes"))) {
            medium(key.section(u'.', 0, 0))->setProperty("cellNo", value.toInt());
        } else {
            later.insert(key, value);
        }
    }
    for (Io *io : ioList())
        io->ioReset();
    for (auto it = later.cbegin(); it != later.cend(); ++it) {
        if (!it.key().contains(u'.'))
            continue;
        Io *io = medium(it.key().section(u'.', 0, 0));
        const QString what = it.key().section(u'.', 1);
        if (what == QLatin1String("count")) {
            qobject_cast<ReelMedium *>(io)->setFillCount(it.value().toInt());
        } else if (what == QLatin1String("counts")) {
            QList<int> fills;
            for (const QString &n : it.value().split(u','))
                fills << n.toInt();
            qobject_cast<TubeFeeder *>(io)->setFillCounts(fills);
        } else if (what == QLatin1String("nocap")) {
            // Its "Use" off: the counts stay as they are.
            io->setUseCap(false);
        } else if (what == QLatin1String("held")) {
            hold(io->ioCells().at(it.value().toInt()));
        } else if (what == QLatin1String("room")) {
            // The pockets past the first n free ones taken out of use, as a tray half used.
            int free = 0;
            for (Cell *cell : io->ioCells())
                if (cell->isEmpty() && ++free > it.value().toInt())
                    cell->setPayloadId(Holder::Unavailable);
        } else if (what == QLatin1String("done")) {
            // Nothing left to pick, one finished part back in its first pocket.
            for (Cell *cell : io->ioCells())
                cell->setPayloadId(Holder::Free);
            const int part = newRecord();
            Parcel &record = *objectRegistry.dataParcelsModel->parcel(part);
            record.setRetCode(0);
            record.setIdOut(io->ioId());
            record.setIdOutCell(0);
            io->ioCells().first()->setPayload(part);
        }
    }
    if (const int parts = later.value(QStringLiteral("parts")).toInt(); parts > 0) {
        // Failed parts a halt left in the first unit's sockets, for a clearing to put away.
        for (int i = 0; i < parts; ++i) {
            const int part = newRecord();
            objectRegistry.dataParcelsModel->parcel(part)->setRetCode(101);
            deviceList.at(0)->socketList().at(i)->setPayload(part);
        }
    }
    for (auto it = later.cbegin(); it != later.cend(); ++it)
        if (it.key().endsWith(QLatin1String(".post"))) {
            const QByteArray body =
                QJsonDocument(QJsonObject{{it.key().section(u'.', 0, 0),
                                           QJsonObject{{QStringLiteral("ioCap"), it.value().toInt()}}}})
                    .toJson(QJsonDocument::Compact);
            QByteArray answer;
            const int status = world->machine->post(QStringLiteral("/property"), body, &answer);
            QVERIFY2(status == 200, answer.constData());
        }
    HolderCheckpoint::keepChange();
}

Ex TstMediaLimits::runMode(const QString &mode)
{
    Auto *run = mode == QLatin1String("conversion") ? objectRegistry.autoConv
                : mode == QLatin1String("clearing") ? objectRegistry.autoClear
                                                    : objectRegistry.autoProg;
    return world->run(run, runLimitMs / 2);
}

void TstMediaLimits::everyMediumInEveryRole_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("roles"); // input, output, aux, reject
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("ended"); // how the run ends, its text's start
    // the media's counts it leaves, where the row says, and "fail=n", the parts the job failed
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("held"); // the pocket a stop names, by its tag

    const QList<int> trayToTray{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOTRAYNG};
    const QList<int> rejectReel{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOREELOUT};
    const QList<int> rejectTubes{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOTUBEOUT};
    const QList<int> intoReel{Io::IOTRAYM, Io::IOREELOUT, Io::IONONE, Io::IOTRAYNG};
    const QList<int> intoTubes{Io::IOTRAYM, Io::IOTUBEOUT, Io::IONONE, Io::IOTRAYNG};
    const QList<int> intoTrayA{Io::IOTRAYM, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG};
    const QList<int> fromTubes{Io::IOTUBEIN, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG};
    const QList<int> fromReels{Io::IOREELIN, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG};
    const QList<int> auxTubes{Io::IOTRAYM, Io::IOTRAYM, Io::IOTUBEIN, Io::IOTRAYNG};
    const QList<int> auxReels{Io::IOTRAYM, Io::IOTRAYM, Io::IOREELIN, Io::IOTRAYNG};
    const QString reelFull = QStringLiteral("Exchange ReelOut.");
    const QString tubesFull = QStringLiteral("Exchange TubeOut.");
    const QString heldStop =
        QStringLiteral("can take or give no more parts and is neither exchanged nor reset");
    const QString done = QStringLiteral("Conversion done.");
    const QString jobDone = QStringLiteral("Job done.");

    // The reel output as the reject medium or a conversion's output: never past its
    // capacity, whatever room its pockets show.
    QTest::newRow("reject reel of 3, every part failing")
        << "production" << rejectReel << "ReelOut.cap=3 fail qty=8" << reelFull << "ReelOut=3/3"
        << "";
    QTest::newRow("conversion into a reel of 3, quantity 8")
        << "conversion" << intoReel << "ReelOut.cap=3 qty=8" << reelFull << "ReelOut=3/3 conv=3"
        << "";
    QTest::newRow("conversion into a reel at 2 of 3, quantity 4")
        << "conversion" << intoReel << "ReelOut.cap=3 ReelOut.count=2 qty=4" << reelFull
        << "ReelOut=3/3 conv=1"
        << "";
    QTest::newRow("conversion into a reel with room for 2, less than the nozzles")
        << "conversion" << intoReel << "ReelOut.cap=5 ReelOut.count=3 qty=8" << reelFull
        << "ReelOut=5/5 conv=2"
        << "";
    QTest::newRow("production into a reel at its capacity")
        << "production" << intoReel << "ReelOut.cap=3 ReelOut.count=3 qty=4" << reelFull << "ReelOut=3/3"
        << "";
    // The tube output: a mouth free by its look takes no part its tube has no room for.
    QTest::newRow("tube output's capacity lowered to a tube's count")
        << "production" << intoTubes << "TubeOut.cap=3 TubeOut.counts=1,0 TubeOut.post=1 qty=1" << tubesFull
        << "TubeOut=1/1,1/1"
        << "";
    QTest::newRow("tube output at 2 of 2 and 1 of 2, a job of 4")
        << "production" << intoTubes << "TubeOut.cap=2 TubeOut.counts=2,1 qty=4" << tubesFull
        << "TubeOut=2/2,2/2"
        << "";
    QTest::newRow("conversion into tubes at 2 of 2 and 1 of 2, quantity 4")
        << "conversion" << intoTubes << "TubeOut.cap=2 TubeOut.counts=2,1 qty=4" << tubesFull
        << "TubeOut=2/2,2/2 conv=1"
        << "";
    // Four nozzles' parts into one mouth wait for three slides: each passed part goes into
    // the tube, none into the reject tray, however long a slide takes.
    for (const int slide : {1000, 2000, 5000, 10000})
        QTest::newRow(
            qPrintable(QStringLiteral("tube output of one tube sliding %1 ms, a job all passing").arg(slide)))
            << "production" << intoTubes
            << QStringLiteral("TubeOut.tubes=1 slide=%1 qty=%2").arg(slide).arg(slide > 2000 ? 4 : 8)
            << jobDone << QStringLiteral("TubeOut=%1/100 fail=0").arg(slide > 2000 ? 4 : 8) << "";
    QTest::newRow("reject tubes at 1 of 2 and 2 of 2, every part failing")
        << "production" << rejectTubes << "TubeOut.cap=2 TubeOut.counts=1,2 fail qty=4" << tubesFull
        << "TubeOut=2/2,2/2"
        << "";
    QTest::newRow("conversion into a tray with room for 1")
        << "conversion" << intoTrayA << "TrayA.room=1 qty=4"
        << QStringLiteral("Please exchange TrayA manually") << "conv=1"
        << "";
    // A held pocket where the only room or the next part is stops the run naming it.
    QTest::newRow("conversion into a reel whose other pockets filled, one held")
        << "conversion" << intoReel << "ReelOut.cap=20 ReelOut.held=1 qty=8" << heldStop
        << "ReelOut=3/20 conv=3"
        << "ReelOut::Cell1";
    QTest::newRow("conversion into tubes, one full, the other's mouth held")
        << "conversion" << intoTubes << "TubeOut.cap=2 TubeOut.counts=2,0 TubeOut.held=1 qty=4" << heldStop
        << "TubeOut=2/2,0/2 conv=0"
        << "TubeOut::Cell1";
    QTest::newRow("production into a reel whose other pockets filled, one held")
        << "production" << intoReel << "ReelOut.cap=20 ReelOut.held=0 qty=8" << heldStop << ""
        << "ReelOut::Cell0";
    QTest::newRow("reject reel whose only room is held, every part failing")
        << "production" << rejectReel << "ReelOut.cap=20 ReelOut.held=0 fail qty=8" << heldStop << ""
        << "ReelOut::Cell0";
    QTest::newRow("production from a tube whose mouth is held")
        << "production" << fromTubes << "TubeIn.tubes=1 TubeIn.held=0 qty=4" << heldStop << ""
        << "TubeIn::Cell0";
    QTest::newRow("conversion from a tube whose mouth is held")
        << "conversion" << fromTubes << "TubeIn.tubes=1 TubeIn.held=0 qty=4" << heldStop << ""
        << "TubeIn::Cell0";
    QTest::newRow("clearing into a reject reel at 2 of 3, 2 failed parts in the sockets")
        << "clearing" << QList<int>{Io::IOTRAYM, Io::IOTRAYA, Io::IONONE, Io::IOREELOUT}
        << "ReelOut.cap=3 ReelOut.count=2 parts=2" << reelFull << "ReelOut=3/3"
        << "";
    // Inputs give what they count, down to none.
    QTest::newRow("production from two reels of 3")
        << "production" << fromReels << "ReelIn1.cap=3 ReelIn2.cap=3 qty=20"
        << QStringLiteral("Exchange ReelIn1.") << "ReelIn1=0/3 ReelIn2=0/3"
        << "";
    QTest::newRow("production from two reels, one used up")
        << "production" << fromReels << "ReelIn1.cap=3 ReelIn2.cap=3 ReelIn1.count=0 qty=2" << jobDone
        << "ReelIn1=0/3 ReelIn2=1/3"
        << "";
    QTest::newRow("conversion from two reels of 2, quantity 8")
        << "conversion" << fromReels << "ReelIn1.cap=2 ReelIn2.cap=2 qty=8"
        << QStringLiteral("Exchange ReelIn1.") << "ReelIn1=0/2 ReelIn2=0/2 conv=4"
        << "";
    QTest::newRow("production from tubes of 1 part") << "production" << fromTubes << "TubeIn.cap=1 qty=8"
                                                     << QStringLiteral("Exchange TubeIn.") << "TubeIn=0/1,0/1"
                                                     << "";
    QTest::newRow("aux tube serving once the tray is used up")
        << "production" << auxTubes << "TrayM.done=1 TubeIn.cap=1 TubeIn.tubes=1 qty=4"
        << QStringLiteral("Exchange TubeIn.") << "TubeIn=0/1"
        << "";
    QTest::newRow("aux reel held where its part is, the other used up")
        << "production" << auxReels << "TrayM.done=1 ReelIn1.held=0 ReelIn2.count=0 qty=4" << heldStop << ""
        << "ReelIn1::Cell0";
    // A tube or reel that does not track its capacity: a reel is endless, a tube whose frozen
    // counts leave it no part or no room is refused at the start, naming what to do.
    const QString frozen = QStringLiteral("does not track its capacity");
    QTest::newRow("untracked tube input counted 0")
        << "production" << fromTubes << "TubeIn.tubes=1 TubeIn.counts=0 TubeIn.nocap=1 qty=4" << frozen
        << "TubeIn=0/100"
        << "";
    QTest::newRow("untracked tube output full")
        << "production" << intoTubes << "TubeOut.tubes=1 TubeOut.cap=2 TubeOut.counts=2 TubeOut.nocap=1 qty=4"
        << frozen << "TubeOut=2/2"
        << "";
    QTest::newRow("conversion into an untracked full tube output")
        << "conversion" << intoTubes << "TubeOut.tubes=1 TubeOut.cap=2 TubeOut.counts=2 TubeOut.nocap=1 qty=4"
        << frozen << "TubeOut=2/2 conv=0"
        << "";
    QTest::newRow("untracked tube input with parts runs on")
        << "production" << fromTubes << "TubeIn.tubes=1 TubeIn.counts=3 TubeIn.nocap=1 qty=4" << jobDone
        << "TubeIn=3/100"
        << "";
    QTest::newRow("untracked reel input counted 0 is endless")
        << "production" << fromReels << "ReelIn1.cap=3 ReelIn1.count=0 ReelIn1.nocap=1 ReelIn2.nocap=1 qty=4"
        << jobDone << "ReelIn1=0/3"
        << "";
    QTest::newRow("untracked full reel output is endless")
        << "production" << intoReel << "ReelOut.cap=3 ReelOut.count=3 ReelOut.nocap=1 qty=4" << jobDone
        << "ReelOut=3/3"
        << "";
    QTest::newRow("tray to tray, the reject tray with room for 1")
        << "production" << trayToTray << "TrayNG.room=1 fail qty=4"
        << QStringLiteral("Please exchange TrayNG manually") << ""
        << "";
}

void TstMediaLimits::everyMediumInEveryRole()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, roles);
    QFETCH(QString, setup);
    QFETCH(QString, ended);
    QFETCH(QString, counts);
    QFETCH(QString, held);
    setUp(roles, setup);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    XLogCapture log;
    // The warnings are what is counted; the run's debug lines would only slow it.
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    const Ex ex = runMode(mode);
    QStringList wrong;
    const QString brief = ex.brief();
    if (!brief.contains(ended))
        wrong << QStringLiteral("ended \"%1\", expected \"%2\"").arg(brief, ended);
    if (!held.isEmpty()) {
        const QJsonArray named = ex.attachedObject().value(QStringLiteral("heldPockets")).toArray();
        if (!named.contains(held) || !brief.contains(HolderCheckpoint::screenName(held)))
            wrong << QStringLiteral("the stop names %1, not %2")
                         .arg(QString::fromUtf8(QJsonDocument(named).toJson(QJsonDocument::Compact)), held);
        // Held as a post holds it, with no part's place cut short into it: the stop does not
        // say one was.
        if (brief.contains(QStringLiteral("cut short")))
            wrong << QStringLiteral("a move said cut short: %1").arg(brief);
    }
    const QString found =
        ::counts() +
        QStringLiteral(" conv=%1 fail=%2")
            .arg(objectRegistry.conv->count())
            .arg(intOf(QStringLiteral("select coalesce((select fail from job9 where name = '%1'), 0)")
                           .arg(objectRegistry.job->name())));
    for (const QString &want : counts.split(u' ', Qt::SkipEmptyParts))
        if (!found.split(u' ').contains(want))
            wrong << QStringLiteral("counts %1, expected %2").arg(found, want);
    if (const QStringList outside = countsOutside(); !outside.isEmpty())
        wrong << QStringLiteral("counts outside their capacity: ") + outside.join(u' ');
    // A blank picked for no room would wait on its nozzle without a record.
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == 0)
            wrong << QStringLiteral("a part without a record left on ") + nozzle->nozzleTag();
    // The reel output standing for a held pocket says so once, not at every pass.
    if (const int said = log.count(QStringLiteral("ReelOut not advanced while"), QtWarningMsg); said > 1)
        wrong << QStringLiteral("\"not advanced while\" logged %1 times").arg(said);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n') + QStringLiteral("\n(") + counts + u')'));

    // Once the operator has done what the run asked (the exchange made, the held pocket
    // checked and released), a clearing puts away every part the run left on the nozzles
    // and in the sockets, and no count leaves its capacity.
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    for (const QString &tag : parcels.heldPockets())
        QCOMPARE(parcels.releasePocket(tag), QString());
    world->units->setFailingSites(0);
    // A small medium asks for its exchange again, as often as the parts left need.
    Ex cleared;
    for (int asked = 0; asked < 10; ++asked) {
        cleared = world->run(objectRegistry.autoClear, runLimitMs / 2);
        QVERIFY2(countsOutside().isEmpty(), qPrintable(::counts()));
        if (!cleared.brief().contains(QStringLiteral("xchange ")))
            break;
    }
    QVERIFY2(cleared.brief() == QLatin1String("Clearing Done."), qPrintable(cleared.brief()));
    QVERIFY2(onNozzles().isEmpty(), qPrintable(onNozzles()));
}

// A part's place into the reel output's pocket was cut short while the other pockets at
// the station hold parts: the tape stands, the reel takes nothing, and the clearing after
// the restart stops at it. Its words are about that part: it may lie in the pocket, where
// "Part in" counts it, not a pocket to be emptied.
void TstMediaLimits::heldReelPocketNamesThePartCutShort()
{
    setUp({Io::IOTRAYM, Io::IOREELOUT, Io::IONONE, Io::IOTRAYNG}, QStringLiteral("ReelOut.cap=20 parts=1"));
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    objectRegistry.dataParcelsModel->parcel(deviceList.at(0)->socketList().at(0)->payloadId())->setRetCode(0);
    const QList<Cell *> pockets = reelOut().ioCells();
    for (int i = 1; i < pockets.size(); ++i) {
        const int laid = newRecord();
        parcels.parcel(laid)->setRetCode(0);
        pockets.at(i)->setPayload(laid);
    }
    reelOut().setFillCount(pockets.size() - 1);
    const int part = newRecord();
    parcels.parcel(part)->setRetCode(0);
    Nozzle *nozzle = nozzleList.at(1);
    cutShortPlace(part, nozzle, pockets.at(0));
    QCOMPARE(parcels.heldPockets(), QStringList{QStringLiteral("ReelOut::Cell0")});

    const Ex stop = world->run(objectRegistry.autoClear, runLimitMs / 2);
    const QString brief = stop.brief();
    QCOMPARE(stop.error(), Exx::EX_AUTO_NO_OUTPUT_ACC);
    QVERIFY2(brief.contains(QStringLiteral("Part %1 on %2 may lie in pocket %3")
                                .arg(part)
                                .arg(nozzle->nozzleName(), pockets.at(0)->cellLongName())) &&
                 brief.contains(QStringLiteral("Part in %1").arg(pockets.at(0)->cellLongName())) &&
                 !brief.contains(QStringLiteral("take out any part")),
             qPrintable(brief));
    QCOMPARE(nozzle->payloadId(), part);
    QVERIFY2(countsOutside().isEmpty(), qPrintable(counts()));
    // Counted there as the operator says, the tape moves on and the clearing ends.
    QCOMPARE(parcels.releasePocket(QStringLiteral("ReelOut::Cell0"), true), QString());
    QVERIFY(nozzle->isEmpty());
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs / 2);
    QVERIFY2(cleared.brief() == QLatin1String("Clearing Done."), qPrintable(cleared.brief()));
    QVERIFY2(onNozzles().isEmpty(), qPrintable(onNozzles()));
    QVERIFY2(countsOutside().isEmpty(), qPrintable(counts()));
}

// A run asked for a medium's exchange; what is posted about it before the next start (its
// counts, a pocket held) stands: the start resets only what nothing was posted about, and
// never over a held mark, whichever way the pocket came to be held.
void TstMediaLimits::whatIsPostedAfterAnAskStands_data()
{
    QTest::addColumn<QList<int>>("roles"); // input, output, aux, reject
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("asked");   // how the first run ends
    QTest::addColumn<QByteArray>("post"); // to /property; "hold <tag>" holds a pocket as a kill does
    QTest::addColumn<int>("qty");         // the next job's quantity
    QTest::addColumn<QString>("ended");   // how the next run ends
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("picks"); // parts the next run takes from its input, -1 unchecked

    const QList<int> fromReels{Io::IOREELIN, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG};
    const QList<int> intoTubes{Io::IOTRAYM, Io::IOTUBEOUT, Io::IONONE, Io::IOTRAYNG};
    const QList<int> intoReel{Io::IOTRAYM, Io::IOREELOUT, Io::IONONE, Io::IOTRAYNG};
    const QString heldStop =
        QStringLiteral("can take or give no more parts and is neither exchanged nor reset");
    const QString jobDone = QStringLiteral("Job done.");

    // Both reels asked; ReelIn1's count posted stands (1 part), ReelIn2 is refilled by the
    // start (3): the next run takes 4 parts, beside those the first left in the units.
    QTest::newRow("reel input's count posted after its ask")
        << fromReels << "ReelIn1.cap=3 ReelIn2.cap=3 qty=40"
        << QStringLiteral("Exchange ReelIn1. Exchange ReelIn2.")
        << QByteArray(R"({"ReelIn1":{"reels":[{"idx":0,"count":1,"cap":3}]}})") << 40
        << QStringLiteral("Exchange ReelIn1. Exchange ReelIn2.") << "ReelIn1=0/3 ReelIn2=0/3"
        << "" << 4;
    // The count posted stands: the job's 2 parts fill the tube, whose exchange is asked again.
    QTest::newRow("tube output's count posted after its ask")
        << intoTubes << "TubeOut.tubes=1 TubeOut.cap=3 qty=3" << QStringLiteral("Exchange TubeOut.")
        << QByteArray(R"({"TubeOut":{"tubes":[{"count":1,"cap":3}]}})") << 2
        << QStringLiteral("Exchange TubeOut.") << "TubeOut=3/3"
        << "" << -1;
    QTest::newRow("tube output's capacity posted after its ask: the start resets it to it")
        << intoTubes << "TubeOut.tubes=1 TubeOut.cap=3 qty=3" << QStringLiteral("Exchange TubeOut.")
        << QByteArray(R"({"TubeOut":{"ioCap":4}})") << 2 << jobDone << "TubeOut=2/4"
        << "" << -1;
    QTest::newRow("reel output's pocket posted held after its ask")
        << intoReel << "ReelOut.cap=3 qty=3" << QStringLiteral("Exchange ReelOut.")
        << QByteArray(
               R"({"ReelOut":{"Cell0":{"payloadId":-1}},"dataParcelsModel":{"heldPockets":["ReelOut::Cell0"]}})")
        << 2 << heldStop << "ReelOut=3/3"
        << "ReelOut::Cell0" << 0;
    QTest::newRow("tube output's mouth held by a kill after its ask")
        << intoTubes << "TubeOut.tubes=2 TubeOut.cap=1 qty=2" << QStringLiteral("Exchange TubeOut.")
        << QByteArray("hold TubeOut::Cell1") << 2 << heldStop << "TubeOut=1/1,1/1"
        << "TubeOut::Cell1" << 0;
}

void TstMediaLimits::whatIsPostedAfterAnAskStands()
{
    QFETCH(QList<int>, roles);
    QFETCH(QString, setup);
    QFETCH(QString, asked);
    QFETCH(QByteArray, post);
    QFETCH(int, qty);
    QFETCH(QString, ended);
    QFETCH(QString, counts);
    QFETCH(QString, held);
    QFETCH(int, picks);
    setUp(roles, setup);
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    const Ex first = runMode(QStringLiteral("production"));
    QVERIFY2(first.brief() == asked, qPrintable(first.brief()));
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    reelOut().ioWait();
    if (post.startsWith("hold ")) {
        const QString tag = QString::fromUtf8(post.mid(5));
        hold(medium(tag.section(u':', 0, 0))->cellMap().value(tag));
        HolderCheckpoint::keepChange();
    } else {
        QByteArray answer;
        const int status = world->machine->post(QStringLiteral("/property"), post, &answer);
        QVERIFY2(status == 200, answer.constData());
    }
    static int jobs = 0;
    objectRegistry.job->newConfUi(QStringLiteral("posted-%1").arg(++jobs), qty, false);
    const int firstId = objectRegistry.dataParcelsModel->nextParcelId();
    const Ex next = runMode(QStringLiteral("production"));
    QStringList wrong;
    if (const int taken = objectRegistry.dataParcelsModel->nextParcelId() - firstId;
        picks >= 0 && taken != picks)
        wrong << QStringLiteral("%1 parts taken from the input, expected %2").arg(taken).arg(picks);
    if (!next.brief().contains(ended))
        wrong << QStringLiteral("ended \"%1\", expected \"%2\"").arg(next.brief(), ended);
    if (!held.isEmpty()) {
        const QJsonArray named = next.attachedObject().value(QStringLiteral("heldPockets")).toArray();
        if (!named.contains(held))
            wrong << QStringLiteral("the stop names %1, not %2")
                         .arg(QString::fromUtf8(QJsonDocument(named).toJson(QJsonDocument::Compact)), held);
        if (!objectRegistry.dataParcelsModel->heldPockets().contains(held))
            wrong << QStringLiteral("%1 lost its held mark").arg(held);
    }
    const QString found = ::counts();
    for (const QString &want : counts.split(u' ', Qt::SkipEmptyParts))
        if (!found.split(u' ').contains(want))
            wrong << QStringLiteral("counts %1, expected %2").arg(found, want);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

// ReelIn1 and ReelIn2 of 3 parts each as the input, four starts in a row each answering the
// run's ask: each gives its 3 parts every time, and every end names both.
void TstMediaLimits::twoInputReelsOverFourStarts()
{
    setUp({Io::IOREELIN, Io::IOTRAYA, Io::IONONE, Io::IOTRAYNG},
          QStringLiteral("ReelIn1.cap=3 ReelIn2.cap=3 qty=40"));
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    for (int start = 1; start <= 4; ++start) {
        const Ex ended = runMode(QStringLiteral("production"));
        QVERIFY2(ended.brief() == QLatin1String("Exchange ReelIn1. Exchange ReelIn2."),
                 qPrintable(QStringLiteral("start %1: %2").arg(start).arg(ended.brief())));
        QVERIFY2(::counts().contains(QStringLiteral("ReelIn1=0/3 ReelIn2=0/3")),
                 qPrintable(QStringLiteral("start %1: %2").arg(start).arg(::counts())));
        for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
            QTest::qWait(20);
        for (const int i : {1, 2})
            reelIn(i).ioWait();
    }
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstMediaLimits test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_limits.moc"
