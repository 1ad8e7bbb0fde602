/*
 * Renders the decorative painters into transparent images and checks chosen pixels, the arc
 * geometry and the repaint decisions, then checks how a PaintedView turns those decisions into
 * paint events. Pixel tests go through one helper that gives the painter a bare QPainter and a
 * size, so no widget is involved. The halo painters hold a pointer to a ViewAnimation that the
 * test owns, so the animation is declared first and outlives them. The view tests count paint
 * events, which arrive only once the event loop has been run.
 */
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/painters/arc_halo_painter.h"
#include "app/shell/ui/painters/connection_scene_painter.h"
#include "app/shell/ui/painters/painted_view.h"
#include "app/shell/ui/painters/ring_backdrop_painter.h"
#include "app/shell/ui/motion/view_animation.h"
#include "platform/seams/time_source.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

#include <memory>

using namespace nimbara;

namespace {

const QSize kDesignSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// The image starts fully transparent, so a pixel with alpha above 0 is one the painter has
// touched. Tests use this both to find ink and to prove that a spot was left empty.
QImage render(const CustomPainter& painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    painter.paint(p, QSizeF(size));
    return image;
}

// Compares red, green and blue channel by channel and ignores alpha, so a test that needs an
// opaque pixel must check alpha itself. The default tolerance leaves room for gradient rounding.
bool near(QRgb a, QColor b, int tolerance = 3) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

}  // namespace

TEST(ConnectionScenePainter, FillsTheWholeCanvasAtEveryDesignSize) {
    for (QSize size : kDesignSizes) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark);
            const QImage img = render(ConnectionScenePainter(dark), size);
            const QColor expected = dark ? QColor(0x4A, 0x29, 0x39) : QColor(0xF7, 0xDB, 0xE6);
            // Two opposite corners and a point near the top edge must match with tolerance 0, as
            // the background here is one flat colour with no gradient to round.
            for (QPoint p : {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1), QPoint(size.width() / 2, 7)})
                EXPECT_TRUE(near(img.pixel(p), expected, 0)) << p.x() << "," << p.y();
        }
    }
}

TEST(RingBackdropPainter, WashRunsCornerToCornerAndRingsSitLeftOfCentre) {
    const QColor accent = RingBackdropPainter::defaultAccent;
    for (QSize size : kDesignSizes) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(size.width());
            SCOPED_TRACE(dark);
            const QImage img = render(RingBackdropPainter(accent, dark), size);
            const QColor start = dark ? QColor(0x07, 0x1B, 0x25) : QColor(0xFF, 0xFE, 0xFB);
            // The far corner depends on the accent: the wash ends in a base colour with 16 % of
            // the accent mixed in when dark, 12 % when light. The near corner does not.
            const QColor end = dark ? AppTheme::blend(QColor(0x09, 0x16, 0x1C), accent, 0.16)
                                    : AppTheme::blend(Qt::white, accent, 0.12);
            EXPECT_TRUE(near(img.pixel(0, 0), start));
            EXPECT_TRUE(near(img.pixel(size.width() - 1, size.height() - 1), end));
            EXPECT_EQ(qAlpha(img.pixel(size.width() / 2, size.height() / 2)), 255);

            // The 90 px ring crosses the horizontal line through its centre; just
            // inside it there is only the wash.
            const double cx = size.width() * 0.25;
            // At 390 x 844 the centre is x = 97.5, y = 354, so the reference pixel is x = 178 and
            // the scan below covers x = 186 to 189.
            const int cy = qRound(size.height() * 0.42);
            const QRgb inside = img.pixel(qRound(cx + 80), cy);
            int strongest = 0;
            // The ring's edge can fall between pixels, which spreads its ink over neighbours.
            // Taking the strongest of the few pixels around radius 90 keeps the check independent
            // of where the ring lands at each size.
            for (int x = qFloor(cx + 89); x <= qCeil(cx + 91); ++x) {
                const QRgb onRing = img.pixel(x, cy);
                strongest = std::max(strongest, std::abs(qRed(onRing) - qRed(inside)) +
                                                   std::abs(qGreen(onRing) - qGreen(inside)) +
                                                   std::abs(qBlue(onRing) - qBlue(inside)));
            }
            // The sum runs over three channels, so a faint ring passes, but a difference of 2 in
            // each channel, the size of a rounding error, does not.
            EXPECT_GT(strongest, 6);
        }
    }
}

