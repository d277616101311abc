// The repeatability sampler: its list and export, its snapshot section, and its samples
// and sampling runs on the simulated head under the start rule of the automatic modes,
// each sample matched in a frame taken after its move.
#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "vision/Cv.h"
#include "vision/CvTemplate.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include "CardTap.h"
#include "SyntheticImages.h"
#include "ToolWorld.h"
#include "XLogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The mark's matcher: answers the offsets the test gives, or fails (with an error, or
// without a position as a match without a picture does), optionally held at a gate, and
// notes the shade of every frame it is given.
class MarkCv : public Cv {
public:
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_shades << int(target.at<uchar>(target.rows / 2, target.cols / 2));
        }
        running.release();
        if (gated)
            gate.acquire();
        if (fails)
            throw exMake(Exx::EX_VISION, QStringLiteral("mark not found"), {}, __FILE__, __LINE__);
        // The machine's own matcher over a scene of the test's, as if the camera saw it.
        if (!scene.empty())
            return matcher.calc(scene, templ);
        CalcResult result;
        if (noPosition)
            return result;
        result.x = x;
        result.y = y;
        result.score = 0.1f;
        result.ok = true;
        return result;
    }
    QList<int> takeShades()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_shades, {});
    }

    std::atomic<bool> gated{false};
    std::atomic<bool> fails{false};
    std::atomic<bool> noPosition{false};
    float x = 0.0f;
    float y = 0.0f;
    cv::Mat scene;
    CvTemplate matcher{QStringLiteral("CPKMark")};
    QSemaphore gate;
    QSemaphore running;

private:
    QMutex m_mutex;
    QList<int> m_shades;
};

struct Row {
    int idx;
    int x;
    int y;
    bool ok;
};

QList<Row> rows(const DataCpkModel &model)
{
    QList<Row> list;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.QAbstractListModel::index(i, 0);
        list << Row{model.data(at, 257).toInt(), model.data(at, 258).toInt(), model.data(at, 259).toInt(),
                    model.data(at, 261).toBool()};
    }
    return list;
}

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

class TstDataCpkModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listIsNewestFirstAndExports();
    void exportOfNothingOrToNoFile();
    void snapshotSection_data();
    void snapshotSection();
    void runTakesSamplesUpToTheLimit();
    void runEndsOnStopOrHalt_data();
    void runEndsOnStopOrHalt();
    void singleSampleAndFailedMatch();
    void failedMatchesAreNoMeasurements_data();
    void failedMatchesAreNoMeasurements();
    void sampleCountsOnlyWhereTheMarkIs_data();
    void sampleCountsOnlyWhereTheMarkIs();
    void refusedWhileAnotherModeRuns();
    void teachingTheMark();

private:
    // Starts a job of the sampler and waits until it has ended.
    void runToEnd(const std::function<void()> &start);

    MarkCv m_cv;
    std::unique_ptr<ToolWorld> m_world;
    ActiveObject *m_active = nullptr;
    std::unique_ptr<DataCpkModel> m_model;
};

void TstDataCpkModel::initTestCase()
{
    // The hub with the mark's matcher only.
    QList<Cv *> matchers(13, nullptr);
    matchers[Snrr::SNR_CPKMARK - 1] = &m_cv;
    m_world = std::make_unique<ToolWorld>(matchers);
    m_active = &m_world->active();
    QImage templ(40, 40, QImage::Format_Grayscale8);
    templ.fill(90);
    m_world->machine.vision->snr(Snrr::SNR_CPKMARK)->setTempl(templ);
}

void TstDataCpkModel::cleanupTestCase()
{
    m_world.reset();
}

void TstDataCpkModel::init()
{
    m_world->machine.reset();
    m_active->setIsStopping(false);
    m_cv.gated = false;
    m_cv.fails = false;
    m_cv.noPosition = false;
    m_cv.scene = cv::Mat();
    m_cv.x = 0;
    m_cv.y = 0;
    m_cv.takeShades();
    m_cv.running.tryAcquire(m_cv.running.available());
    m_cv.gate.tryAcquire(m_cv.gate.available());
    m_model = std::make_unique<DataCpkModel>();
    m_model->setOrd(QPointF(20, 10));
}

void TstDataCpkModel::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
    m_model.reset();
}

