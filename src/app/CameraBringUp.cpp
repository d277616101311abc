/*
 * Decides whether the program may go on to make its cameras. Without a "Huaray" position it
 * returns at once and the SDK is not touched. Otherwise it loads the SDK, enumerates the devices
 * and logs them, and the first step that fails shows a translated box and gives 2.
 */
#include "app/CameraBringUp.h"

#include "app/CriticalBox.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "vision/CameraSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Gives the free functions here a tr() in the context "CameraBringUp", the same one the
// QT_TRANSLATE_NOOP marks name; with another context the texts would stay untranslated.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(CameraBringUp)
};

// Takes the marked source text and translates it only now, when it is shown.
int failed(const char *text)
{
    CriticalBox::show(Texts::tr("Error"), Texts::tr(text));
    return 2;
}

// One line per camera found. The device record's layout is our assumption, so each text
// is read within its own field and a list without records only gives its count.
void logCameras(const CameraSdk::DeviceList &list)
{
    static const char *const typeWords[] = {" GigE", " U3V ", " CL  ", " PCIe"};
    // More records than any network could hold means a list not to be walked.
    constexpr quint32 maxListed = 1024;
    if (!list.pDevInfo || list.nDevNum > maxListed) {
        qCWarning(lcX) << "cameras found" << list.nDevNum << "records not listed";
        return;
    }
    for (quint32 i = 0; i < list.nDevNum; ++i) {
        const CameraSdk::DeviceInfo &info = list.pDevInfo[i];
        // The type indexes typeWords, so one outside 0 to 3 is printed as its number: 7 becomes "
        // 7".
        const QString type = info.cameraType >= 0 && info.cameraType < 4
                                 ? QString::fromLatin1(typeWords[info.cameraType])
                                 : QStringLiteral(" %1").arg(info.cameraType);
        qCInfo(lcX).noquote() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                     .arg(i + 1)
                                     .arg(type, CameraSdk::fieldText(info.cameraKey),
                                          CameraSdk::fieldText(info.cameraName),
                                          CameraSdk::fieldText(info.serialNumber),
                                          CameraSdk::fieldText(info.vendorName),
                                          CameraSdk::fieldText(info.modelName));
    }
}

} // namespace

int CameraBringUp::checkSdk(const Config &config)
{
    const QString huaray = QStringLiteral("Huaray");
    if (config.cameraLowerUse() != huaray && config.cameraUpperUse() != huaray)
        return 0;
    if (CameraSdk::IMV_init() != 0)
        return failed(
            QT_TRANSLATE_NOOP("CameraBringUp", "Failed to IMV_init(); Install Huaray Camera Drivers first."));
    CameraSdk::DeviceList list;
    QElapsedTimer clock;
    clock.start();
    const int rc = CameraSdk::entries().IMV_EnumDevices(&list, CameraSdk::interfaceGigE);
    qCInfo(lcX) << "IMV_EnumDevices" << clock.elapsed();
    if (rc != 0)
        return failed(QT_TRANSLATE_NOOP("CameraBringUp",
                                        "Failed to IMV_EnumDevices(); Install Huaray Camera Drivers first."));
    // An enumeration that succeeds may still find nothing, which is a failure of its own.
    if (list.nDevNum < 1)
        return failed(QT_TRANSLATE_NOOP(
            "CameraBringUp",
            "Failed to IMV_init(); Huaray Cameras are not properly installed or initialized."));
    logCameras(list);
    return 0;
}