TEST(Painters, RepaintOnlyWhenWhatTheyDrawChanges) {
    ViewAnimation phase(1000);
    struct Case {
        const char* what;
        std::unique_ptr<CustomPainter> next;
        std::unique_ptr<CustomPainter> previous;
        bool repaint;
    };
    // Each row asks the next painter whether it must repaint given the previous one. The two halo
    // painters share the same phase and still answer true, because the animation's value can move
    // while the painter's own fields stay equal.
    Case cases[] = {
        {"scene same", std::make_unique<ConnectionScenePainter>(true), std::make_unique<ConnectionScenePainter>(true),
         false},
        {"scene dark flips", std::make_unique<ConnectionScenePainter>(false),
         std::make_unique<ConnectionScenePainter>(true), true},
        {"rings same", std::make_unique<RingBackdropPainter>(QColor(0xE32A77), false),
         std::make_unique<RingBackdropPainter>(QColor(0xE32A77), false), false},
        {"rings accent", std::make_unique<RingBackdropPainter>(QColor(0x112233), false),
         std::make_unique<RingBackdropPainter>(QColor(0xE32A77), false), true},
        {"rings dark", std::make_unique<RingBackdropPainter>(QColor(0xE32A77), true),
         std::make_unique<RingBackdropPainter>(QColor(0xE32A77), false), true},
        {"halo always", std::make_unique<ArcHaloPainter>(&phase), std::make_unique<ArcHaloPainter>(&phase), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.next->shouldRepaint(*c.previous), c.repaint) << c.what;
}

TEST(ArcHaloPainter, ArcsAtPhaseZero) {
    // At phase 0 arc i starts at i * 0.39 radians, and its opacity is 0.7 + 0.3 * i / 16. Arc 6
    // therefore starts at 2.34 with opacity 0.8125, and has the same colour as arc 0.
    const auto arcs = ArcHaloPainter::arcs(0);
    ASSERT_EQ(arcs.size(), 16u);
    EXPECT_EQ(arcs[0].color.rgb(), QColor(0x6F, 0x17, 0x40).rgb());
    EXPECT_NEAR(arcs[0].color.alphaF(), 0.7, 0.005);
    EXPECT_DOUBLE_EQ(arcs[0].startAngle, 0.0);
    EXPECT_DOUBLE_EQ(arcs[0].sweepAngle, 0.15);
    EXPECT_EQ(arcs[6].color.rgb(), QColor(0x6F, 0x17, 0x40).rgb());
    EXPECT_NEAR(arcs[6].color.alphaF(), 0.7 + 0.3 * 0.375, 0.005);
    EXPECT_NEAR(arcs[6].startAngle, 6 * 0.39, 1e-12);
    // The colour cycle wraps every six arcs; the opacity cycle over sixteen.
    EXPECT_EQ(arcs[13].color.rgb(), QColor(0x9D, 0x1F, 0x55).rgb());
    // Half the phase turns the ring by half a circle and moves the opacity cycle on by half. The
    // start angle is compared with 3.14159 to within 1e-9, so putting a more exact pi in the
    // painter would fail here.
    const auto later = ArcHaloPainter::arcs(0.5);
    EXPECT_NEAR(later[0].color.alphaF(), 0.7 + 0.3 * 0.5, 0.005);
    EXPECT_NEAR(later[0].startAngle, 3.14159, 1e-9);
}

TEST(ArcHaloPainter, DrawsItsRingInsideTheBoxAtEveryDesignSize) {
    ViewAnimation phase(1000);
    phase.setValue(0.25);
    const ArcHaloPainter halo(&phase);
    for (QSize size : {QSize(56, 56), QSize(390, 844), QSize(834, 1194), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        const QImage img = render(halo, size);
        int inked = 0;
        for (int y = 0; y < img.height(); y += 1)
            for (int x = 0; x < img.width(); x += 1)
                if (qAlpha(img.pixel(x, y)) > 0) ++inked;
        EXPECT_GT(inked, 0);
        // Nothing at the centre: arcs are not joined to it.
        EXPECT_EQ(qAlpha(img.pixel(size.width() / 2, size.height() / 2)), 0);
    }
    // Arc 0 at t = 0.25 starts at a quarter turn (clockwise, i.e. straight down).
    phase.setValue(0.25);
    // The ring is probed 96 px below the centre of a 200 px box, so its radius there is close to
    // the half-width of 100.
    const QImage img = render(halo, QSize(200, 200));
    EXPECT_GT(qAlpha(img.pixel(100, 100 + 96)), 0);
}

namespace {
// Counts the paint events sent to the object it is installed on. It returns false so that the
// event still reaches the view and painting goes on as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

TEST(PaintedView, ARunningPhaseRepaintsTheView) {
    ScopedManualClock clock;
    ViewAnimation phase(1000);
    PaintedView view(std::make_unique<ArcHaloPainter>(&phase));
    view.resize(56, 56);
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.show();
    // The first paints after show() are handled here, so that the count taken next is a settled
    // baseline and a later increase comes from the animation.
    QCoreApplication::processEvents();
    const int before = counter.paints;
    phase.repeat(0, 1);
    // 100 ms of a 1000 ms cycle puts the phase near 0.1, comfortably above the 0.05 checked below.
    clock.clock.advance(100);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, before);
    EXPECT_GT(phase.value(), 0.05);

    // A painter that says nothing changed leaves the view alone.
    PaintedView scene(std::make_unique<ConnectionScenePainter>(true));
    scene.resize(40, 40);
    PaintCounter sceneCounter;
    scene.installEventFilter(&sceneCounter);
    scene.show();
    QCoreApplication::processEvents();
    const int settled = sceneCounter.paints;
    // This is a new object with equal settings, so the view has to ask the painter and cannot
    // decide by comparing pointers.
    scene.setPainter(std::make_unique<ConnectionScenePainter>(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(sceneCounter.paints, settled);
    scene.setPainter(std::make_unique<ConnectionScenePainter>(false));
    QCoreApplication::processEvents();
    EXPECT_GT(sceneCounter.paints, settled);
    phase.stop();
}