void TstDataCpkModel::runToEnd(const std::function<void()> &start)
{
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 30000);
    // The samples join the list through the model's own queue.
    QCoreApplication::processEvents();
}

void TstDataCpkModel::listIsNewestFirstAndExports()
{
    DataCpkModel &model = *m_model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    model.onNewSample(0, 1, -2);
    model.onNewSample(1, 0, 0);
    model.onNewSample(2, 3, 1);
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(inserted.at(2).at(1).toInt(), 0);
    QCOMPARE(model.rowCount(), 3);
    const QModelIndex first = model.QAbstractListModel::index(0, 0);
    QCOMPARE(model.data(first, 257).toInt(), 2);
    QCOMPARE(model.data(first, 258).toInt(), 3);
    QCOMPARE(model.data(first, 259).toInt(), 1);
    QVERIFY(model.data(first, 260).toDateTime().isValid());
    QCOMPARE(model.data(first, 261).toBool(), true);
    QVERIFY(!model.data(first, 262).isValid());
    QVERIFY(!model.data(model.QAbstractListModel::index(3, 0), 257).isValid());
    const QHash<int, QByteArray> roles = model.roleNames();
    QCOMPARE(roles.value(257), QByteArray("idx"));
    QCOMPARE(roles.value(258), QByteArray("dx"));
    QCOMPARE(roles.value(259), QByteArray("dy"));
    QCOMPARE(roles.value(260), QByteArray("ts"));
    QCOMPARE(roles.value(261), QByteArray("ok"));
    QCOMPARE(roles.value(Qt::DisplayRole), QByteArray("display"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cpk.csv"));
    model.exportUi(QUrl::fromLocalFile(path).toString());
    const QStringList written = lines(path);
    QCOMPARE(written.size(), 4);
    QCOMPARE(written.last(), QString());
    const QStringList expected{"3, 1, ", "0, 0, ", "1, -2, "};
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(written.at(i).startsWith(expected.at(i)), qPrintable(written.at(i)));
        const qint64 at = written.at(i).mid(expected.at(i).size()).toLongLong();
        QVERIFY2(at >= before && at <= after, qPrintable(written.at(i)));
    }
}

void TstDataCpkModel::exportOfNothingOrToNoFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("9, 9, 9\n");
    old.close();
    // No samples: the file is emptied.
    m_model->exportUi(QUrl::fromLocalFile(path).toString());
    QCOMPARE(QFileInfo(path).size(), 0);

    // Names that are no local file, and a folder that does not exist, write nothing.
    m_model->onNewSample(0, 1, 1);
    const QString missing = dir.filePath(QStringLiteral("no/such/x.csv"));
    for (const QString &name : {QStringLiteral("http://localhost/x.csv"), QString(),
                                QUrl::fromLocalFile(missing).toString(), missing})
        m_model->exportUi(name);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"old.csv"});
    QCOMPARE(QFileInfo(path).size(), 0);
    // A plain path, as the file dialog answers a typed name, is written as it is.
    const QString plain = dir.filePath(QStringLiteral("plain #1.csv"));
    m_model->exportUi(plain);
    QFile written(plain);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith("1, 1, "));
}

void TstDataCpkModel::snapshotSection_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QPointF>("ord");
    const QPointF kept(20, 10);
    QTest::newRow("edited") << QByteArray(R"({"ord": [12.5, -3.25, 0]})") << QPointF(12.5, -3.25);
    QTest::newRow("no ord") << QByteArray(R"({"other": 1})") << kept;
    QTest::newRow("empty section") << QByteArray("{}") << kept;
    QTest::newRow("one element") << QByteArray(R"({"ord": [12.5]})") << QPointF(12.5, 0);
    QTest::newRow("not numbers") << QByteArray(R"({"ord": ["x", 7, 0]})") << QPointF(0, 7);
    QTest::newRow("no list") << QByteArray(R"({"ord": "12,5"})") << kept;
    QTest::newRow("null") << QByteArray(R"({"ord": null})") << kept;
}

