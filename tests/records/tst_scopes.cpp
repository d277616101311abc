/*
 * Exercises the job, project and session scopes: how a configuration is checked, stored and
 * applied, how mode and label change, and how a session begins and ends. The scopes find each
 * other, the configuration and the error list through the shared registry, so init fills it for
 * each test and cleanup empties it before the objects go. Several tests call a scope from a worker
 * thread; the change is then made on the thread running the test, which therefore has to keep
 * handling events until the worker is done.
 */
#include "SessionsDb.h"

#include <optional>

#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TstScopes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tables();
    void newConfigChecksKeysInOrder_data();
    void newConfigChecksKeysInOrder();
    void newConfigFromWorkerBlocksUntilApplied();
    void failedApplyReachesTheCallerAndChangesNothing();
    void newConfUiRecordsTheProject();
    void sessionBeginNamesTheSession();
    void setModeSizesAndResetsUnits_data();
    void setModeSizesAndResetsUnits();
    void setLabelAndModeFromWorker();
    void locSetsTheEndUser();
    void fromJsonRestoresLabelAndMode();

private:
    // Runs work on a thread of its own while this thread keeps delivering events.
    void onWorker(const std::function<void()> &work);

    std::unique_ptr<SessionsDb> m_db;
    std::unique_ptr<XRay> m_xray;
    std::unique_ptr<Config> m_config;
    std::unique_ptr<Job> m_job;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<Session> m_session;
    // Lives as long as the test object, so whatever is written to config.ini is still there at the
    // next init. The test that reads the end user sets it first.
    QTemporaryDir m_dir;
};

void TstScopes::init()
{
    // Comes first because the scopes store their configuration in this database.
    m_db = std::make_unique<SessionsDb>();
    m_xray = std::make_unique<XRay>();
    m_config = std::make_unique<Config>(m_dir.filePath("config.ini"));
    m_job = std::make_unique<Job>();
    m_project = std::make_unique<Project>();
    m_session = std::make_unique<Session>();
    objectRegistry.xray = m_xray.get();
    objectRegistry.config = m_config.get();
    objectRegistry.job = m_job.get();
    objectRegistry.project = m_project.get();
    objectRegistry.session = m_session.get();
}

void TstScopes::cleanup()
{
    // Cleared before the objects are deleted, since it holds bare pointers to them. The scopes
    // then go in the reverse order of their creation, and the database they write to goes last.
    objectRegistry = ObjectRegistry();
    m_session.reset();
    m_project.reset();
    m_job.reset();
    m_config.reset();
    m_xray.reset();
    m_db.reset();
}

// Calls from the worker wait for this thread, so a plain QThread::wait() here would leave both
// waiting for each other. QTRY_VERIFY handles events while it polls the flag, and wait() follows
// once the work is over. Work that may throw has to catch on the worker itself, as an exception
// leaving a thread ends the program.
void TstScopes::onWorker(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        done = true;
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    QVERIFY(worker->wait(10000));
}

void TstScopes::tables()
{
    QCOMPARE(m_job->table(), "job9");
    QCOMPARE(m_project->table(), "project9");
    QCOMPARE(m_session->table(), "session9");
    QCOMPARE(m_project->label(), "tovra");
    QCOMPARE(m_project->mode(), "S4");
    QCOMPARE(m_project->size(), 4);
}

void TstScopes::newConfigChecksKeysInOrder_data()
{
    QTest::addColumn<QJsonObject>("conf");
    QTest::addColumn<QString>("error");
    // The first missing key decides the message, in the order name, qty, is_total. Here all three
    // are missing and just the name is reported.
    QTest::newRow("empty") << QJsonObject{} << "No name.";
    QTest::newRow("qty and is_total only") << QJsonObject{{"qty", 1}, {"is_total", true}} << "No name.";
    QTest::newRow("name only") << QJsonObject{{"name", "J"}} << "No qty.";
    QTest::newRow("no is_total") << QJsonObject{{"name", "J"}, {"qty", 1}} << "No is_total.";
    // Presence is all that is checked.
    QTest::newRow("types not checked") << QJsonObject{{"name", 7}, {"qty", "x"}, {"is_total", 1}} << "";
}

