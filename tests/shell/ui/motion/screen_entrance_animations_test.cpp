/*
 * Tests the easing curves and the entrance animations built from them. A set-up creates a
 * controller running linearly from 0 to 1, and fade, slide, progress and pulse each map that value
 * through an interval and a curve of their own. The tests move the controller with setCurrentTime
 * and read the resulting values at once, so they do not wait for real time. The last ones cover
 * running back and the endless pulse.
 */
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace nimbara;
using EntranceSetUp = ScreenEntranceAnimations::SetUp;

namespace {

// y of the cubic curve through (0,0), (x1,y1), (x2,y2), (1,1) at x, by bisection.
double cubicAt(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of the curve at parameter s. The start point is 0 and the end point 1, so the
    // first term drops out and the last is plain s cubed.
    auto bez = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    double lo = 0, hi = 1;
    // The curve is given by s, not by x, so s is searched for first; this works because x rises
    // with s for these control points. For ease-in-out at x 0.5 the search ends at s 0.5, since
    // 0.1575 + 0.2175 + 0.125 = 0.5, and y is 0.5 too. Sixty halvings use up the precision of a
    // double.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bez(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return bez(y1, y2, (lo + hi) / 2);
}

TEST(Curves, AreTheNamedCubics) {
    struct Case {
        const char* name;
        QEasingCurve curve;
        double x1, y1, x2, y2;
    };
    const std::vector<Case> cases{
        {"ease-out", Curves::easeOut(), 0, 0, 0.58, 1},
        {"ease-out-cubic", Curves::easeOutCubic(), 0.215, 0.61, 0.355, 1},
        {"ease-in-out", Curves::easeInOut(), 0.42, 0, 0.58, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.curve.type(), QEasingCurve::BezierSpline);
        const QList<QPointF> points = c.curve.toCubicSpline();
        // One cubic segment is stored as two control points and an end point; the start at (0,0)
        // is implied.
        ASSERT_EQ(points.size(), 3);
        EXPECT_EQ(points[0], QPointF(c.x1, c.y1));
        EXPECT_EQ(points[1], QPointF(c.x2, c.y2));
        EXPECT_EQ(points[2], QPointF(1, 1));
        for (double x : {0.1, 0.25, 0.5, 0.75, 0.9})
            EXPECT_NEAR(c.curve.valueForProgress(x), cubicAt(c.x1, c.y1, c.x2, c.y2, x), 2e-3) << x;
    }
}

TEST(ScreenEntranceAnimations, SetUpsHaveTheirDurationsAndStart) {
    struct Case {
        EntranceSetUp setUp;
        int durationMs;
        bool startsAtInsertion;
        bool fade, slide, progress, pulse;
    };
    // The first set-up has a controller but no mapped values. The last two stay stopped after
    // creation, until run() or repeatPulse() is called.
    const std::vector<Case> cases{
        {EntranceSetUp::entranceShort, 500, true, false, false, false, false},
        {EntranceSetUp::entranceShortFadeSlide, 500, true, true, true, false, false},
        {EntranceSetUp::entranceLong, 800, true, true, false, false, false},
        {EntranceSetUp::stepSlide, 600, false, false, true, true, false},
        {EntranceSetUp::guidePulse, 1200, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setUp));
        QWidget screen;
        auto* a = ScreenEntranceAnimations::setUp(c.setUp, &screen);
        // The screen owns the animations, so the raw pointer is valid as long as the screen is and
        // needs no delete.
        EXPECT_EQ(a->parent(), &screen);
        EXPECT_EQ(a->controller()->duration(), c.durationMs);
        EXPECT_EQ(a->controller()->startValue(), 0.0);
        EXPECT_EQ(a->controller()->endValue(), 1.0);
        EXPECT_EQ(a->controller()->easingCurve().type(), QEasingCurve::Linear);
        EXPECT_EQ(a->controller()->state() == QAbstractAnimation::Running, c.startsAtInsertion);
        EXPECT_EQ(a->fade().has_value(), c.fade);
        EXPECT_EQ(a->slide().has_value(), c.slide);
        EXPECT_EQ(a->progress().has_value(), c.progress);
        EXPECT_EQ(a->pulse().has_value(), c.pulse);
    }
}

TEST(ScreenEntranceAnimations, FadeAndSlideFollowTheirIntervals) {
    QWidget screen;
    auto* a = ScreenEntranceAnimations::setUp(EntranceSetUp::entranceShortFadeSlide, &screen);
    ASSERT_TRUE(a->fade() && a->slide());
    EXPECT_EQ(a->fade()->interval.begin, 0.0);
    EXPECT_EQ(a->fade()->interval.end, 0.6);
    EXPECT_EQ(a->fade()->interval.curve, Curves::easeOut());
    EXPECT_EQ(a->slide()->begin, QPointF(0, 0.2));
    EXPECT_EQ(a->slide()->end, QPointF(0, 0));
    EXPECT_EQ(a->slide()->interval.begin, 0.2);
    EXPECT_EQ(a->slide()->interval.end, 0.8);
    EXPECT_EQ(a->slide()->interval.curve, Curves::easeOutCubic());

    // The controller is already running, but no event loop turns here, so time moves only through
    // these calls.
    QVariantAnimation* c = a->controller();
    c->setCurrentTime(0);
    EXPECT_EQ(a->opacity(), 0.0);
    EXPECT_EQ(a->slideOffset(), QPointF(0, 0.2));
    c->setCurrentTime(100);  // 0.2: the slide has not begun
    EXPECT_NEAR(a->opacity(), Curves::easeOut().valueForProgress(0.2 / 0.6), 1e-9);
    EXPECT_EQ(a->slideOffset(), QPointF(0, 0.2));
    // Half of 500 ms is 0.5 overall, and (0.5 - 0.2) / (0.8 - 0.2) is also 0.5 within the slide's
    // interval, hence the argument below.
    c->setCurrentTime(250);  // 0.5
    EXPECT_NEAR(a->slideOffset().y(), 0.2 * (1 - Curves::easeOutCubic().valueForProgress(0.5)), 1e-9);
    c->setCurrentTime(300);  // 0.6: faded in
    EXPECT_EQ(a->opacity(), 1.0);
    c->setCurrentTime(400);  // 0.8: in place
    EXPECT_EQ(a->slideOffset(), QPointF(0, 0));
}

