#include "app/CameraBringUp.h"

#include "app/CriticalBox.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "vision/CameraSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CameraBringUp", text);
}

int failed(const char *text)
{
    CriticalBox::show(tr("Error"), tr(text));
    return 2;
}

} // namespace

int CameraBringUp::checkSdk(const Config &config)
{
    const QString huaray = QStringLiteral("Huaray");
    if (config.cameraLowerUse() != huaray && config.cameraUpperUse() != huaray)
        return 0;
    if (CameraSdk::IMV_init() != 0)
        return failed("Failed to IMV_init(); Install Huaray Camera Drivers first.");
    CameraSdk::DeviceList list;
    QElapsedTimer clock;
    clock.start();
    const auto enumDevices = CameraSdk::entries().IMV_EnumDevices;
    const int rc = enumDevices ? enumDevices(&list, CameraSdk::interfaceGigE) : -1;
    qCInfo(lcX) << "IMV_EnumDevices" << clock.elapsed();
    if (rc != 0)
        return failed("Failed to IMV_EnumDevices(); Install Huaray Camera Drivers first.");
    if (list.deviceNum < 1)
        return failed("Failed to IMV_init(); Huaray Cameras are not properly installed or initialized.");
    qCInfo(lcX) << "cameras found" << list.deviceNum;
    return 0;
}
