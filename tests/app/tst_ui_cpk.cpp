// The CPK window over the simulated machine: its runs take their samples with the
// simulated head and upper camera, the list shows them newest first (a failed one as
// failed), and the export dialog, opened in a folder that exists, writes the file it
// names or the error sink hears why not.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

class TstUiCpk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runsTakeTheSpinBoxCount();
    void stopEndsARunAfterItsSample();
    void onlyWhileIdle();
    void failedSamplesAreMarked();
    void exportThroughTheDialog();
    void exportDialogPaths_data();
    void exportDialogPaths();
    void exportFailureIsReported();

private:
    DataCpkModel *model() const { return qobject_cast<DataCpkModel *>(objectRegistry.dataCpkModel); }
    ActiveObject *active() const { return objectRegistry.activeObject; }
    QObject *dialog() const { return ui->find(QStringLiteral("cpk.exportDialog")); }
    // The content of the window, where the dialog's accepted file goes.
    QObject *content() const
    {
        return ui->find(QStringLiteral("windowCpk"))->property("item").value<QObject *>();
    }
    void show()
    {
        QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowCpk")).status, 200);
        QVERIFY(ui->shown(QStringLiteral("cpk.start")));
    }
    // What the operator types into the spin box, confirmed with Enter.
    void setCount(int count)
    {
        QQuickItem *spin = ui->item(QStringLiteral("cpk.count"));
        QQuickItem *editor = spin->property("contentItem").value<QQuickItem *>();
        editor->forceActiveFocus();
        QTest::keyClick(spin->window(), Qt::Key_A, Qt::ControlModifier);
        UiWorld::type(editor, QString::number(count));
        QTest::keyClick(spin->window(), Qt::Key_Return);
        QCOMPARE(spin->property("value").toInt(), count);
    }
    // The run is over and the window has heard so: its buttons take clicks again (the
    // idle machine reaches the window by a queued signal, a moment after the run's end).
    bool runEnded() const
    {
        return ui->waitFor([&] { return active()->activeId() == ActiveObject::ACT_IDLE; }, 60000) &&
               ui->waitFor([&] { return ui->enabled(QStringLiteral("cpk.single")); }, 60000);
    }
    Snr *mark() const { return dynamic_cast<XImage *>(objectRegistry.imageVision)->snr(Snrr::SNR_CPKMARK); }
    // The name field of the open file dialog.
    QQuickItem *nameField() const
    {
        QQuickItem *field = nullptr;
        (void)ui->waitFor([&] {
            field = ui->item(QStringLiteral("fileNameTextField"));
            return field && field->isVisible() && field->width() > 0;
        });
        return field;
    }
    QList<int> listedIdx() const
    {
        QList<int> idx;
        for (const DataCpkModel::Sample &sample : model()->samples())
            idx << sample.idx;
        return idx;
    }
    // The newest error that reached the sink.
    QString lastError() const { return objectRegistry.xray->ex().brief(); }
    static QStringList lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

    std::unique_ptr<UiWorld> ui;
    QTemporaryDir dir;
};

void TstUiCpk::initTestCase()
{
    // The dialog opens in the documents folder: one of this test's own.
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/Documents")));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    QVERIFY(model());
    // A mark taught: a patch of the simulated camera's grey.
    QImage templ(40, 40, QImage::Format_Grayscale8);
    templ.fill(200);
    mark()->setTempl(templ);
}

void TstUiCpk::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    ui.reset();
}

