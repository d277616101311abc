/*
 * Brings the motion cards up in three steps that the caller runs in order: load the library, open
 * and check the cards, start the driver. The checks stop at the first failure, and both failed
 * calls and wrong values go through one message format. What the cards report is logged on the
 * way, so a wrong installation can be diagnosed from the log.
 */
#include "app/CardBringUp.h"

#include "app/CriticalBox.h"
#include "card/Aps.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/QmlEdge.h"
#include "driver/Adlink.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(CardBringUp)
};

// Every failed equality of the card checks reads the same way; the program then ends
// with 1.
int checkFailed(const QString &expectedText, const QString &expected, const QString &expression,
                qint32 actual, const QString &context)
{
    // All four values go into one arg() call, so a "%1" inside one of them is not taken for a
    // placeholder.
    CriticalBox::show(Texts::tr("Error"),
                      Texts::tr("ANY-CHECK-EQ ERROR (%1)[%2] ne (%3)[%4] :\n%5 .")
                          .arg(expectedText, expected, expression, QString::number(actual), context));
    return 1;
}

// The expression is only text for the box; the call itself has already been made and gave the
// code.
int callFailed(const char *expression, qint32 code, const char *context)
{
    return checkFailed(QStringLiteral("ERR_NoError"), QStringLiteral("0"), QLatin1String(expression), code,
                       QLatin1String(context));
}

// One bit for each board: 0x3 is boards 0 and 1, the two that the card name check below goes
// through.
constexpr qint32 expectedBoards = 0x3;
constexpr qint32 headAxisCount = 12;
constexpr qint32 deviceInfoItems[] = {0x10, 0x30, 0x40, 0x21};

} // namespace

int CardBringUp::loadLibrary(bool shim)
{
    if (APS_init(shim) != 0) {
        CriticalBox::show(Texts::tr("Error"),
                          Texts::tr("Failed to APS_init(); Install ADLINK Drivers first."));
        return 1;
    }
    return 0;
}

int CardBringUp::checkCards()
{
    const Aps &card = aps();
    qint32 boardBits = 0;
    if (const qint32 rc = card.APS_initial(&boardBits, 0); rc != 0)
        return callFailed("APS_initial(&boardID_InBits, 0)", rc, "APS_initial");

    const qint32 version = card.APS_version();
    const qint32 driverVersion = card.APS_device_driver_version(0);
    // A negative version is an error code. The box shows the condition as false (0) where true (1)
    // was expected, and the code itself in the context line.
    if (driverVersion < 0)
        return checkFailed(QStringLiteral("true"), QStringLiteral("1"),
                           QStringLiteral("0 <= device_driver_version"), 0,
                           QStringLiteral("APS_device_driver_version(0) = (%1) < 0").arg(driverVersion));
    qCInfo(lcX) << "APS boardID_InBits" << boardBits;
    qCInfo(lcX) << "APS_version" << version;
    qCInfo(lcX) << "APS_device_driver_version" << driverVersion;

    // Gathered first and logged after the loop, since its level depends on the board check; a call
    // that fails in between returns without logging it.
    QStringList listing;
    for (qint32 board = 0; board < 16; ++board) {
        // Bit n stands for board n: with 0x5 boards 0 and 2 are read and the others skipped.
        if (!(boardBits & (1 << board)))
            continue;
        qint32 cardName = 0;
        if (const qint32 rc = card.APS_get_card_name(board, &cardName); rc != 0)
            return callFailed("APS_get_card_name(i, &card_name)", rc, "APS_get_card_name");
        qint32 firstAxis = 0;
        qint32 axisCount = 0;
        if (const qint32 rc = card.APS_get_first_axisId(board, &firstAxis, &axisCount); rc != 0)
            return callFailed("APS_get_first_axisId(i, &startAxisID, &TotalAxisNo)", rc,
                              "APS_get_first_axisId");
        listing << QStringLiteral("board no %1 card_name %2 startAxisID %3 TotalAxisNo %4")
                       .arg(QString::number(board, 16))
                       .arg(cardName)
                       .arg(firstAxis)
                       .arg(axisCount);
        for (const qint32 item : deviceInfoItems) {
            qint32 info = 0;
            if (const qint32 rc = card.APS_get_device_info(board, item, &info); rc != 0)
                return callFailed("APS_get_device_info(i, inf, &info)", rc, "APS_get_device_info");
            // Board and item are printed in hexadecimal, the value in octal. The unsigned cast
            // prints a negative value as its bit pattern, without a minus sign.
            listing << QStringLiteral("board no %1 info %2 %3")
                           .arg(QString::number(board, 16), QString::number(item, 16),
                                QString::number(quint32(info), 8));
        }
    }
    // A wrong installation is reported with what was found, where it cannot be missed.
    if (boardBits != expectedBoards)
        for (const QString &line : listing)
            qCCritical(lcX).noquote() << line;
    for (const QString &line : listing)
        qCDebug(lcX).noquote() << line;
    if (boardBits != expectedBoards)
        return checkFailed(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("boardID_InBits"),
                           boardBits, QStringLiteral("Wrong Adlink cards installation."));

    // The mask check above has passed, so boards 0 and 1 are both present here.
    for (qint32 board = 0; board < 2; ++board) {
        qint32 cardName = 0;
        if (const qint32 rc = card.APS_get_card_name(board, &cardName); rc != 0)
            return callFailed("APS_get_card_name(i, &card_name)", rc, "APS_get_card_name");
        if (cardName != DEVICE_NAME_AMP_20408C) {
            CriticalBox::show(
                Texts::tr("Error"),
                Texts::tr("Failed to init APS Module; card (%01) card_name (%02) != DEVICE_NAME_AMP_20408C.")
                    .arg(board)
                    .arg(cardName));
            return 1;
        }
    }

    // Each axis must answer, but where it sits is only logged, not compared with anything.
    for (qint32 axis = 0; axis < headAxisCount; ++axis) {
        qint32 board = 0;
        qint32 axisNo = 0;
        qint32 port = 0;
        qint32 module = 0;
        if (const qint32 rc = card.APS_get_axis_info(axis, &board, &axisNo, &port, &module); rc != 0)
            return callFailed("APS_get_axis_info(axisID, &boardID, &axisNo, &portID, &moduleID)", rc,
                              "APS_get_axis_info");
        qCInfo(lcX).noquote() << "axisID " << axis << " boardID" << board << " axisNo" << axisNo << " portID"
                              << port << " moduleID" << module;
    }
    return 0;
}

Adlink *CardBringUp::startDriver()
{
    // Published before it is set up, and it stays in the registry when setup() or init() throws;
    // the nullptr returned is what tells the caller of the failure.
    auto *adlink = new QmlEdge<Adlink>;
    objectRegistry.adlink = adlink;
    // Only Ex is turned into a box; another exception passes through to the caller.
    try {
        adlink->setup();
        adlink->init();
    } catch (const Ex &ex) {
        CriticalBox::show(Texts::tr("Fatal Error!"),
                          Texts::tr("Wrong (%1) with Adlink initialization.").arg(ex.brief()));
        return nullptr;
    }
    return adlink;
}
