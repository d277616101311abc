#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorin-zn42"));
    ActiveObject activeObject;
    objectRegistry.activeObject = &activeObject;
    XRay xray;
    objectRegistry.xray = &xray;
    return app.exec();
}