void TstUiCpk::runsTakeTheSpinBoxCount()
{
    show();
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowCpk")));
    QCOMPARE(window->title(), QStringLiteral("Cpk"));
    QCOMPARE(window->minimumSize(), QSize(1138, 640));
    QCOMPARE(ui->item(QStringLiteral("cpk.count"))->property("value").toInt(), 1000);
    QCOMPARE(ui->item(QStringLiteral("cpk.count"))->property("to").toInt(), 1000);
    QCOMPARE(model()->rowCount(), 0);

    setCount(3);
    QVERIFY(ui->click(QStringLiteral("cpk.start")));
    QVERIFY(runEnded());
    QCOMPARE(model()->idxMax(), 3);
    QTRY_COMPARE(listedIdx(), (QList<int>{2, 1, 0}));
    QCOMPARE(model()->index(), 3);
    QCOMPARE(ui->text(QStringLiteral("cpk.index")), QStringLiteral("3"));
    QTRY_COMPARE(ui->item(QStringLiteral("cpk.list"))->property("count").toInt(), 3);

    // At or past the count a run still takes one sample, and the numbering goes on.
    setCount(0);
    QVERIFY(ui->click(QStringLiteral("cpk.start")));
    QVERIFY(runEnded());
    QTRY_COMPARE(listedIdx(), (QList<int>{3, 2, 1, 0}));
    QCOMPARE(model()->index(), 4);

    // "Single" adds one.
    QVERIFY(ui->click(QStringLiteral("cpk.single")));
    QVERIFY(runEnded());
    QTRY_COMPARE(listedIdx(), (QList<int>{4, 3, 2, 1, 0}));
    ui->screenshots(QStringLiteral("samples"));
}

void TstUiCpk::stopEndsARunAfterItsSample()
{
    show();
    setCount(1000);
    const int before = model()->index();
    QVERIFY(ui->click(QStringLiteral("cpk.start")));
    QVERIFY(ui->waitFor([&] { return model()->index() >= before + 1; }, 30000));
    QVERIFY(ui->enabled(QStringLiteral("cpk.stop")));
    QVERIFY(ui->click(QStringLiteral("cpk.stop")));
    QVERIFY(runEnded());
    QCoreApplication::processEvents();
    const int taken = model()->index();
    QVERIFY2(taken < before + 10, qPrintable(QString::number(taken - before)));
    QTest::qWait(1500);
    QCOMPARE(model()->index(), taken);
    QTRY_COMPARE(model()->rowCount(), taken);
    QVERIFY(!ui->enabled(QStringLiteral("cpk.stop")));
}

void TstUiCpk::onlyWhileIdle()
{
    show();
    active()->setActiveId(900);
    QCoreApplication::processEvents();
    QVERIFY(!ui->enabled(QStringLiteral("cpk.single")));
    QVERIFY(!ui->enabled(QStringLiteral("cpk.start")));
    QVERIFY(ui->enabled(QStringLiteral("cpk.stop")));
    QVERIFY(ui->enabled(QStringLiteral("cpk.export")));
    active()->setActiveId(ActiveObject::ACT_IDLE);
    QCoreApplication::processEvents();
    QVERIFY(ui->enabled(QStringLiteral("cpk.start")));
    QVERIFY(!ui->enabled(QStringLiteral("cpk.stop")));
}

void TstUiCpk::failedSamplesAreMarked()
{
    show();
    // Without a mark nothing is sampled: one report, no sample, the run over.
    const QImage taught = mark()->templ();
    mark()->setTempl(QImage());
    objectRegistry.xray->setEx(Ex());
    const int before = model()->rowCount();
    QVERIFY(ui->click(QStringLiteral("cpk.single")));
    QVERIFY(runEnded());
    mark()->setTempl(taught);
    QCOMPARE(lastError(), QStringLiteral("No CPK mark is taught: teach the template of the CPK mark, then "
                                         "sample again. No sample was taken."));
    QCOMPARE(model()->rowCount(), before);
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowException")).status, 200);
    objectRegistry.xray->setEx(Ex());

    // A sample whose match failed shows no offsets, only that it failed.
    const int idx = model()->index();
    model()->onNewSample(idx, 0, 0, false);
    model()->setIndex(idx + 1);
    QQuickItem *failed = ui->shown(QStringLiteral("cpk.failed%1").arg(idx));
    QVERIFY(failed);
    QCOMPARE(failed->property("text").toString(), QStringLiteral("no match"));
    QVERIFY(!ui->item(QStringLiteral("cpk.failed%1").arg(idx - 1))->isVisible());
    ui->screenshots(QStringLiteral("failed"));
}