void TstScopes::newConfigChecksKeysInOrder()
{
    QFETCH(QJsonObject, conf);
    QFETCH(QString, error);
    // The same table of cases runs through all three scopes, and a refusal by one must leave the
    // other two untouched as well, hence the three resets at the top of each round.
    for (const std::function<void(const QJsonObject &)> &newConfig :
         {std::function<void(const QJsonObject &)>([this](const QJsonObject &c) { m_job->newConfig(c); }),
          std::function<void(const QJsonObject &)>([this](const QJsonObject &c) { m_project->newConfig(c); }),
          std::function<void(const QJsonObject &)>(
              [this](const QJsonObject &c) { m_session->newConfig(c); })}) {
        m_job->applyConf({{"name", "before"}});
        m_project->applyConf({{"name", "before"}});
        m_session->applyConf({{"name", "before"}});
        QString thrown;
        // QtTest fails a test whose announced message does not arrive, so this also demands that
        // the refusal is logged. The escape keeps the full stop from matching any character.
        if (!error.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(error)));
        try {
            newConfig(conf);
        } catch (const Ex &ex) {
            QCOMPARE(ex.error(), Exx::EX_GENERIC);
            QCOMPARE(ex.attachedObject(), QJsonObject());
            thrown = ex.brief();
        }
        // Without an exception thrown stays empty, which is what an accepted configuration has in
        // the error column.
        QCOMPARE(thrown, error);
        if (!error.isEmpty()) {
            QCOMPARE(m_job->name(), "before");
            QCOMPARE(m_project->name(), "before");
            QCOMPARE(m_session->name(), "before");
        }
    }
    // Values of the wrong type fall back to defaults: the number 7 as a name gives an empty
    // string, "x" as a quantity gives 0, and 1 as a flag gives false.
    if (error.isEmpty()) {
        QCOMPARE(m_session->name(), QString());
        QCOMPARE(m_session->isTotal(), false);
        QCOMPARE(m_session->qty(), 0);
    }
}