TEST(ScreenEntranceAnimations, StepSlideRunsOnlyWhenAsked) {
    QWidget screen;
    auto* a = ScreenEntranceAnimations::setUp(EntranceSetUp::stepSlide, &screen);
    EXPECT_EQ(a->controller()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(a->slideOffset(), QPointF(1, 0));
    EXPECT_EQ(a->slide()->interval.curve, Curves::easeOutCubic());
    EXPECT_EQ(a->progress()->interval.curve, Curves::easeOut());

    a->controller()->setCurrentTime(600);
    EXPECT_EQ(a->slideOffset(), QPointF(0, 0));
    EXPECT_EQ(a->progressValue(), 1.0);
    // The controller rests at its end here, so run() has to rewind it before starting.
    a->run();  // a step change starts over from the right
    EXPECT_EQ(a->controller()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(a->slideOffset(), QPointF(1, 0));
}

TEST(ScreenEntranceAnimations, StepSlideRunsBackFromWhereItStandsThenSaysSo) {
    QWidget screen;
    auto* a = ScreenEntranceAnimations::setUp(EntranceSetUp::stepSlide, &screen);
    QVariantAnimation* c = a->controller();
    int done = 0;
    // At the start position the callback is called at once, inside runBack(), so callers must be
    // ready for that.
    a->runBack([&] { ++done; });  // never came in: nothing to run back
    EXPECT_EQ(done, 1);

    // From its rest at the end, and from part-way in: back to the right, then done.
    for (const int from : {600, 200}) {
        // The two starting points differ in state: 600 ends the run and leaves it stopped, while
        // 200 leaves it still running forward. Either way runBack() must turn it backward and call
        // back at 0, not before. The count goes from 1 to 2 in the first pass and from 2 to 3 in
        // the second.
        a->run();
        c->setCurrentTime(from);
        a->runBack([&] { ++done; });
        ASSERT_EQ(c->state(), QAbstractAnimation::Running) << from;
        EXPECT_EQ(c->direction(), QAbstractAnimation::Backward);
        c->setCurrentTime(100);
        EXPECT_GT(a->slideOffset().x(), 0.0);
        EXPECT_EQ(done, from == 600 ? 1 : 2);
        c->setCurrentTime(0);
        EXPECT_EQ(done, from == 600 ? 2 : 3) << from;
        EXPECT_EQ(a->slideOffset(), QPointF(1, 0));
    }
    // A step that comes in again meanwhile: the leave is forgotten.
    c->setCurrentTime(600);
    a->runBack([&] { ++done; });
    // Drops the pending callback, so when this run finishes at 600 the count stays at 3 instead of
    // announcing a leave that never happened.
    a->run();
    c->setCurrentTime(600);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(c->state(), QAbstractAnimation::Stopped);
}

TEST(ScreenEntranceAnimations, GuidePulseGoesBackAndForthUntilTheScreenGoes) {
    auto screen = std::make_unique<QWidget>();
    // A QPointer turns null when its object is destroyed, which is how the end of the test can
    // tell that the screen took the animations with it.
    QPointer<ScreenEntranceAnimations> a = ScreenEntranceAnimations::setUp(EntranceSetUp::guidePulse, screen.get());
    EXPECT_EQ(a->controller()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(a->pulse()->interval.curve, Curves::easeInOut());

    a->repeatPulse();
    QVariantAnimation* c = a->controller();
    EXPECT_EQ(c->state(), QAbstractAnimation::Running);
    c->setCurrentTime(600);
    EXPECT_NEAR(a->pulseValue(), 0.5, 1e-6);  // ease-in-out is symmetric
    c->setCurrentTime(1200);                   // the end: it turns round
    // Reaching either end must not leave the controller stopped: it keeps running and only the
    // direction flips, so the pulse goes on until its owner is destroyed.
    EXPECT_EQ(c->state(), QAbstractAnimation::Running);
    EXPECT_EQ(c->direction(), QAbstractAnimation::Backward);
    c->setCurrentTime(0);  // back at the start: forward again
    EXPECT_EQ(c->state(), QAbstractAnimation::Running);
    EXPECT_EQ(c->direction(), QAbstractAnimation::Forward);

    screen.reset();
    EXPECT_TRUE(a.isNull());
}

}  // namespace
