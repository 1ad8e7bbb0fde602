// nimbara-logo-gen: draws the service's logo, a cloud-topped shield on a rose to
// violet tile, with QPainter paths only (no fonts, no files read).
//   nimbara-logo-gen --logo <png> [--icons <dir>]
// --logo writes the 1024 px master and, beside it, "logo-112.argb32" for the landing
// view's 56-point logo (at twice the density; premultiplied ARGB32 rows in this
// machine's byte order, so the first frame decodes nothing); --icons writes
// <dir>/<n>x<n>/apps/nimbara.png for the desktop icon theme sizes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

#include <cstdio>
#include <tuple>

namespace {

QImage drawLogo(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1000-unit square from here on: boolean path operations flatten curves with
    // a fixed tolerance, so the geometry must be large.
    p.scale(side / 1000.0, side / 1000.0);
    const auto u = [](double v) { return v * 1000.0; };
    const auto pt = [](double x, double y) { return QPointF(x * 1000.0, y * 1000.0); };

    // The tile: a rounded square washed from rose to violet.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(u(0.02), u(0.02), u(0.96), u(0.96)), u(0.22), u(0.22));
    QLinearGradient wash(pt(0.1, 0.05), pt(0.9, 0.95));
    wash.setColorAt(0.0, QColor(0xF0, 0x5A, 0x8C));
    wash.setColorAt(0.55, QColor(0xD6, 0x2C, 0x68));
    wash.setColorAt(1.0, QColor(0x7B, 0x2C, 0xA6));
    p.fillPath(tile, wash);
    // A soft light from the top left.
    QRadialGradient light(pt(0.28, 0.22), u(0.7));
    light.setColorAt(0.0, QColor(255, 255, 255, 70));
    light.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(tile, light);

    // The shield: three cloud bumps over a body that narrows to a point.
    // Each bump its own path: overlapping parts of one path would cancel out.
    QPainterPath shield;
    for (const auto& [cx, cy, r] : {std::tuple{0.355, 0.425, 0.125}, {0.5, 0.345, 0.16}, {0.645, 0.425, 0.125}}) {
        QPainterPath bump;
        bump.addEllipse(pt(cx, cy), u(r), u(r));
        shield = shield.united(bump);
    }
    QPainterPath body;
    body.moveTo(pt(0.24, 0.43));
    body.lineTo(pt(0.76, 0.43));
    body.lineTo(pt(0.76, 0.55));
    body.cubicTo(pt(0.76, 0.68), pt(0.64, 0.77), pt(0.5, 0.835));
    body.cubicTo(pt(0.36, 0.77), pt(0.24, 0.68), pt(0.24, 0.55));
    body.closeSubpath();
    shield = shield.united(body);

    // Its shadow, then the shield itself.
    p.save();
    p.translate(0, u(0.018));
    p.fillPath(shield, QColor(60, 10, 50, 60));
    p.restore();
    QLinearGradient white(pt(0.5, 0.18), pt(0.5, 0.84));
    white.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    white.setColorAt(1, QColor(0xFB, 0xE7, 0xF0));
    p.fillPath(shield, white);

    // A keyhole in the middle: a ring and a slot, in the tile's rose.
    QPainterPath keyhole;
    keyhole.addEllipse(pt(0.5, 0.54), u(0.062), u(0.062));
    QPainterPath slot;
    slot.moveTo(pt(0.472, 0.565));
    slot.lineTo(pt(0.528, 0.565));
    slot.lineTo(pt(0.545, 0.69));
    slot.quadTo(pt(0.5, 0.705), pt(0.455, 0.69));
    slot.closeSubpath();
    keyhole = keyhole.united(slot);
    QLinearGradient rose(pt(0.5, 0.47), pt(0.5, 0.7));
    rose.setColorAt(0, QColor(0xD6, 0x2C, 0x68));
    rose.setColorAt(1, QColor(0x9A, 0x2C, 0x96));
    p.fillPath(keyhole, rose);
    p.end();
    return image;
}

// The image's rows as they lie in memory (ARGB32 rows are never padded).
bool savePixels(const QImage& image, const QString& path) {
    QFile file(path);
    const auto bytes = static_cast<qint64>(image.sizeInBytes());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(reinterpret_cast<const char*>(image.constBits()), bytes) == bytes)
        return true;
    std::fprintf(stderr, "nimbara-logo-gen: cannot write %s\n", qPrintable(path));
    return false;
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
    if (!logo.isEmpty()) {
        if (!save(master, logo)) return 1;
        const QFileInfo info(logo);
        const QImage small = drawLogo(112).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!savePixels(small, info.absolutePath() + QStringLiteral("/logo-112.argb32"))) return 1;
    }
    if (!icons.isEmpty()) {
        for (int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
            // Drawn again at each size rather than scaled down: edges stay crisp.
            const QString path = QStringLiteral("%1/%2x%2/apps/nimbara.png").arg(icons).arg(side);
            if (!save(drawLogo(side), path)) return 1;
        }
    }
    return 0;
}