void TstScopes::newConfigFromWorkerBlocksUntilApplied()
{
    QThread *appliedOn = nullptr;
    // A direct connection runs the lambda on the thread that emits. The default kind would move it
    // to this object's thread and hide where the change was really made.
    connect(
        m_job.get(), &Statistics::qtyChanged, this, [&] { appliedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    // Starts at -1, so a worker that read too early would show 0 and one that did not run would
    // show -1. Only a call that waits for the change gives 7.
    std::atomic<int> seenQty = -1;
    onWorker([&] {
        m_job->newConfig({{"name", "J7"}, {"qty", 7}, {"is_total", false}});
        seenQty = m_job->qty();
    });
    QCOMPARE(seenQty.load(), 7);
    QCOMPARE(appliedOn, QThread::currentThread());
    QCOMPARE(m_job->name(), "J7");
}

void TstScopes::failedApplyReachesTheCallerAndChangesNothing()
{
    m_project->applyConf({{"name", "P0"}, {"qty", 3}, {"is_total", true}});
    m_db->db().close();
    // Written on the worker and read after it has finished, so it needs no lock.
    std::optional<Ex> failure;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is not open"));
    onWorker([&] {
        try {
            m_project->newConfig({{"name", "P"}, {"qty", 1}, {"is_total", false}});
        } catch (const Ex &ex) {
            failure = ex;
        }
    });
    // The caller (a route answering its client) learns of it; the scope shown is the
    // one stored.
    QVERIFY(failure);
    QCOMPARE(failure->error(), Exx::EX_SQLITE_SESSION);
    QCOMPARE(m_project->name(), "P0");
    QCOMPARE(m_project->qty(), 3);
    QCOMPARE(m_project->isTotal(), true);
    // The exception has already told the caller, so XRay gets no entry. The call from the window
    // below has no such caller and adds one.
    QCOMPARE(m_xray->rowCount(), 0);

    // From the job window the failure goes to XRay, not into the interface.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is not open"));
    m_job->newConfUi("J", 1, true);
    QCOMPARE(m_xray->rowCount(), 1);
    QCOMPARE(m_job->name(), QString());
}

void TstScopes::newConfUiRecordsTheProject()
{
    m_project->applyConf({{"name", "P1"}});
    m_job->newConfUi("J1", 100, true);
    // QJsonObject keeps its keys sorted, and "~" comes after the letters. The text form follows
    // the same order; the value after "~" is left out of the comparison below.
    QCOMPARE(m_job->conf().keys(), (QStringList{"is_total", "name", "project", "qty", "~"}));
    QCOMPARE(m_job->conf().value("project").toString(), "P1");
    QCOMPARE(m_job->qty(), 100);
    QCOMPARE(m_job->isTotal(), true);
    QVERIFY(m_job->confRep().startsWith("is_total = true\nname = J1\nproject = P1\nqty = 100\n~ = "));
}

void TstScopes::sessionBeginNamesTheSession()
{
    m_project->applyConf({{"name", "P1"}});
    m_job->applyConf({{"name", "J1"}});
    const QDateTime before = QDateTime::currentDateTime();
    onWorker([&] { m_session->sessionBegin(); });
    const QDateTime named = QDateTime::fromString(m_session->name(), "yyyy-MM-dd hh:mm:ss");
    QVERIFY2(named.isValid(), qPrintable(m_session->name()));
    // The name carries whole seconds, so it can lie a fraction before the moment noted: 12:00:05
    // against 12:00:05.700. secsTo() drops the fraction and gives 0, which is why equality is
    // allowed at both ends.
    QVERIFY(named.secsTo(before) <= 0 && named.secsTo(QDateTime::currentDateTime()) >= 0);
    QCOMPARE(m_session->conf().value("project").toString(), "P1");
    QCOMPARE(m_session->conf().value("job").toString(), "J1");
    QCOMPARE(m_session->qty(), 0);
    // A session has no target quantity, and 0 counts as reached.
    QVERIFY(m_session->isQtyReached());
    QSignalSpy used(m_session.get(), &Statistics::usedChanged);
    // Nothing is called in between: a begun session announces its elapsed use by itself as long as
    // events are handled.
    QVERIFY(used.wait(5000));
    onWorker([&] { m_session->sessionEnd(); });
    QCOMPARE(m_db->column("select name from session9"), QStringList{m_session->name()});

    // A failing configuration still begins the session, under the new name.
    m_db->db().close();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is not open"));
    // Runs with the database closed, so both writes fail and each leaves one XRay entry, yet the
    // name is set and the use goes on being announced.
    m_session->sessionBegin();
    // The configuration, and the session's first row.
    QCOMPARE(m_xray->rowCount(), 2);
    QVERIFY(!m_session->name().isEmpty());
    QVERIFY(used.wait(5000));
}

void TstScopes::setModeSizesAndResetsUnits_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("resets");
    // The size is the last character of the mode read as a digit: S2 gives 2, S12 gives 2 as well,
    // while SX and an empty mode give 0. Setting the current mode again asks for no reset.
    QTest::newRow("S2") << "S2" << 2 << 1;
    QTest::newRow("same mode") << "S4" << 4 << 0;
    QTest::newRow("letter") << "SX" << 0 << 1;
    QTest::newRow("ends in 12") << "S12" << 2 << 1;
    QTest::newRow("empty") << "" << 0 << 1;
}

void TstScopes::setModeSizesAndResetsUnits()
{
    QFETCH(QString, mode);
    QFETCH(int, size);
    QFETCH(int, resets);
    // Eight units, each soft-reset once per reset request, in index order, before the
    // mode change is announced.
    QStringList events;
    connect(m_project.get(), &Project::unitsResetRequested, this, [&] {
        for (int unit = 0; unit < 8; ++unit)
            events << QStringLiteral("reset D%1").arg(unit);
    });
    connect(m_project.get(), &Project::modeChanged, this, [&] { events << "modeChanged"; });
    QSignalSpy sizeSpy(m_project.get(), &Project::sizeChanged);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("newMode"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("newSize"));
    m_project->setMode(mode);
    QCOMPARE(m_project->size(), size);
    QCOMPARE(m_project->mode(), mode);
    // The project starts in S4 with size 4, so the size signal is expected just where the new size
    // differs.
    QCOMPARE(sizeSpy.count(), size == 4 ? 0 : 1);
    // One reset request writes eight entries and the mode change a ninth; an unchanged mode writes
    // none.
    QCOMPARE(events.count(), resets * 9);
    if (resets)
        QCOMPARE(events.first(), "reset D0");
    if (resets)
        QCOMPARE(events.last(), "modeChanged");
    // Nothing connected: a mode change resets no unit and breaks nothing.
    disconnect(m_project.get(), &Project::unitsResetRequested, this, nullptr);
    m_project->setMode("S8");
    QCOMPARE(m_project->size(), 8);
}

void TstScopes::setLabelAndModeFromWorker()
{
    QThread *resetOn = nullptr;
    connect(
        m_project.get(), &Project::unitsResetRequested, this, [&] { resetOn = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy label(m_project.get(), &Project::labelChanged);
    std::atomic<int> seenSize = -1;
    QString seenLabel;
    onWorker([&] {
        m_project->setLabel("L9");
        seenLabel = m_project->label();
        m_project->setMode("S1");
        seenSize = m_project->size();
    });
    QCOMPARE(seenLabel, "L9");
    QCOMPARE(seenSize.load(), 1);
    QCOMPARE(resetOn, QThread::currentThread());
    QCOMPARE(label.count(), 1);
    m_project->setLabel("L9");
    QCOMPARE(label.count(), 1);
}

void TstScopes::locSetsTheEndUser()
{
    m_config->setEndUser("someone");
    // The presence of the key is enough, even with a null value, to replace the end user.
    m_project->newConfig({{"name", "P"}, {"qty", 1}, {"is_total", false}, {"loc", QJsonValue::Null}});
    QCOMPARE(m_config->endUser(), "zeziz");

    // Restored, "loc" only fills an empty end user.
    QJsonObject form;
    m_project->toJson(form);
    // A name already set wins over the restored one, so loading an old form does not overwrite the
    // present user.
    m_config->setEndUser("someone");
    m_project->fromJson(form);
    QCOMPARE(m_config->endUser(), "someone");
    m_config->setEndUser(QString());
    m_project->fromJson(form);
    QCOMPARE(m_config->endUser(), "zeziz");

    // Only the project reads it.
    m_config->setEndUser("someone");
    m_job->newConfig({{"name", "J"}, {"qty", 1}, {"is_total", false}, {"loc", 1}});
    QCOMPARE(m_config->endUser(), "someone");
}

void TstScopes::fromJsonRestoresLabelAndMode()
{
    int resets = 0;
    connect(m_project.get(), &Project::unitsResetRequested, this, [&] { ++resets; });
    // A new configuration leaves label and mode alone until it is restored.
    m_project->newConfig({{"name", "P"}, {"qty", 1}, {"is_total", false}, {"label", "LBL"}, {"mode", "S2"}});
    QCOMPARE(m_project->label(), "tovra");
    QCOMPARE(m_project->mode(), "S4");
    QJsonObject form;
    m_project->toJson(form);

    // A second project, not entered in the registry, beginning with the default label and mode, so
    // whatever it shows afterwards came out of the form.
    Project restored;
    connect(&restored, &Project::unitsResetRequested, this, [&] { ++resets; });
    QCOMPARE(restored.fromJson(form), 0);
    QCOMPARE(restored.name(), "P");
    QCOMPARE(restored.label(), "LBL");
    QCOMPARE(restored.mode(), "S2");
    QCOMPARE(restored.size(), 2);
    // Both projects count into the same variable. The single request comes from the restored one
    // going from S4 to S2; the new configuration caused none.
    QCOMPARE(resets, 1);
}

QTEST_GUILESS_MAIN(TstScopes)
#include "tst_scopes.moc"
