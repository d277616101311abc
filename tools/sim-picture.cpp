// Paints the pictures the simulated cameras cut their frames from: a tray of pockets
// with a chip in most of them for the upper camera, chips seen from below (body and
// pins) for the lower one. At 44 pixels per millimetre, column 0 at head X = 855 mm and
// row 0 at head Y = -100 mm, covering the head positions X 740 to 855 and Y -100 to 15.
//   sim-picture <upper.jpeg> <lower.jpeg>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

constexpr double ppmm = 44.0;
constexpr int side = int(115 * ppmm);
// Pocket pitch and chip size in millimetres.
constexpr double pitch = 12.0;
constexpr double pocket = 9.0;
constexpr double chip = 7.0;

QImage paint(bool fromBelow)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(fromBelow ? 30 : 70);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(26);
    const double step = pitch * ppmm;
    for (double y = step / 2; y < side; y += step) {
        for (double x = step / 2; x < side; x += step) {
            const QPointF centre(x, y);
            if (!fromBelow) {
                QRectF hole(0, 0, pocket * ppmm, pocket * ppmm);
                hole.moveCenter(centre);
                painter.fillRect(hole, QColor(25, 25, 25));
                // One pocket in eight is empty.
                if (random.bounded(8) == 0)
                    continue;
            }
            QRectF body(0, 0, chip * ppmm, chip * ppmm);
            body.moveCenter(centre + QPointF(random.bounded(-20, 21), random.bounded(-20, 21)));
            painter.fillRect(body, QColor(45, 45, 45));
            const double pin = 0.4 * ppmm;
            for (int i = 0; i < 6; ++i) {
                const double along = body.left() + (i + 0.75) * body.width() / 6.5;
                const QColor metal(fromBelow ? 235 : 200, fromBelow ? 235 : 200, fromBelow ? 235 : 200);
                painter.fillRect(QRectF(along, body.top() - pin, pin, pin * 2), metal);
                painter.fillRect(QRectF(along, body.bottom() - pin, pin, pin * 2), metal);
            }
            if (fromBelow) {
                painter.setBrush(QColor(160, 160, 160));
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(body.center(), body.width() / 6, body.width() / 6);
            } else {
                // Pin 1 mark.
                painter.setBrush(QColor(220, 220, 220));
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(body.topLeft() + QPointF(body.width() / 6, body.height() / 6), 0.5 * ppmm,
                                    0.5 * ppmm);
            }
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        qCritical("usage: sim-picture <upper.jpeg> <lower.jpeg>");
        return 1;
    }
    if (!paint(false).save(QString::fromLocal8Bit(argv[1]), "JPEG", 80) ||
        !paint(true).save(QString::fromLocal8Bit(argv[2]), "JPEG", 80)) {
        qCritical("cannot write the pictures");
        return 1;
    }
    return 0;
}
