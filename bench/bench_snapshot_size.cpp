// How large the machine snapshot grows with the vision templates, to size the body
// that POST /property accepts. Prints the "imageVision" section's size, compact and
// indented, for templates taught at the default window, for whole frames of a picture
// and for whole frames of noise (what compresses worst), and the margin left under the
// route's cap.
#include "CardWorld.h"
#include "SyntheticImages.h"
#include "core/Snrr.h"
#include "remote/DaemonRoutes.h"
#include "vision/Snr.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

namespace {

qint64 capOfSetProperty()
{
    for (const Route &route : daemonRoutes)
        if (route.no == 14)
            return route.maxBody;
    return 0;
}

void measure(XImage &hub, const char *what, const QImage &templ, qint64 cap)
{
    for (int i = 0; i < Snrr::SNR_LAST; ++i)
        hub.snr(i)->setTempl(templ);
    QJsonObject section;
    hub.ioSnapshotStore(section);
    const QJsonObject snapshot{{QStringLiteral("imageVision"), section}};
    const qint64 compact = QJsonDocument(snapshot).toJson(QJsonDocument::Compact).size();
    const qint64 indented = QJsonDocument(snapshot).toJson(QJsonDocument::Indented).size();
    QTextStream(stdout) << QStringLiteral(
                               "%1 (%2 x %3, %4 scenes): compact %5 KiB, indented %6 KiB, cap %7 times "
                               "the indented size\n")
                               .arg(QLatin1String(what))
                               .arg(templ.width())
                               .arg(templ.height())
                               .arg(Snrr::SNR_LAST)
                               .arg(compact / 1024)
                               .arg(indented / 1024)
                               .arg(double(cap) / double(indented), 0, 'f', 1);
}

} // namespace

using namespace synthetic;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CardWorld card(0.01);
    XImage hub;
    const qint64 cap = capOfSetProperty();
    QTextStream(stdout) << "POST /property cap: " << cap / (1024 * 1024) << " MiB\n";
    // 10 mm at 44 pixels per mm: the window every scene teaches after a reset.
    measure(hub, "taught window of a picture", toQImage(texture(440, 440, 7)), cap);
    measure(hub, "whole frame of a picture", toQImage(texture(1024, 1024, 7)), cap);
    measure(hub, "whole frame of noise", toQImage(texture(1024, 1024, 7, 0.0)), cap);
    QImage colour = toQImage(texture(1024, 1024, 7, 0.0)).convertToFormat(QImage::Format_RGB888);
    measure(hub, "whole colour frame of noise", colour, cap);
    return 0;
}
