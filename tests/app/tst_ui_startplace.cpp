// Where the exception window stands when the machine opens it at start-up, before the window
// manager gave the main window its final place and size. A test of its own: it moves and
// resizes the main window, which the other windows' tests rely on.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QQuickItem>
#include <QQuickWindow>

class TstUiStartPlace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void placedBelowTheBarsOnceTheMainWindowIsKnown();

private:
    std::unique_ptr<UiWorld> ui;
};

void TstUiStartPlace::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

// Placed against the main window as it first was, the window would cover its menus and its
// tool bar. Once the main window has its geometry the window stands below the bars, centred;
// one the operator moved stays where it was put, also when it shows again.
void TstUiStartPlace::placedBelowTheBarsOnceTheMainWindowIsKnown()
{
    auto *exception = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowException")));
    QVERIFY(exception);
    QVERIFY(!exception->isVisible());
    auto *header = ui->window->property("header").value<QQuickItem *>();
    QVERIFY(header);
    const auto barsBottom = [&] { return qRound(header->mapToGlobal(QPointF(0, header->height())).y()); };
    const auto settledAt = [&](const QRect &geometry) {
        const bool settled = ui->waitFor([&] { return ui->window->geometry() == geometry; }, 3000);
        if (!settled)
            qWarning() << "main window at" << ui->window->geometry() << "not" << geometry;
        return settled;
    };

    // The main window as the platform first shows it: small, at the screen's corner.
    const QPoint corner = ui->window->position();
    const QRect early(corner, QSize(1200, 700));
    ui->window->setGeometry(early);
    QVERIFY(settledAt(early));
    // The machine's own error opens the window, as the parts a killed run left do.
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("parts left at start-up"), {}, __FILE__, __LINE__));
    // The window's own handler of its showing comes after the platform's.
    QVERIFY(ui->waitFor([&] { return exception->isVisible() && exception->property("placed").toBool(); }));
    QCOMPARE(exception->x(), early.x() + (early.width() - exception->width()) / 2);

    // Its final place and size, lower by the window manager's title bar.
    const QRect known(corner + QPoint(0, 40), QSize(1900, 1000));
    ui->window->setGeometry(known);
    QVERIFY(settledAt(known));
    constexpr int titleBar = 30;
    QVERIFY2(ui->waitFor([&] { return exception->y() - titleBar >= barsBottom(); }),
             qPrintable(QStringLiteral("at %1, the bars end at %2").arg(exception->y()).arg(barsBottom())));
    QCOMPARE(exception->x(), known.x() + (known.width() - exception->width()) / 2);
    QVERIFY(exception->geometry().bottom() <= known.bottom());
    ui->screenshots(QStringLiteral("placed"));

    // Moved by the operator: it stays where it was put when the main window moves again.
    const QPoint put = exception->position() + QPoint(-200, 60);
    exception->setPosition(put);
    QVERIFY(ui->waitFor([&] { return exception->position() == put; }));
    const QRect later(corner + QPoint(10, 20), QSize(1880, 980));
    ui->window->setGeometry(later);
    QVERIFY(settledAt(later));
    QCoreApplication::processEvents();
    QCOMPARE(exception->position(), put);
    // And where it was left when it shows again.
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return !exception->isVisible(); }));
    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return exception->isVisible() && exception->position() == put; }));
}

QTEST_MAIN(TstUiStartPlace)
#include "tst_ui_startplace.moc"