void TstDataCpkModel::snapshotSection()
{
    QFETCH(QByteArray, section);
    QFETCH(QPointF, ord);
    DataCpkModel &model = *m_model;
    QSignalSpy changed(&model, &DataCpkModel::ordChanged);
    model.ioSnapshotLoad(QJsonDocument::fromJson(section).object());
    QCOMPARE(model.ord(), ord);
    QCOMPARE(changed.count(), ord == QPointF(20, 10) ? 0 : 1);

    QJsonObject stored;
    model.ioSnapshotStore(stored);
    QCOMPARE(stored, (QJsonObject{{"ord", QJsonArray{ord.x(), ord.y(), 0}}}));
    model.ioLoad(stored);
    QCOMPARE(model.ord(), ord);

    model.hardReset();
    QCOMPARE(model.ord(), QPointF(100, 100));
}

void TstDataCpkModel::runTakesSamplesUpToTheLimit()
{
    DataCpkModel &model = *m_model;
    m_cv.x = -0.9f;
    m_cv.y = 1.9f;
    QSignalSpy activity(m_active, &ActiveObject::activeIdSet);
    QSignalSpy indexChanged(&model, &DataCpkModel::indexChanged);
    model.setIdxMax(3);
    QCOMPARE(model.index(), 0);
    runToEnd([&] { model.startUi(); });
    QVERIFY(activity.count() >= 2);
    QCOMPARE(indexChanged.count(), 3);
    QCOMPARE(model.index(), 3);
    const QList<Row> taken = rows(model);
    QCOMPARE(taken.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(taken.at(i).idx, 2 - i);
        // Offsets truncated toward zero.
        QCOMPARE(taken.at(i).x, 0);
        QCOMPARE(taken.at(i).y, 1);
    }
    // Each match saw a frame taken at the mark, never one from the way there.
    const QList<int> shades = m_cv.takeShades();
    QCOMPARE(shades.size(), 3);
    for (int shade : shades)
        QVERIFY2(m_world->frames->takenAt(shade, QPointF(20, 10)), qPrintable(QString::number(shade)));
    QCOMPARE(m_world->machine.vision->snrName(), Snrr::SNR_CPKMARK);

    // At the limit already: exactly one more.
    runToEnd([&] { model.startUi(); });
    QCOMPARE(model.index(), 4);
    QCOMPARE(rows(model).size(), 4);
    QCOMPARE(rows(model).first().idx, 3);
}

void TstDataCpkModel::runEndsOnStopOrHalt_data()
{
    QTest::addColumn<bool>("halt");
    QTest::newRow("stop") << false;
    QTest::newRow("halt") << true;
}

void TstDataCpkModel::runEndsOnStopOrHalt()
{
    QFETCH(bool, halt);
    DataCpkModel &model = *m_model;
    model.setIdxMax(1000);
    m_cv.gated = true;
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    // A request left from before is cleared by the accepted start.
    m_active->setIsStopping(true);
    // Waits, serving this thread's events, until a match has begun.
    const auto matching = [this] {
        bool begun = false;
        QTRY_VERIFY_WITH_TIMEOUT(begun || (begun = m_cv.running.tryAcquire()), 30000);
    };
    model.startUi();
    matching();
    // The request comes while the second sample is being matched.
    m_cv.gate.release();
    matching();
    if (halt)
        m_active->setIsHalting(true);
    else
        model.stopUi();
    m_cv.gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(model.index(), 2);
    QCOMPARE(rows(model).size(), 2);
    if (halt) {
        QCOMPARE(found.count(), 1);
        const Ex ex = found.at(0).at(0).value<Ex>();
        QCOMPARE(ex.error(), Exx::EX_USER_HALT);
        QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (visioning cpk.)"));
    } else {
        QCOMPARE(found.count(), 0);
    }
    m_active->setIsHalting(false);
}

void TstDataCpkModel::singleSampleAndFailedMatch()
{
    DataCpkModel &model = *m_model;
    QSignalSpy activity(m_active, &ActiveObject::activeIdSet);
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    m_cv.x = 3.7f;
    m_cv.y = -2.2f;
    // A single sample takes the start rule like any job.
    runToEnd([&] { model.singleUi(); });
    QCOMPARE(activity.at(0).at(0).toInt(), int(ActiveObject::ACT_AUTOANY));
    QCOMPARE(rows(model).size(), 1);
    QCOMPARE(rows(model).at(0).x, 3);
    QCOMPARE(rows(model).at(0).y, -2);
    QCOMPARE(found.count(), 0);

    // A failed match is reported and listed all the same, as failed.
    m_cv.fails = true;
    runToEnd([&] { model.singleUi(); });
    QCOMPARE(found.count(), 1);
    QCOMPARE(found.at(0).at(0).value<Ex>().error(), Exx::EX_VISION);
    QCOMPARE(rows(model).size(), 2);
    QCOMPARE(rows(model).at(0).idx, 1);
    QCOMPARE(rows(model).at(0).ok, false);
    const QList<int> shades = m_cv.takeShades();
    QCOMPARE(shades.size(), 2);
    for (int shade : shades)
        QVERIFY(m_world->frames->takenAt(shade, QPointF(20, 10)));
}