void TstUiCpk::exportThroughTheDialog()
{
    show();
    model()->onNewSample(model()->index(), 3, -2);
    QVERIFY(ui->click(QStringLiteral("cpk.export")));
    QObject *fileDialog = dialog();
    QVERIFY(ui->waitFor([&] { return fileDialog->property("visible").toBool(); }));
    QCOMPARE(fileDialog->property("nameFilters").toStringList(), QStringList{"csv files (*.csv)"});
    QCOMPARE(
        fileDialog->property("currentFolder").toUrl(),
        QUrl::fromLocalFile(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).first()));
    ui->screenshots(QStringLiteral("dialog"));

    // The dialog offers a name in its folder. Cancelled: nothing written.
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).first();
    const QString path = QDir(folder).filePath(QStringLiteral("cpk.csv"));
    QVERIFY(QMetaObject::invokeMethod(fileDialog, "reject"));
    QVERIFY(ui->waitFor([&] { return !fileDialog->property("visible").toBool(); }));
    QTest::qWait(50);
    QVERIFY(!QFile::exists(path));

    QVERIFY(ui->click(QStringLiteral("cpk.export")));
    QVERIFY(ui->waitFor([&] { return fileDialog->property("visible").toBool(); }));
    QVERIFY(QMetaObject::invokeMethod(fileDialog, "accept"));
    QVERIFY(ui->waitFor([&] { return QFile::exists(path); }));
    const QList<DataCpkModel::Sample> samples = model()->samples();
    const QStringList written = lines(path);
    QCOMPARE(written.size(), samples.size() + 1);
    QCOMPARE(written.first(), QStringLiteral("3, -2, %1").arg(samples.first().ts.toSecsSinceEpoch()));
    // A failed sample is marked so, never written as offsets of 0.
    for (int i = 1; i < samples.size(); ++i)
        QCOMPARE(written.at(i),
                 QStringLiteral("%1, %2, %3")
                     .arg(samples.at(i).ok ? QString::number(samples.at(i).x) : QStringLiteral("failed"),
                          samples.at(i).ok ? QString::number(samples.at(i).y) : QStringLiteral("failed"))
                     .arg(samples.at(i).ts.toSecsSinceEpoch()));
    QVERIFY(written.join(QLatin1Char('\n')).contains(QLatin1String("failed, failed, ")));
    QCOMPARE(written.last(), QString());

    // A name typed into the dialog and taken by a click on its own button: the plain path
    // the dialog answers, with the filter's suffix.
    QVERIFY(ui->click(QStringLiteral("cpk.export")));
    QVERIFY(ui->waitFor([&] { return fileDialog->property("visible").toBool(); }));
    QQuickItem *field = nameField();
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("cpk.csv"));
    QVERIFY(UiWorld::focus(field->window()));
    QVERIFY(UiWorld::retype(field, QStringLiteral("typed")));
    QCOMPARE(field->property("text").toString(), QStringLiteral("typed"));
    QVERIFY(UiWorld::click(ui->entryWithText(field->parentItem(), QStringLiteral("Export"))));
    const QString typed = QDir(folder).filePath(QStringLiteral("typed.csv"));
    QVERIFY(ui->waitFor([&] { return QFile::exists(typed); }));
    QCOMPARE(lines(typed), written);
}

