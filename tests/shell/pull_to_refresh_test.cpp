/*
 * Drives a PullToRefresh around a 200-row list with synthetic mouse, touch and wheel events, and
 * checks the pull offset, the header and the reload. A manual clock stands in for real time, so
 * settling, the wheel's release delay and the reload end exactly when a test advances it. Events
 * go to the list's viewport, not to the view, and the view has to pick them up there. The
 * fixture's refresh() is the reload callback: it counts its runs, sleeps on the same clock and can
 * throw. A test therefore drags, releases, then advances the clock before it reads a settled
 * value.
 */
#include "app/shell/app_theme.h"
#include "app/shell/dev_log.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/responsive_metrics.h"
#include "platform/seams/time_source.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace nimbara;

namespace {

class PullToRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResponsiveMetrics::init(390, 844);  // scale 1: the logo shows from 56, the label from 80
        list = new QListWidget;
        for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("row %1").arg(i));
        view = std::make_unique<PullToRefresh>(
            list, [this]() { return refresh(); }, "assets/logo.png");
        view->resize(390, 600);
        view->show();
        QObject::connect(view.get(), &PullToRefresh::refreshingChanged, [this](bool on) { refreshing << on; });
    }
    void TearDown() override { view.reset(); }

    // The reload: ends `refreshMs` later on the clock, failing when asked.
    QCoro::Task<> refresh() {
        ++refreshes;
        // Read before the sleep: a run keeps the outcome it was started with, even if the flag
        // changes while it waits.
        const bool fail = failRefresh;
        co_await TimeSource::instance().sleep(refreshMs);
        if (fail) throw std::runtime_error("list unavailable");
    }

    void mouse(QEvent::Type type, double y, Qt::MouseButtons buttons) {
        QWidget* target = list->viewport();
        // y is in the view's coordinates and goes through global ones, because the viewport slides
        // down during a pull; a fixed viewport y would drift with the offset it causes.
        const QPointF global = view->mapToGlobal(QPointF(100, y));
        QMouseEvent e(type, target->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void press(double y) { mouse(QEvent::MouseButtonPress, y, Qt::LeftButton); }
    void move(double y) { mouse(QEvent::MouseMove, y, Qt::LeftButton); }
    void release(double y) { mouse(QEvent::MouseButtonRelease, y, Qt::NoButton); }
    // Down at 100, engaged at 111, then `distance` further.
    void pull(double distance) {
        press(100);
        // 11 down is the first whole pixel past the 10-pixel threshold, so the offset counts from
        // 111: pull(240) ends at 351 with an offset of 120.
        move(111);
        move(111 + distance);
    }
    void wheel(int angle) {
        QWidget* target = list->viewport();
        const QPointF pos(100, 100);
        // No pixel delta, only an angle, as from a notched wheel: 120 is one notch, and positive
        // turns toward the top of the list.
        QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }

    // refresh() sleeps on this clock through TimeSource. Declared before the view, it is also
    // destroyed after it.
    ScopedManualClock time;
    QListWidget* list = nullptr;
    std::unique_ptr<PullToRefresh> view;
    int refreshes = 0;
    qint64 refreshMs = 2000;
    bool failRefresh = false;
    QList<bool> refreshing;
};

TEST_F(PullToRefreshTest, PullIsHalfTheDistanceFromEngagementUpTo160) {
    press(100);
    move(110);  // 10 down: not yet
    EXPECT_FALSE(view->isPulling());
    move(111);  // more than 10: engaged here, measured from here
    EXPECT_TRUE(view->isPulling());
    EXPECT_EQ(view->pullOffset(), 0);
    move(131);
    EXPECT_EQ(view->pullOffset(), 10);
    move(111 + 300);
    EXPECT_EQ(view->pullOffset(), 150);
    EXPECT_EQ(list->geometry().top(), 150);  // the content moves down with it
    move(111 + 400);
    EXPECT_EQ(view->pullOffset(), 160);
    move(111 + 1000);
    EXPECT_EQ(view->pullOffset(), 160);

    // Back up: lower while below the engagement point, unchanged at or above it.
    move(111 + 100);
    EXPECT_EQ(view->pullOffset(), 50);
    move(111);
    EXPECT_EQ(view->pullOffset(), 50);
    move(20);
    EXPECT_EQ(view->pullOffset(), 50);
}

TEST_F(PullToRefreshTest, NoPullUnlessTheListIsAtItsTop) {
    list->verticalScrollBar()->setValue(40);
    EXPECT_FALSE(view->atTop());
    pull(300);
    EXPECT_FALSE(view->isPulling());
    EXPECT_EQ(view->pullOffset(), 0);
    release(411);

    list->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(view->atTop());
    pull(300);
    EXPECT_EQ(view->pullOffset(), 150);
}

TEST_F(PullToRefreshTest, ReleaseBelowTriggerSettlesBack) {
    pull(238);  // 119
    ASSERT_EQ(view->pullOffset(), 119);
    release(349);
    EXPECT_FALSE(view->isPulling());
    EXPECT_FALSE(view->isRefreshing());
    // Settling takes 400 ms. Half way through, less than 119 * 0.3 = 35.7 may be left.
    time.clock.advance(200);
    EXPECT_GT(view->pullOffset(), 0);
    EXPECT_LT(view->pullOffset(), 119 * 0.3);  // the settle curve is well past half way at half time
    time.clock.advance(200);
    EXPECT_EQ(view->pullOffset(), 0);
    EXPECT_EQ(refreshes, 0);
}

// Timeline from the release: at rest by 400 ms, spinning at 1000, reload over at 2000, content
// back at 2400. An offset of exactly 120 is enough to trigger it.
TEST_F(PullToRefreshTest, RefreshCycle) {
    pull(240);  // 120
    release(351);
    EXPECT_TRUE(view->isRefreshing());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(view->labelText(), "Refreshing...");
    time.clock.advance(400);
    EXPECT_EQ(view->pullOffset(), 100);  // rests at 100 while it runs

    // New drags are ignored meanwhile.
    pull(300);
    release(411);
    EXPECT_EQ(view->pullOffset(), 100);
    EXPECT_EQ(refreshes, 1);

    time.clock.advance(600);  // 1 s in: the logo turns
    EXPECT_GT(view->spinValue(), 0);
    time.clock.advance(1000);  // the reload ends at 2 s
    EXPECT_EQ(view->spinValue(), 0);
    EXPECT_TRUE(view->isRefreshing());  // until the content is back
    time.clock.advance(400);
    EXPECT_EQ(view->pullOffset(), 0);
    EXPECT_FALSE(view->isRefreshing());
    EXPECT_EQ(refreshing, QList<bool>({true, false}));

    pull(300);
    release(411);
    EXPECT_EQ(refreshes, 2);
    // Lets the second cycle, 2000 ms of reload and 400 of settling, finish before tear-down.
    time.clock.advance(3000);
}

TEST_F(PullToRefreshTest, FailingReloadStillSettlesAndIsReported) {
    QStringList lines;
    // The sink captures `lines` by reference, so it must be removed before the test returns.
    const int sink = addDevLogSink([&](const DevLogLine& line) {
        if (line.tag == "PullToRefresh") lines << line.message;
    });
    failRefresh = true;
    pull(300);
    release(411);
    // The exception comes out of the reload at 2000 ms; the view stays in its refreshing state for
    // the 400 ms settle, as after a good reload.
    time.clock.advance(2000);
    EXPECT_TRUE(view->isRefreshing());
    time.clock.advance(400);
    EXPECT_FALSE(view->isRefreshing());
    EXPECT_EQ(view->pullOffset(), 0);
    removeDevLogSink(sink);
    EXPECT_EQ(lines, QStringList{"[PullToRefresh] refresh failed: list unavailable"});
}

TEST_F(PullToRefreshTest, ViewGoneDuringReloadDoesNothingMore) {
    pull(300);
    release(411);
    QPointer<QListWidget> child(list);
    // Destroys the view while refresh() is suspended. The coroutine touches only the fixture and
    // its own locals, so it can still resume; the null QPointer shows that the list went with the
    // view.
    view.reset();
    EXPECT_TRUE(child.isNull());
    time.clock.advance(5000);  // the reload ends with no view
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PullToRefreshTest, HeaderShowsByOffset) {
    // Each distance gives half as much offset; the pairs 58/60 and 238/240 sit on both sides of
    // the limits at 30 and 120.
    struct Case {
        double distance;
        bool content;
        bool logo;
        QString label;
    };
    const std::vector<Case> cases{
        {58, false, false, ""},                    // 29
        {60, true, false, ""},                     // 30
        {112, true, true, ""},                     // 56
        {160, true, true, "Pull to refresh"},      // 80
        {238, true, true, "Pull to refresh"},      // 119
        {240, true, true, "Release to refresh"},   // 120
    };
    for (const Case& c : cases) {
        pull(c.distance);
        EXPECT_EQ(view->showsHeaderContent(), c.content) << c.distance;
        EXPECT_EQ(view->showsLogo(), c.logo) << c.distance;
        EXPECT_EQ(view->labelText(), c.label) << c.distance;
        view->grab();  // paints the header at this offset
        // No move goes before this release, so the offset stays where the pull left it and only
        // the 240 case starts a reload.
        release(0);
        time.clock.advance(3000);  // settled back, or reloaded and back
        ASSERT_EQ(view->pullOffset(), 0);
    }
    AppTheme::apply(view.get(), AppTheme::dark());
    pull(300);
    release(411);
    view->grab();  // refreshing, dark
    time.clock.advance(3000);
}

TEST_F(PullToRefreshTest, LaterPointerTakesOverAndCancelSettles) {
    auto* device = QTest::createTouchDevice();
    QWidget* target = list->viewport();
    // Worked out again on each call, since the viewport has moved by the current offset.
    auto at = [&](double y) { return target->mapFromGlobal(view->mapToGlobal(QPointF(100, y))).toPoint(); };

    QTest::touchEvent(target, device).press(0, at(100));
    QTest::touchEvent(target, device).move(0, at(111));
    QTest::touchEvent(target, device).move(0, at(211));
    EXPECT_EQ(view->pullOffset(), 50);
    ASSERT_TRUE(view->isPulling());

    // A second finger goes down: it is tracked now and the pull is off.
    QTest::touchEvent(target, device).stationary(0).press(1, at(300));
    EXPECT_FALSE(view->isPulling());
    QTest::touchEvent(target, device).move(0, at(400)).stationary(1);  // the first finger is ignored
    EXPECT_EQ(view->pullOffset(), 50);
    // 11 past where this finger went down: it engages here, and its pull is measured from 311.
    QTest::touchEvent(target, device).stationary(0).move(1, at(311));
    QTest::touchEvent(target, device).stationary(0).move(1, at(411));
    EXPECT_EQ(view->pullOffset(), 50);  // (411 - 311) / 2
    QTest::touchEvent(target, device).stationary(0).move(1, at(431));
    EXPECT_EQ(view->pullOffset(), 60);

    QTouchEvent cancel(QEvent::TouchCancel, device);
    QApplication::sendEvent(target, &cancel);
    EXPECT_FALSE(view->isPulling());
    EXPECT_FALSE(view->trackedPointer());
    time.clock.advance(400);
    EXPECT_EQ(view->pullOffset(), 0);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(PullToRefreshTest, WheelAtTheTopPullsAndLetsGoWhenItStops) {
    // Each notch adds 24: four give 96, under the trigger at 120, and five reach it.
    for (int i = 0; i < 4; ++i) wheel(120);
    EXPECT_EQ(view->pullOffset(), 96);
    time.clock.advance(PullToRefresh::kWheelReleaseMs);
    EXPECT_FALSE(view->isRefreshing());
    time.clock.advance(400);
    EXPECT_EQ(view->pullOffset(), 0);

    for (int i = 0; i < 5; ++i) wheel(120);
    EXPECT_EQ(view->pullOffset(), 120);
    wheel(-120);  // back down a notch
    EXPECT_EQ(view->pullOffset(), 96);
    wheel(120);
    time.clock.advance(PullToRefresh::kWheelReleaseMs);
    EXPECT_TRUE(view->isRefreshing());
    time.clock.advance(3000);
    EXPECT_FALSE(view->isRefreshing());

    list->verticalScrollBar()->setValue(30);
    wheel(120);  // scrolls the list, no pull
    EXPECT_EQ(view->pullOffset(), 0);
}

}  // namespace
