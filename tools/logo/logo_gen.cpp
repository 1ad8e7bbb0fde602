// nimbara-logo-gen: draws the service's logo, a cloud-topped shield on a rose to
// violet tile, with QPainter paths only (no fonts, no files read).
//   nimbara-logo-gen --logo <png> [--icons <dir>]
// --logo writes the 1024 px master; --icons writes <dir>/<n>x<n>/apps/nimbara.png for
// the desktop icon theme sizes.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

#include <cstdio>

namespace {

QImage drawLogo(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side, side);  // unit square from here on

    // The tile: a rounded square washed from rose to violet.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.02, 0.02, 0.96, 0.96), 0.22, 0.22);
    QLinearGradient wash(QPointF(0.1, 0.05), QPointF(0.9, 0.95));
    wash.setColorAt(0.0, QColor(0xF0, 0x5A, 0x8C));
    wash.setColorAt(0.55, QColor(0xD6, 0x2C, 0x68));
    wash.setColorAt(1.0, QColor(0x7B, 0x2C, 0xA6));
    p.fillPath(tile, wash);
    // A soft light from the top left.
    QRadialGradient light(QPointF(0.28, 0.22), 0.7);
    light.setColorAt(0.0, QColor(255, 255, 255, 70));
    light.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(tile, light);

    // The shield: three cloud bumps over a body that narrows to a point.
    QPainterPath cloud;
    cloud.addEllipse(QPointF(0.355, 0.425), 0.125, 0.125);
    cloud.addEllipse(QPointF(0.5, 0.345), 0.16, 0.16);
    cloud.addEllipse(QPointF(0.645, 0.425), 0.125, 0.125);
    QPainterPath body;
    body.moveTo(0.24, 0.43);
    body.lineTo(0.76, 0.43);
    body.lineTo(0.76, 0.55);
    body.cubicTo(0.76, 0.68, 0.64, 0.77, 0.5, 0.835);
    body.cubicTo(0.36, 0.77, 0.24, 0.68, 0.24, 0.55);
    body.closeSubpath();
    QPainterPath shield = cloud.united(body).simplified();

    // Its shadow, then the shield itself.
    p.save();
    p.translate(0, 0.018);
    p.fillPath(shield, QColor(60, 10, 50, 60));
    p.restore();
    QLinearGradient white(QPointF(0.5, 0.18), QPointF(0.5, 0.84));
    white.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    white.setColorAt(1, QColor(0xFB, 0xE7, 0xF0));
    p.fillPath(shield, white);

    // A keyhole in the middle: a ring and a slot, in the tile's rose.
    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(0.5, 0.54), 0.062, 0.062);
    QPainterPath slot;
    slot.moveTo(0.472, 0.565);
    slot.lineTo(0.528, 0.565);
    slot.lineTo(0.545, 0.69);
    slot.quadTo(0.5, 0.705, 0.455, 0.69);
    slot.closeSubpath();
    keyhole = keyhole.united(slot);
    QLinearGradient rose(QPointF(0.5, 0.47), QPointF(0.5, 0.7));
    rose.setColorAt(0, QColor(0xD6, 0x2C, 0x68));
    rose.setColorAt(1, QColor(0x9A, 0x2C, 0x96));
    p.fillPath(keyhole, rose);
    p.end();
    return image;
}

bool save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "nimbara-logo-gen: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString logo;
    QString icons;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--logo")) logo = args[i + 1];
        else if (args[i] == QLatin1String("--icons")) icons = args[i + 1];
    }
    if (logo.isEmpty() && icons.isEmpty()) {
        std::fprintf(stderr, "usage: nimbara-logo-gen --logo <png> [--icons <dir>]\n");
        return 2;
    }
    const QImage master = drawLogo(1024);
    if (!logo.isEmpty() && !save(master, logo)) return 1;
    if (!icons.isEmpty()) {
        for (int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
            // Drawn again at each size rather than scaled down: edges stay crisp.
            const QString path = QStringLiteral("%1/%2x%2/apps/nimbara.png").arg(icons).arg(side);
            if (!save(drawLogo(side), path)) return 1;
        }
    }
    return 0;
}
