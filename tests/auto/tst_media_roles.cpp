// Media roles on the whole simulated machine: roles no run can work (a pair of roles on one
// medium, a medium in a role it cannot serve) are refused with their reason by every route
// that sets them and, kept from an older snapshot, by every run's start; roles a run can
// work run a job to its end, and no medium is exchanged twice without a part moved between.
#include "ProductionRuns.h"
#include "auto/MoveRecorder.h"
#include "media/Conv.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/ExchangeAsks.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTest>
#include <atomic>

namespace {

// Same order as the role lists below: input, output, aux, reject. A row's changed index picks both
// the role and its option key, so 3 gives "ioNg".
const char *const roleKeys[4] = {"ioInput", "ioOutput", "ioAux", "ioNg"};

// Reads the options, not the media, in the order setRoles() writes them, so a list put in can be
// compared directly with the list read back.
QList<int> heldRoles()
{
    const Option &option = *objectRegistry.option;
    return {option.ioInput(), option.ioOutput(), option.ioAux(), option.ioNg()};
}

// Sets the options directly, past the checks of the remote interface, which is how the test gets
// refused roles into place as if kept from before. The list must have four entries. It does not
// call newIoUi(): a caller that wants that does so itself afterwards.
void setRoles(const QList<int> &roles)
{
    Option &option = *objectRegistry.option;
    option.setIoInput(roles.at(0));
    option.setIoOutput(roles.at(1));
    option.setIoAux(roles.at(2));
    option.setIoNg(roles.at(3));
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// One simulated world serves all the rows, from initTestCase() to cleanupTestCase(). A row
// therefore starts with what the row before left behind, and has to wait for the machine and set
// its own roles, counts and pockets first.
class TstMediaRoles : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void refusedWhereSetAndAtStart_data();
    void refusedWhereSetAndAtStart();
    void workableRolesRun_data();
    void workableRolesRun();

private:
    void idle();
};

// Polls every 20 ms until no activity is busy, serving events meanwhile so that the machine can
// finish. After 60 s it returns all the same, without telling the caller.
void TstMediaRoles::idle()
{
    for (QDeadlineTimer limit(60000); machineBusyId() && !limit.hasExpired();)
        QTest::qWait(20);
}

void TstMediaRoles::refusedWhereSetAndAtStart_data()
{
    QTest::addColumn<QList<int>>("roles"); // input, output, aux, reject
    // The role at this index is left at its default and then posted alone, which completes the
    // refused set. It must differ from the default, or the single-option posts would change
    // nothing. The other three need not be workable without it: "TubeIn as input and reject" keeps
    // TubeIn as reject medium while its input is put back.
    QTest::addColumn<int>("changed");      // the role a single option changes from the defaults
    QTest::addColumn<QString>("why");      // the reason, in a client's words

    // The tests compare the text exactly. The arguments are the medium and the two roles: "TrayM",
    // "input", "reject medium" gives "TrayM cannot be both the input and the reject medium: ...".
    const QString both =
        QStringLiteral("%1 cannot be both the %2 and the %3: no run works one medium in these "
                       "two roles. Choose another medium for one of them.");
    // TrayM is also the output here. One tray as input and output is no conflict, and of the two
    // pairs with the reject role the reason names the input's.
    QTest::newRow("a tray as input and reject")
        << QList<int>{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOTRAYM} << 3
        << both.arg("TrayM", "input", "reject medium");
    QTest::newRow("TrayA as input and reject")
        << QList<int>{Io::IOTRAYA, Io::IOTRAYM, Io::IONONE, Io::IOTRAYA} << 3
        << both.arg("TrayA", "input", "reject medium");
    QTest::newRow("a tray as output and aux")
        << QList<int>{Io::IOTRAYM, Io::IOTRAYA, Io::IOTRAYA, Io::IOTRAYNG} << 1
        << both.arg("TrayA", "output", "auxiliary medium");
    QTest::newRow("a tray as input and aux")
        << QList<int>{Io::IOTRAYM, Io::IOTRAYM, Io::IOTRAYM, Io::IOTRAYNG} << 2
        << both.arg("TrayM", "input", "auxiliary medium");
    // TrayX stands for TrayM and TrayA in turn, so its clash with the aux role is reported under
    // the name of the tray both roles share, TrayA.
    QTest::newRow("TrayX beside TrayA as aux")
        << QList<int>{Io::IOTRAYX, Io::IOTRAYX, Io::IOTRAYA, Io::IOTRAYNG} << 0
        << both.arg("TrayA", "input", "auxiliary medium");
    // Two things are wrong here, one medium in two roles and a medium that takes no parts. The
    // second is the reason expected, so it must be tested for before the pair. The TubeOut row
    // below expects the same order.
    QTest::newRow("TubeIn as input and reject")
        << QList<int>{Io::IOTUBEIN, Io::IOTRAYM, Io::IONONE, Io::IOTUBEIN} << 0
        << QStringLiteral("TubeIn gives parts and takes none: it cannot be the reject medium.");
    QTest::newRow("TubeOut as output and aux")
        << QList<int>{Io::IOTRAYM, Io::IOTUBEOUT, Io::IOTUBEOUT, Io::IOTRAYNG} << 2
        << QStringLiteral("TubeOut takes parts and gives none: it cannot be the auxiliary medium.");
    QTest::newRow("TubeOut as aux of TrayM")
        << QList<int>{Io::IOTRAYM, Io::IOTRAYM, Io::IOTUBEOUT, Io::IOTRAYNG} << 2
        << QStringLiteral("TubeOut takes parts and gives none: it cannot be the auxiliary medium.");
    QTest::newRow("ReelOut as input")
        << QList<int>{Io::IOREELOUT, Io::IOTRAYM, Io::IONONE, Io::IOTRAYNG} << 0
        << QStringLiteral("ReelOut takes parts and gives none: it cannot be the input.");
    QTest::newRow("ReelIn as output")
        << QList<int>{Io::IOTRAYM, Io::IOREELIN, Io::IONONE, Io::IOTRAYNG} << 1
        << QStringLiteral("ReelIn gives parts and takes none: it cannot be the output.");
    // TrayX takes turns with TrayM and TrayA only as input and output both.
    const QString pair = QStringLiteral("Input and output must both be assigned to TrayX simultaneously.");
    QTest::newRow("TrayX as input only")
        << QList<int>{Io::IOTRAYX, Io::IOTRAYM, Io::IONONE, Io::IOTRAYNG} << 0 << pair;
    QTest::newRow("TrayX as output only")
        << QList<int>{Io::IOTRAYM, Io::IOTRAYX, Io::IONONE, Io::IOTRAYNG} << 1 << pair;
    // TrayA is one of TrayX's trays, yet the reason is the missing pairing, not a shared medium.
    QTest::newRow("TrayX as output of TrayA")
        << QList<int>{Io::IOTRAYA, Io::IOTRAYX, Io::IONONE, Io::IOTRAYNG} << 1 << pair;
    // ReelOut can serve either role by itself, so here the pair alone is at fault.
    QTest::newRow("ReelOut as output and reject")
        << QList<int>{Io::IOTRAYM, Io::IOREELOUT, Io::IONONE, Io::IOREELOUT} << 3
        << both.arg("ReelOut", "output", "reject medium");
}

// Refused by POST /io, /options, /option and /property with the reason, nothing changed;
// kept from before (an older snapshot), refused by every run's start alike.
void TstMediaRoles::refusedWhereSetAndAtStart()
{
    QFETCH(QList<int>, roles);
    QFETCH(int, changed);
    QFETCH(QString, why);
    idle();
    // The defaults that changed refers to, and the roles put back at the end for the next row.
    const QList<int> before{Io::IOTRAYM, Io::IOTRAYM, Io::IONONE, Io::IOTRAYNG};
    QList<int> base = roles;
    // For {TrayM, TrayA, TrayA, TrayNG} with changed 1 the base is {TrayM, TrayM, TrayA, TrayNG};
    // posting TrayA as output alone then makes up the refused set.
    base[changed] = before.at(changed);
    setRoles(base);
    world->machine->initializer->newIoUi();
    // Faults are collected and verified at the very end: QVERIFY2 returns from the function, which
    // would skip the remaining routes and leave the refused roles set for the next row.
    QStringList wrong;
    const auto refused = [&](const QString &what, int status, const QByteArray &answer) {
        const QString error =
            QJsonDocument::fromJson(answer).object().value(QStringLiteral("error")).toString();
        if (status != 400 || error != QStringLiteral("bad roles: ") + why)
            wrong << QStringLiteral("%1: %2 %3").arg(what).arg(status).arg(QString::fromUtf8(answer));
        if (heldRoles() != base)
            wrong << QStringLiteral("%1 changed the roles").arg(what);
        // Put back even after a fault, so that a route that took the roles does not spoil the
        // check of the next one.
        setRoles(base);
    };
    QByteArray answer;
    // This route gets all four roles at once under its own key names; the three after it get the
    // changed role alone.
    int status = world->machine->post(QStringLiteral("/io"),
                                      json({{"input_type", roles.at(0)},
                                            {"output_type", roles.at(1)},
                                            {"aux_type", roles.at(2)},
                                            {"ng_type", roles.at(3)}}),
                                      &answer);
    refused(QStringLiteral("POST /io"), status, answer);
    const QString key = QLatin1String(roleKeys[changed]);
    status = world->machine->post(QStringLiteral("/options"), json({{key, roles.at(changed)}}), &answer);
    refused(QStringLiteral("POST /options"), status, answer);
    status = world->machine->post(QStringLiteral("/option?name=%1&value=%2").arg(key).arg(roles.at(changed)),
                                  {}, &answer);
    refused(QStringLiteral("POST /option"), status, answer);
    status = world->machine->post(QStringLiteral("/property"),
                                  json({{"option", QJsonObject{{key, roles.at(changed)}}}}), &answer);
    refused(QStringLiteral("POST /property"), status, answer);

    // Kept from before: every start refuses them, before anything moves.
    setRoles(roles);
    world->machine->initializer->newIoUi();
    objectRegistry.conv->setCount(0);
    objectRegistry.conv->setQuantity(4);
    for (Auto *mode : {objectRegistry.autoProg, objectRegistry.autoClear, objectRegistry.autoConv}) {
        // Compared after the run: a refused start must leave the active id as it was.
        const int activity = objectRegistry.activeObject->activeId();
        const Ex ended = world->run(mode, runLimitMs);
        const QString refusal = Auto::lastRefusal();
        // The start's words are the operator's: the media as the screen names them.
        const QString said = MediaRoles::refusal({roles.at(0), roles.at(1), roles.at(2), roles.at(3)},
                                                 MediaRoles::Words::Operator);
        // An empty text is contained in any string, so without the isEmpty() test a missing reason
        // would pass as a match.
        if (said.isEmpty() || !refusal.contains(said) || objectRegistry.activeObject->activeId() != activity)
            wrong << QStringLiteral("%1 started: %2 (%3)").arg(mode->objectName(), ended.brief(), refusal);
    }
    setRoles(before);
    world->machine->initializer->newIoUi();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void TstMediaRoles::workableRolesRun_data()
{
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("ended");
    QTest::addColumn<int>("outputRoom"); // the output tray's free pockets, -1 as reset
    // The numbers are the media's types, as the row names show: {2, 1, 3, 7} further down is TrayM
    // to TrayA with TubeIn as aux and TrayNG as reject medium; 0 is none.
    QTest::newRow("TrayM gives and takes") << QList<int>{2, 2, 0, 7} << "production"
                                           << "Job done." << -1;
    QTest::newRow("TrayA gives and takes") << QList<int>{1, 1, 0, 7} << "production"
                                           << "Job done." << -1;
    // The reject tray works as input and output here, so a run has to go by the roles and not by
    // which tray it is.
    QTest::newRow("TrayNG gives and takes, TrayM rejects") << QList<int>{7, 7, 0, 2} << "production"
                                                           << "Job done." << -1;
    QTest::newRow("TrayX, without aux") << QList<int>{8, 8, 0, 7} << "production"
                                        << "Job done." << -1;
    QTest::newRow("TrayM to TrayA, TubeIn as aux") << QList<int>{2, 1, 3, 7} << "production"
                                                   << "Job done." << -1;
    QTest::newRow("tubes in and out, the reel rejects") << QList<int>{3, 4, 0, 6} << "production"
                                                        << "Job done." << -1;
    QTest::newRow("reels in and out, the tubes reject") << QList<int>{5, 6, 0, 4} << "production"
                                                        << "Job done." << -1;
    QTest::newRow("conversion TrayM to ReelOut") << QList<int>{2, 6, 0, 7} << "conversion"
                                                 << "Conversion done." << -1;
    QTest::newRow("conversion TubeIn to TrayA") << QList<int>{3, 1, 0, 7} << "conversion"
                                                << "Conversion done." << -1;
    // The output tray filled on the way: exchanged by its exchanger, never again
    // before a part has gone into the fresh one.
    QTest::newRow("TrayM to TrayA, TrayA exchanged when full") << QList<int>{2, 1, 0, 7} << "production"
                                                               << "Job done." << 2;
    QTest::newRow("conversion TrayA into itself") << QList<int>{1, 1, 0, 7} << "conversion"
                                                  << "Conversion done." << -1;
}

// Roles a run can work: it moves its parts to the end, and exchanges no medium twice
// without a part moved between.
void TstMediaRoles::workableRolesRun()
{
    QFETCH(QList<int>, roles);
    QFETCH(QString, mode);
    QFETCH(QString, ended);
    QFETCH(int, outputRoom);
    idle();
    // A job of its own: each row's parts are counted from none.
    static int rows = 0;
    world->prepare(QStringLiteral("roles-%1").arg(++rows), 4, false);
    Option &option = *objectRegistry.option;
    option.setEmptySocketCheck(false);
    option.setTubeOutInterval(50);
    option.setTubeInInterval(50);
    option.setReelinWaitTime(50);
    QByteArray answer;
    const int status = world->machine->post(QStringLiteral("/io"),
                                            json({{"input_type", roles.at(0)},
                                                  {"output_type", roles.at(1)},
                                                  {"aux_type", roles.at(2)},
                                                  {"ng_type", roles.at(3)}}),
                                            &answer);
    QVERIFY2(status == 200, answer.constData());
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    parcels.setLeftBehind({});
    parcels.setHeldPockets({});
    ExchangeAsks::clear();
    // Clears what an earlier row may have left in sockets and on nozzles, before the media are
    // reset below.
    for (Holder *holder : socketsAndNozzles())
        holder->setPayloadId(Holder::Free);
    for (Io *io : ioList()) {
        io->setIsUsed(true);
        io->setIsExchanging(false);
        io->ioReset();
    }
    // TrayX: TrayM serves first.
    static_cast<Tray *>(objectRegistry.trayM)->setIsCurrent(true);
    static_cast<Tray *>(objectRegistry.trayA)->setIsCurrent(false);
    objectRegistry.conv->setCount(0);
    objectRegistry.conv->setQuantity(4);
    option.setIsAutoTray(outputRoom >= 0);
    option.setIsTrayDumb(true);
    if (outputRoom >= 0) {
        int free = 0;
        // Leaves the first outputRoom pockets free and blocks the rest. With 2 free pockets and a
        // job of 4 parts, the output is full halfway and has to be exchanged for the job to end.
        for (Cell *cell : ioOutputList().first()->ioCells())
            if (++free > outputRoom)
                cell->setPayloadId(Holder::Unavailable);
    }
    HolderCheckpoint::keepChange();

    // Each exchange asked of a medium, with the moves recorded by then.
    QMap<QString, QList<quint64>> exchanges;
    // The slots below run directly in whichever thread emits the signal, so the map is guarded.
    QMutex guard;
    QList<QMetaObject::Connection> watched;
    for (Io *io : ioList())
        watched << connect(
            io, &Io::isExchangingChanged, io,
            [io, &exchanges, &guard] {
                // The signal also comes when an exchange ends; just its beginning is noted.
                if (!io->isExchanging())
                    return;
                QMutexLocker lock(&guard);
                exchanges[io->ioTag()] << MoveRecorder::recorded();
            },
            Qt::DirectConnection);
    const quint64 movesBefore = MoveRecorder::recorded();
    Auto *run = mode == QLatin1String("conversion") ? objectRegistry.autoConv : objectRegistry.autoProg;
    const Ex end = world->run(run, runLimitMs);
    // The slots hold references to locals of this function while the media live on, so they are
    // disconnected before the first check that can return early.
    for (const QMetaObject::Connection &c : std::as_const(watched))
        disconnect(c);
    // Put back before the checks too, so that a failing row does not pass these options on.
    option.setIsAutoTray(false);
    option.setIsTrayDumb(false);
    QVERIFY2(end.brief().startsWith(ended), qPrintable(end.brief()));
    QVERIFY(MoveRecorder::recorded() > movesBefore);
    QMutexLocker lock(&guard);
    if (outputRoom >= 0)
        QVERIFY2(exchanges.value(ioOutputList().first()->ioTag()).size() >= 1,
                 "the output was never exchanged");
    // Compares neighbouring move counts of one medium: 5 then 7 means two moves lay between its
    // exchanges, 5 then 5 means none did.
    for (auto it = exchanges.cbegin(); it != exchanges.cend(); ++it)
        for (qsizetype i = 1; i < it.value().size(); ++i)
            QVERIFY2(it.value().at(i) != it.value().at(i - 1),
                     qPrintable(QStringLiteral("%1 exchanged twice without a move").arg(it.key())));
}

int main(int argc, char *argv[])
{
    // The application object comes first, as the waits in the tests and the machine's events need
    // it. The exit code is the result of qExec(), 0 when no test failed.
    QGuiApplication app(argc, argv);
    TstMediaRoles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_roles.moc"
