/*
 * Checks the item curve as a plain function of index and progress, then follows one widget through
 * a whole run on a clock that is moved by hand. After each step of that clock the second test lets
 * Qt process its events, then reads pixels from a rendered copy of the window. The manual clock is
 * set up before the entrance starts, so the run's progress depends on the test and not on real
 * time.
 */
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/staggered_entrance.h"
#include "platform/seams/time_source.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// Each item's stretch of the run: i * 0.08 (at most 0.9) to that plus 0.3 (at most 1).
TEST(StaggeredEntrance, EachItemHasItsStretchOfTheRun) {
    // t is progress through the whole run, not through the item's own stretch. Item 1 runs from
    // 0.08 to 0.38, so t = 0.23 is its midpoint; item 12 would begin at 0.96, is held to 0.9 and
    // so has its midpoint at 0.95.
    struct Case {
        int index;
        double t;
        double value;
    };
    const double half = Curves::easeOutCubic().valueForProgress(0.5);
    const Case cases[] = {
        {0, 0.0, 0.0},   {0, 0.15, half}, {0, 0.3, 1.0},  {1, 0.08, 0.0}, {1, 0.23, half},
        {3, 0.2, 0.0},   {3, 0.54, 1.0},  {12, 0.9, 0.0}, {12, 0.95, half}, {12, 1.0, 1.0},
        {40, 0.9, 0.0},  {40, 1.0, 1.0},  {2, 1.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StaggeredEntrance::itemValue(c.index, c.t), c.value, 1e-6) << c.index << " at " << c.t;
}

QImage grab(QWidget& window) {
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    window.render(&image);
    return image;
}

// Items are drawn through the run, hidden before their stretch and in place after
// it; the effect goes when the run ends, and later items appear at once.
TEST(StaggeredEntrance, ItemsFadeInOnTheAppsClockAndThenDrawPlainly) {
    ScopedManualClock clock;
    QWidget window;
    window.resize(100, 200);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* first = new QWidget(&window);
    first->setFixedHeight(40);
    first->setAutoFillBackground(true);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    first->setPalette(black);
    column->addWidget(first);
    column->addStretch(1);
    window.show();

    StaggeredEntrance entrance(20);
    entrance.start();
    entrance.attach(first, 0);
    ASSERT_NE(first->graphicsEffect(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(grab(window).pixelColor(50, 10), QColor(Qt::white)) << "hidden before its stretch";

    clock.clock.advance(60);  // early in item 0's stretch: low and faint
    QCoreApplication::processEvents();
    const QImage early = grab(window);
    // The widget is 40 px high at the top of the column, so ink at y = 45 means it is shifted down
    // by more than 5 px.
    EXPECT_NE(early.pixelColor(50, 45), QColor(Qt::white)) << "drawn lower than its place";
    EXPECT_NE(early.pixelColor(50, 20), QColor(Qt::black)) << "not yet fully shown";
    EXPECT_NE(early.pixelColor(50, 20), QColor(Qt::white));

    // Added to the 60 ms already spent, this passes the end of the run instead of landing exactly
    // on it.
    clock.clock.advance(StaggeredEntrance::kDurationMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(entrance.hasEnded());
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_EQ(grab(window).pixelColor(50, 10), QColor(Qt::black));

    auto* later = new QWidget(&window);
    entrance.attach(later, 1);
    EXPECT_EQ(later->graphicsEffect(), nullptr);
}

}  // namespace
