// nimbara-pose-gen: draws the connect button's pose pictures, a small cloud
// keeper with its shield in four poses, with QPainter paths only.
//   nimbara-pose-gen <dir>
// writes <dir>/pose_{disconnected,connecting,connected,disconnecting}.png; the
// pictures are square, 1536 px (1254 px for the resting pose), transparent. Beside
// each, copies drawn at 768 px (pose_<name>-768.png) and at 384 px as bare pixels
// (pose_<name>-384.argb32: premultiplied ARGB32 rows in this machine's byte order,
// no header), which App reads in place without decoding.
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

// Draws a cloud figure with a shield in four poses and writes each pose at three sizes. drawPose
// works on a 1000-unit canvas scaled to the wanted side and paints from back to front: halo,
// motion arcs, ground shadow, body, free arm, shield, shield arm, face. That order matters, as
// later shapes cover earlier ones. cloudBody and shieldPath only build outlines, while drawArm
// paints directly and leaves its own pen and brush set. main stops with exit code 1 at the first
// file that cannot be written.
enum class Pose { disconnected, connecting, connected, disconnecting };

// The app's palette.
const QColor kRose(0xD6, 0x2C, 0x68);
const QColor kWine(0x9D, 0x1F, 0x55);
const QColor kBlush(0xFF, 0xC9, 0xDC);
const QColor kOrange(0xFF, 0xB1, 0x5C);
// Green and mint appear only in the connected pose, in its halo and shield.
const QColor kGreen(0x4F, 0xBE, 0x73);
const QColor kMint(0x92, 0xE0, 0xA6);
const QColor kInk(0x3A, 0x12, 0x2A);

// The lobes are united so that the pen later traces one outer contour, without lines where they
// overlap. The result spans x 230 to 820 and y 240 to 760; arms, face and shadow are placed by
// hand against those limits and must move with them.
QPainterPath cloudBody() {
    // Overlapping lobes, united: a rounded cloud sitting on a flat base.
    QPainterPath body;
    body.addEllipse(QPointF(500, 560), 250, 200);
    QPainterPath lobe;
    lobe.addEllipse(QPointF(380, 470), 150, 140);
    body = body.united(lobe);
    // addEllipse appends to a path, so each lobe starts from an empty one; otherwise the previous
    // ellipse would still be in it.
    lobe = QPainterPath();
    lobe.addEllipse(QPointF(560, 420), 190, 180);
    body = body.united(lobe);
    lobe = QPainterPath();
    lobe.addEllipse(QPointF(690, 520), 130, 120);
    body = body.united(lobe);
    return body;
}

// The shield is as wide as size and 1.25 times as tall, from 0.6 above the centre to 0.65 below
// it. With size 200 at (735, 700) it covers x 635 to 835 and y 580 to 830.
QPainterPath shieldPath(const QPointF& centre, double size) {
    QPainterPath s;
    const double w = size * 0.5;
    s.moveTo(centre.x(), centre.y() - size * 0.6);
    s.cubicTo(centre.x() + w * 0.6, centre.y() - size * 0.48, centre.x() + w, centre.y() - size * 0.5,
              centre.x() + w, centre.y() - size * 0.5);
    s.cubicTo(centre.x() + w, centre.y() + size * 0.1, centre.x() + w * 0.7, centre.y() + size * 0.45, centre.x(),
              centre.y() + size * 0.65);
    // The left half repeats the right half's control points mirrored and in reverse order. Change
    // both halves together or the shield becomes lopsided.
    s.cubicTo(centre.x() - w * 0.7, centre.y() + size * 0.45, centre.x() - w, centre.y() + size * 0.1,
              centre.x() - w, centre.y() - size * 0.5);
    s.cubicTo(centre.x() - w, centre.y() - size * 0.5, centre.x() - w * 0.6, centre.y() - size * 0.48, centre.x(),
              centre.y() - size * 0.6);
    s.closeSubpath();
    return s;
}