void TstUiCpk::exportDialogPaths_data()
{
    // What the operator types into the dialog's name field (empty: the offered name is
    // taken), where the file lands, and the error's headline when it does not.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("error");
    const QString documents = dir.filePath(QStringLiteral("home/Documents"));
    QTest::newRow("offered name, folder made") << "" << documents + "/cpk.csv"
                                               << "";
    const QString full = dir.filePath(QStringLiteral("elsewhere/full.csv"));
    QTest::newRow("typed full path") << full << full << "";
    const QString missing = dir.filePath(QStringLiteral("no/such/cpk.csv"));
    QTest::newRow("typed full path, folder missing")
        << missing << ""
        << QStringLiteral("CPK samples not exported to %1: No such file or directory").arg(missing);
    QTest::newRow("unwritable folder") << "/sys/cpk.csv"
                                       << ""
                                       << "CPK samples not exported to /sys/cpk.csv: Permission denied";
}

void TstUiCpk::exportDialogPaths()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, error);
    show();
    if (model()->rowCount() == 0)
        model()->onNewSample(model()->index(), 1, 0);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    // Every time on a machine without a documents folder.
    const QString documents = dir.filePath(QStringLiteral("home/Documents"));
    QVERIFY(QDir(documents).removeRecursively());
    objectRegistry.xray->setEx(Ex());

    QVERIFY(ui->click(QStringLiteral("cpk.export")));
    QObject *fileDialog = dialog();
    QVERIFY(ui->waitFor([&] { return fileDialog->property("visible").toBool(); }));
    QCOMPARE(fileDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents));
    QVERIFY(QFileInfo(documents).isDir());
    QQuickItem *field = nameField();
    QVERIFY(field);
    if (!typed.isEmpty()) {
        // The operator's click into the window: the exception window of an earlier case
        // may have had the keyboard.
        QVERIFY(UiWorld::focus(field->window()));
        QVERIFY(UiWorld::retype(field, typed));
    }
    QVERIFY(UiWorld::click(ui->entryWithText(field->parentItem(), QStringLiteral("Export"))));
    QVERIFY(ui->waitFor([&] { return !fileDialog->property("visible").toBool(); }));
    if (!written.isEmpty()) {
        QVERIFY2(ui->waitFor([&] { return QFile::exists(written); }), qPrintable(lastError()));
        QCOMPARE(lines(written).size(), model()->rowCount() + 1);
        QCOMPARE(lastError(), QString());
    } else {
        QVERIFY(ui->waitFor([&] { return !lastError().isEmpty(); }));
        QCOMPARE(lastError(), error);
        QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowException")).status, 200);
    }
    // Nothing was written into the dialog's folder under a glued name.
    QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             written.startsWith(documents) ? QStringList{"cpk.csv"} : QStringList{});
    objectRegistry.xray->setEx(Ex());
}

void TstUiCpk::exportFailureIsReported()
{
    show();
    if (model()->rowCount() == 0)
        model()->onNewSample(model()->index(), 1, 0);
    // A folder that is not there: reported, and no file anywhere.
    const QString missing = dir.filePath(QStringLiteral("no/such/cpk.csv"));
    objectRegistry.xray->setEx(Ex());
    QVERIFY(ui->click(QStringLiteral("cpk.export")));
    QObject *fileDialog = dialog();
    QVERIFY(ui->waitFor([&] { return fileDialog->property("visible").toBool(); }));
    QVERIFY(QMetaObject::invokeMethod(fileDialog, "reject"));
    QVERIFY(QMetaObject::invokeMethod(content(), "exportTo", Q_ARG(QVariant, QUrl::fromLocalFile(missing))));
    QVERIFY(ui->waitFor([&] { return lastError().contains(QLatin1String("not exported")); }));
    QVERIFY(lastError().contains(missing));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no"))));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));

    // A name that is no local file goes the same way.
    objectRegistry.xray->setEx(Ex());
    QVERIFY(QMetaObject::invokeMethod(model(), "exportUi",
                                      Q_ARG(QString, QStringLiteral("http://localhost/x.csv"))));
    QVERIFY(lastError().contains(QLatin1String("not exported")));
    objectRegistry.xray->setEx(Ex());
}

QTEST_MAIN(TstUiCpk)
#include "tst_ui_cpk.moc"