void TstDataCpkModel::failedMatchesAreNoMeasurements_data()
{
    // How the matcher of each run of three samples answers: "good", "error" (it
    // throws), "no position" (a result that found nothing, as a match without a frame or
    // without a template gives), and "no mark" (none taught).
    QTest::addColumn<QString>("matcher");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("good matches") << "good" << 3 << 0 << "4, -1, "
                                  << "";
    QTest::newRow("match throws") << "error" << 3 << 3 << "failed, failed, "
                                  << "mark not found";
    QTest::newRow("no position") << "no position" << 3 << 3 << "failed, failed, "
                                 << "CPK sample 2 failed: the mark was not found in the frame.";
    QTest::newRow("no mark taught")
        << "no mark" << 0 << 1 << ""
        << "No CPK mark is taught: teach the template of the CPK mark, then sample "
           "again. No sample was taken.";
}

void TstDataCpkModel::failedMatchesAreNoMeasurements()
{
    QFETCH(QString, matcher);
    QFETCH(int, listed);
    QFETCH(int, reported);
    QFETCH(QString, line);
    QFETCH(QString, error);
    DataCpkModel &model = *m_model;
    Snr *mark = m_world->machine.vision->snr(Snrr::SNR_CPKMARK);
    const QImage taught = mark->templ();
    const auto restore = qScopeGuard([&] { mark->setTempl(taught); });
    m_cv.x = 4.2f;
    m_cv.y = -1.5f;
    m_cv.fails = matcher == QLatin1String("error");
    m_cv.noPosition = matcher == QLatin1String("no position");
    if (matcher == QLatin1String("no mark"))
        mark->setTempl(QImage());
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    CardTap tap;
    model.setIdxMax(3);
    runToEnd([&] { model.startUi(); });

    const QList<Row> taken = rows(model);
    QCOMPARE(taken.size(), listed);
    for (const Row &row : taken) {
        QCOMPARE(row.ok, matcher == QLatin1String("good"));
        // A failed sample has no offsets to show.
        QCOMPARE(row.x, row.ok ? 4 : 0);
        QCOMPARE(row.y, row.ok ? -1 : 0);
    }
    QCOMPARE(found.count(), reported);
    if (reported > 0) {
        const Ex last = found.last().at(0).value<Ex>();
        QCOMPARE(last.error(), Exx::EX_VISION);
        QCOMPARE(last.brief(), error);
    }
    // Without a mark the camera does not even move.
    if (listed == 0)
        QCOMPARE(tap.moves().size(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cpk.csv"));
    model.exportUi(path);
    const QStringList written = lines(path);
    QCOMPARE(written.size(), listed + 1);
    for (int i = 0; i < listed; ++i)
        QVERIFY2(written.at(i).startsWith(line) && written.at(i).size() > line.size(),
                 qPrintable(written.at(i)));
}

void TstDataCpkModel::sampleCountsOnlyWhereTheMarkIs_data()
{
    // A mark of 40 pixels cut from a textured scene; the frames the camera sees instead.
    // Scores measured: at most 0.19 where the mark is (moved, dimmer or brighter, noisy,
    // defocused); at least 0.43 where it is not, for marks of 40 pixels and more.
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("found");
    QTest::newRow("mark moved, brighter and noisy") << "mark" << true;
    QTest::newRow("one grey level") << "grey" << false;
    QTest::newRow("other texture") << "texture" << false;
    QTest::newRow("a part, no mark") << "chip" << false;
}

// The matcher answers a best place for every frame, ok whatever its score; a sample
// counts only where the score says the mark is there.
void TstDataCpkModel::sampleCountsOnlyWhereTheMarkIs()
{
    QFETCH(QString, frame);
    QFETCH(bool, found);
    DataCpkModel &model = *m_model;
    const cv::Mat taughtScene = synthetic::texture(1024, 1024, 11);
    const cv::Rect markAt(400, 300, 40, 40);
    Snr *mark = m_world->machine.vision->snr(Snrr::SNR_CPKMARK);
    const QImage taught = mark->templ();
    const auto restore = qScopeGuard([&] { mark->setTempl(taught); });
    mark->setTempl(synthetic::toQImage(taughtScene(markAt).clone()));
    if (frame == QLatin1String("mark"))
        m_cv.scene = synthetic::lit(synthetic::moved(taughtScene, 3.4, -2.7, 0.0, 512, 512), 1.1, 6.0, 12);
    else if (frame == QLatin1String("grey"))
        m_cv.scene = cv::Mat(1024, 1024, CV_8UC1, cv::Scalar(90));
    else if (frame == QLatin1String("texture"))
        m_cv.scene = synthetic::texture(1024, 1024, 1011);
    else
        m_cv.scene = synthetic::chip(1024, 1024, 512, 512, 300, 200, 5);
    const CalcResult direct = m_cv.matcher.calc(m_cv.scene, synthetic::texture(1024, 1024, 11)(markAt));
    qInfo() << frame << "score" << direct.score;
    // As the matcher is given: ok for every match.
    QVERIFY(direct.ok);
    if (frame == QLatin1String("grey"))
        QCOMPARE(direct.score, 1.0f);

    QSignalSpy reported(&m_world->xray(), &XRay::errorFound);
    model.setIdxMax(3);
    runToEnd([&] { model.startUi(); });
    const QList<Row> taken = rows(model);
    QCOMPARE(taken.size(), 3);
    for (const Row &row : taken) {
        QCOMPARE(row.ok, found);
        // The mark's centre lies 92 pixels left of the frame's and 192 above it, moved by
        // (3.4, -2.7) in this frame: the best whole place.
        QCOMPARE(row.x, found ? -89 : 0);
        QCOMPARE(row.y, found ? -195 : 0);
    }
    QCOMPARE(reported.count(), found ? 0 : 3);
    for (const QList<QVariant> &report : std::as_const(reported))
        QVERIFY(report.at(0).value<Ex>().brief().endsWith(
            QStringLiteral("failed: the mark was not found in the frame.")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cpk.csv"));
    model.exportUi(path);
    const QStringList written = lines(path);
    QCOMPARE(written.size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(written.at(i).startsWith(found ? QStringLiteral("-89, -195, ")
                                                : QStringLiteral("failed, failed, ")),
                 qPrintable(written.at(i)));
}

void TstDataCpkModel::refusedWhileAnotherModeRuns()
{
    DataCpkModel &model = *m_model;
    m_active->setActiveId(ActiveObject::ACT_AUTOTEST);
    m_active->setIsStopping(true);
    CardTap tap;
    XLogCapture log;
    model.singleUi();
    model.startUi();
    model.saveOrdXYWithCvUi();
    QTest::qWait(300);
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOTEST);
    QCOMPARE(m_active->isStopping(), true);
    QCOMPARE(tap.moves().size(), 0);
    QCOMPARE(model.index(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(log.count(QStringLiteral("refused, another mode is running:"), QtInfoMsg), 3);
    m_active->setActiveId(ActiveObject::ACT_IDLE);

    // Accepted, the empty job clears the requests and leaves the mark.
    QSignalSpy activity(m_active, &ActiveObject::activeIdSet);
    runToEnd([&] { model.saveOrdXYWithCvUi(); });
    QCOMPARE(activity.at(0).at(0).toInt(), int(ActiveObject::ACT_AUTOANY));
    QCOMPARE(m_active->isStopping(), false);
    QCOMPARE(model.ord(), QPointF(20, 10));
}

void TstDataCpkModel::teachingTheMark()
{
    DataCpkModel &model = *m_model;
    QCOMPARE(m_world->head().cameraTo(QPointF(33.5, 44.25)), 0);
    QSignalSpy changed(&model, &DataCpkModel::ordChanged);
    model.saveOrdXYUi();
    QCOMPARE(changed.count(), 1);
    QVERIFY(qAbs(model.ord().x() - 33.5) < 0.01);
    QVERIFY(qAbs(model.ord().y() - 44.25) < 0.01);
    model.saveOrdXYUi();
    QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(TstDataCpkModel)
#include "tst_datacpkmodel.moc"