void drawArm(QPainter& p, const QPointF& from, const QPointF& to, const QColor& colour) {
    QPainterPath arm(from);
    // The control point lies halfway across and 30 units above the higher end, so the arm bows
    // upwards. From (300, 600) to (250, 700) it is (275, 570).
    arm.quadTo(QPointF((from.x() + to.x()) / 2, std::min(from.y(), to.y()) - 30), to);
    p.setBrush(Qt::NoBrush);
    // Outline first, then the arm itself, so it reads against the body.
    p.setPen(QPen(kInk, 74, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arm);
    // The 46-unit stroke over the 74-unit one leaves 14 units of ink on each side, the same width
    // as the body's outline.
    p.setPen(QPen(colour, 46, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arm);
    p.setPen(QPen(kInk, 14));
    p.setBrush(colour);
    // The hand comes last and hides the arm's round end: its outline reaches 36 + 7 = 43 units
    // from the centre, the arm's ink only 37.
    p.drawEllipse(to, 36, 36);
}

QImage drawPose(Pose pose, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale along with the coordinates: a 14-unit outline is about 21.5 px wide at 1536
    // and 5.4 px at 384.
    p.scale(side / 1000.0, side / 1000.0);

    // Both the resting and the disconnecting pose take wine here; the accent colours only the
    // halo.
    const QColor accent = pose == Pose::connected    ? kGreen
                          : pose == Pose::connecting ? kOrange
                                                     : kWine;
    // A soft halo behind the keeper, brightest when connected.
    QRadialGradient halo(QPointF(500, 520), 420);
    QColor glow = accent;
    glow.setAlpha(pose == Pose::connected ? 120 : 70);
    halo.setColorAt(0.0, glow);
    // The outer stop keeps the hue and drops only the alpha, so the halo fades out without
    // changing colour. It reaches zero at radius 420, just where the circle ends, so no rim shows.
    glow.setAlpha(0);
    halo.setColorAt(1.0, glow);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(500, 520), 420, 420);

    // Motion arcs while the state changes.
    if (pose == Pose::connecting || pose == Pose::disconnecting) {
        QColor arc = pose == Pose::connecting ? kOrange : kBlush;
        for (int i = 0; i < 3; ++i) {
            // The arcs fade outwards with alpha 200, 145 and 90 at radii 330, 385 and 440. The
            // widest, with half its pen, reaches 451 units from the centre and so still fits the
            // canvas.
            arc.setAlpha(200 - i * 55);
            p.setPen(QPen(arc, 22, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            const double r = 330 + i * 55;
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Connecting draws 30 to 100 degrees and disconnecting 200 to 270, each with a twin on
            // the opposite side.
            const int start = pose == Pose::connecting ? 30 * 16 : 200 * 16;
            p.drawArc(QRectF(500 - r, 500 - r, 2 * r, 2 * r), start, 70 * 16);
            p.drawArc(QRectF(500 - r, 500 - r, 2 * r, 2 * r), start + 180 * 16, 70 * 16);
        }
    }

    const double lift = pose == Pose::connected ? -40 : pose == Pose::disconnected ? 30 : 0;
    // Moves everything drawn from here on, while the halo and arcs above stay put. y grows
    // downwards, so -40 raises the connected figure and 30 lowers the resting one.
    p.translate(0, lift);

    // Shadow on the ground.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // Subtracting the lift cancels the translation, so the shadow stays at y 800 on the canvas.
    // Its half width changes with the pose: 280 when connected, 210 when resting.
    p.drawEllipse(QPointF(500, 800 - lift), 240 - lift, 34);

    // The body: white cloud with a blush underside.
    const QPainterPath body = cloudBody();
    QLinearGradient fill(QPointF(380, 260), QPointF(620, 760));
    fill.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    fill.setColorAt(0.7, QColor(0xFF, 0xF1, 0xF6));
    fill.setColorAt(1.0, kBlush);
    p.setPen(QPen(kInk, 14));
    p.setBrush(fill);
    p.drawPath(body);

    // Arms and shield.
    const QColor armColour = QColor(0xFF, 0xE3, 0xEE);
    QPointF shieldAt;
    double shieldSize = 230;
    // Each case draws the free arm and places the shield. A new pose needs a case of its own, or
    // shieldAt stays at (0, 0); the size falls back to 230.
    switch (pose) {
    case Pose::disconnected:
        drawArm(p, QPointF(300, 600), QPointF(250, 700), armColour);
        shieldAt = QPointF(735, 700);
        shieldSize = 200;
        break;
    case Pose::connecting:
        drawArm(p, QPointF(300, 560), QPointF(190, 430), armColour);
        shieldAt = QPointF(770, 470);
        break;
    case Pose::connected:
        drawArm(p, QPointF(300, 560), QPointF(200, 380), armColour);
        shieldAt = QPointF(760, 300);
        shieldSize = 260;
        break;
    case Pose::disconnecting:
        drawArm(p, QPointF(300, 580), QPointF(205, 520), armColour);
        shieldAt = QPointF(760, 600);
        break;
    }
    const QPainterPath shield = shieldPath(shieldAt, shieldSize);
    // The gradient runs across a square around the shield's centre, so it follows the shield's
    // place and size in each pose.
    QLinearGradient metal(shieldAt + QPointF(-shieldSize / 2, -shieldSize / 2),
                          shieldAt + QPointF(shieldSize / 2, shieldSize / 2));
    if (pose == Pose::connected) {
        metal.setColorAt(0.0, kMint);
        metal.setColorAt(1.0, kGreen);
    } else if (pose == Pose::connecting) {
        metal.setColorAt(0.0, kOrange);
        metal.setColorAt(1.0, kRose);
    } else {
        metal.setColorAt(0.0, kBlush);
        metal.setColorAt(1.0, pose == Pose::disconnected ? kWine : kRose);
    }
    p.setPen(QPen(kInk, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(metal);
    p.drawPath(shield);
    // The shield's mark: a check when connected, a keyhole otherwise.
    p.setBrush(Qt::NoBrush);
    if (pose == Pose::connected) {
        p.setPen(QPen(Qt::white, 30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // These offsets are fixed units fitted to the connected shield's size of 260, the only one
        // that carries the check; they do not follow shieldSize.
        QPainterPath check(shieldAt + QPointF(-60, 0));
        check.lineTo(shieldAt + QPointF(-15, 50));
        check.lineTo(shieldAt + QPointF(70, -50));
        p.drawPath(check);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        // The hole and slot grow with the shield. At size 200 the circle has radius 20 and the
        // slot is 18 wide and 60 tall, starting level with the circle's centre so that the two
        // join.
        p.drawEllipse(shieldAt + QPointF(0, -20), shieldSize * 0.1, shieldSize * 0.1);
        p.drawRoundedRect(QRectF(shieldAt.x() - shieldSize * 0.045, shieldAt.y() - 20, shieldSize * 0.09,
                                 shieldSize * 0.3),
                          8, 8);
    }
    // The shield arm, over the shield's edge.
    drawArm(p, QPointF(690, 590), shieldAt + QPointF(-shieldSize * 0.42, shieldSize * 0.1), armColour);

    // Face.
    p.setPen(QPen(kInk, 18, Qt::SolidLine, Qt::RoundCap));
    // drawArm has left the arm colour as the brush, and drawPath would fill the open "z" strokes
    // with it.
    p.setBrush(Qt::NoBrush);
    const QPointF leftEye(430, 500), rightEye(570, 500);
    if (pose == Pose::disconnected) {
        // Asleep: closed, drooping eyes and a small "z".
        p.drawArc(QRectF(leftEye.x() - 40, leftEye.y() - 30, 80, 60), 200 * 16, 140 * 16);
        // An arc from 200 to 340 degrees is the lower part of the ellipse, centred on its bottom,
        // so the lid hangs down. The smile and the sleeping mouth use the same angles.
        p.drawArc(QRectF(rightEye.x() - 40, rightEye.y() - 30, 80, 60), 200 * 16, 140 * 16);
        p.setPen(QPen(kWine, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath z(QPointF(640, 250));
        z.lineTo(QPointF(700, 250));
        z.lineTo(QPointF(640, 310));
        z.lineTo(QPointF(700, 310));
        p.drawPath(z);
        QPainterPath z2(QPointF(720, 170));
        z2.lineTo(QPointF(760, 170));
        z2.lineTo(QPointF(720, 210));
        z2.lineTo(QPointF(760, 210));
        p.drawPath(z2);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // The eyes are slightly larger while connecting, 30 units against 26 in half height; their
        // width follows at 0.85 of that.
        const double eye = pose == Pose::connecting ? 30 : 26;
        p.drawEllipse(leftEye, eye * 0.85, eye);
        p.drawEllipse(rightEye, eye * 0.85, eye);
        p.setBrush(Qt::white);
        p.drawEllipse(leftEye + QPointF(8, -10), 9, 9);
        p.drawEllipse(rightEye + QPointF(8, -10), 9, 9);
        p.setPen(QPen(kInk, 16, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
    }
    // Mouth: a smile when connected, an "o" while connecting, flat when leaving.
    p.setPen(QPen(kInk, 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (pose) {
    case Pose::connected:
        p.drawArc(QRectF(450, 520, 100, 80), 200 * 16, 140 * 16);
        break;
    case Pose::connecting:
        p.drawEllipse(QPointF(500, 580), 20, 24);
        break;
    case Pose::disconnecting:
        p.drawLine(QPointF(470, 575), QPointF(530, 575));
        break;
    case Pose::disconnected:
        p.drawArc(QRectF(475, 555, 50, 30), 200 * 16, 140 * 16);
        break;
    }
    // Cheeks.
    p.setPen(Qt::NoPen);
    // Translucent, so the body's shading shows through. The cheeks mirror each other about x 500,
    // as the eyes do.
    QColor cheek = kRose;
    cheek.setAlpha(90);
    p.setBrush(cheek);
    p.drawEllipse(QPointF(380, 560), 34, 20);
    p.drawEllipse(QPointF(620, 560), 34, 20);
    // Ends painting before the image is returned, so no painter is still active on it when the
    // caller receives it.
    p.end();
    return image;
}

// The image's rows as they lie in memory (ARGB32 rows are never padded).
bool savePixels(const QImage& image, const QString& path) {
    QFile file(path);
    // Reports failure only through the result; main prints the message, with the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const auto bytes = static_cast<qint64>(image.sizeInBytes());
    // A short write counts as a failure too. A 384 px picture is 384 * 384 * 4 = 589,824 bytes.
    return file.write(reinterpret_cast<const char*>(image.constBits()), bytes) == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // A core application is enough: paths are painted into a QImage, with no window and no text.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbara-pose-gen <dir>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // Ties each pose to the name used in its file names and to the side of its largest picture.
    const struct {
        Pose pose;
        const char* name;
        int side;
    } poses[] = {{Pose::disconnected, "disconnected", 1254},
                 {Pose::connecting, "connecting", 1536},
                 {Pose::connected, "connected", 1536},
                 {Pose::disconnecting, "disconnecting", 1536}};
    for (const auto& entry : poses) {
        const QString path = dir + QStringLiteral("/pose_%1.png").arg(QLatin1String(entry.name));
        // Without a format argument, save picks PNG from the file's suffix.
        if (!drawPose(entry.pose, entry.side).save(path)) {
            std::fprintf(stderr, "nimbara-pose-gen: cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Drawn again at each size rather than scaled down: edges stay crisp.
        const QString medium = dir + QStringLiteral("/pose_%1-768.png").arg(QLatin1String(entry.name));
        if (!drawPose(entry.pose, 768).save(medium)) {
            std::fprintf(stderr, "nimbara-pose-gen: cannot write %s\n", qPrintable(medium));
            return 1;
        }
        const QString small = dir + QStringLiteral("/pose_%1-384.argb32").arg(QLatin1String(entry.name));
        // drawPose already returns premultiplied ARGB32, so the pixels are written without any
        // conversion.
        if (!savePixels(drawPose(entry.pose, 384), small)) {
            std::fprintf(stderr, "nimbara-pose-gen: cannot write %s\n", qPrintable(small));
            return 1;
        }
    }
    return 0;
}
