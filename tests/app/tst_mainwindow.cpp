// The main window as the operator meets it, over the simulated machine.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "driver/Adlink.h"

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsIdleAndHomed();

private:
    std::unique_ptr<UiWorld> ui;
};

void TstMainWindow::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstMainWindow::startsIdleAndHomed()
{
    QCOMPARE(ui->find(QStringLiteral("mainWindow")), ui->window);
    QVERIFY(!ui->find(QStringLiteral("main.noSuchControl")));
    // fast_forward: the axes count as homed without a move, the machine is idle.
    QVERIFY(objectRegistry.adlink->probed());
    QCOMPARE(objectRegistry.activeObject->activeId(), qint32(ActiveObject::ACT_IDLE));
    ui->screenshots();
    QVERIFY(QFile::exists(QStringLiteral(HANDLER_SCREENSHOTS "/tst_mainwindow-main.png")));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
