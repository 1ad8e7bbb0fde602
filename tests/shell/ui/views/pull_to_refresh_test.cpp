#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/refresh_scroll_physics.h"
#include "app/shell/ui/theme/responsive_metrics.h"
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
        const bool fail = failRefresh;
        co_await TimeSource::instance().sleep(refreshMs);
        if (fail) throw std::runtime_error("list unavailable");
    }

    void mouse(QEvent::Type type, double y, Qt::MouseButtons buttons) {
        QWidget* target = list->viewport();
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
        move(111);
        move(111 + distance);
    }
    void wheel(int angle) {
        QWidget* target = list->viewport();
        const QPointF pos(100, 100);
        QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }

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
    time.clock.advance(200);
    EXPECT_GT(view->pullOffset(), 0);
    EXPECT_LT(view->pullOffset(), 119 * 0.3);  // the settle curve is well past half way at half time
    time.clock.advance(200);
    EXPECT_EQ(view->pullOffset(), 0);
    EXPECT_EQ(refreshes, 0);
}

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
    time.clock.advance(3000);
}

TEST_F(PullToRefreshTest, FailingReloadStillSettlesAndIsReported) {
    QStringList lines;
    const int sink = addDevLogSink([&](const DevLogLine& line) {
        if (line.tag == "PullToRefresh") lines << line.message;
    });
    failRefresh = true;
    pull(300);
    release(411);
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
    view.reset();
    EXPECT_TRUE(child.isNull());
    time.clock.advance(5000);  // the reload ends with no view
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PullToRefreshTest, HeaderShowsByOffset) {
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

TEST_F(PullToRefreshTest, NewPressRestartsTheDragAndLosingTheWindowSettles) {
    pull(100);
    ASSERT_TRUE(view->isPulling());
    EXPECT_EQ(view->pullOffset(), 50);

    // A press without the release of the last one (lost elsewhere): a fresh drag.
    press(300);
    EXPECT_FALSE(view->isPulling());
    EXPECT_EQ(view->trackedPointer(), 0);
    move(310);  // not more than 10 from the new press
    EXPECT_FALSE(view->isPulling());
    move(311);
    move(331);
    EXPECT_EQ(view->pullOffset(), 10);

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(list->viewport(), &deactivate);
    EXPECT_FALSE(view->isPulling());
    EXPECT_FALSE(view->trackedPointer());
    time.clock.advance(400);
    EXPECT_EQ(view->pullOffset(), 0);
    EXPECT_EQ(refreshes, 0);
    move(500);  // moves of the lost drag are ignored
    EXPECT_EQ(view->pullOffset(), 0);
}

TEST_F(PullToRefreshTest, WheelAtTheTopPullsAndLetsGoWhenItStops) {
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

TEST(RefreshScrollPhysics, LeavingAnEndMovesHalfAsFar) {
    const RefreshScrollPhysics physics;
    struct Case {
        double pixels;
        double offset;
        double applied;
    };
    // Extents 0 to 500; a positive offset moves toward the start.
    const std::vector<Case> cases{
        {0, -40, -20},    // resting at the start, moving away from it
        {0, 40, 40},      // toward the start while at it: unchanged (the platform clamps)
        {-5, -40, -20},   // before the start
        {200, -40, -40},  // in the middle
        {200, 40, 40},
        {500, 40, 20},    // resting at the end, moving away from it
        {500, -40, -40},
        {520, 40, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(physics.applyPhysicsToUserOffset({c.pixels, 0, 500}, c.offset), c.applied) << c.pixels << " " << c.offset;
}

TEST(RefreshScrollPhysics, FlingIsTheParentsOrAClampingOne) {
    const RefreshScrollPhysics physics;
    EXPECT_FALSE(physics.hasParent());
    EXPECT_FALSE(physics.createBallisticSimulation({200, 0, 500}, 49));   // too slow
    EXPECT_FALSE(physics.createBallisticSimulation({200, 0, 500}, -49));
    EXPECT_FALSE(physics.createBallisticSimulation({0, 0, 500}, -800));  // into the start it rests at
    EXPECT_FALSE(physics.createBallisticSimulation({500, 0, 500}, 800)); // into the end
    const auto fling = physics.createBallisticSimulation({0, 0, 500}, 800);
    ASSERT_TRUE(fling);
    EXPECT_EQ(fling->position, 0);
    EXPECT_EQ(fling->velocity, 800);
    EXPECT_EQ(fling->maxScrollExtent, 500);

    int asked = 0;
    const RefreshScrollPhysics withParent = physics.applyTo([&](const ScrollMetrics&, double) {
        ++asked;
        return std::optional<ClampingFling>();
    });
    EXPECT_TRUE(withParent.hasParent());
    EXPECT_FALSE(withParent.createBallisticSimulation({200, 0, 500}, 800));
    EXPECT_EQ(asked, 1);
    // The offset rule never asks the parent.
    EXPECT_EQ(withParent.applyPhysicsToUserOffset({0, 0, 500}, -40), -20);
    EXPECT_EQ(asked, 1);
}

TEST(RefreshScrollPhysics, WheelLeavingTheStartOfAListMovesHalfAsFar) {
    auto makeList = [] {
        auto list = std::make_unique<QListWidget>();
        for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("row %1").arg(i));
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->resize(300, 400);
        list->show();
        return list;
    };
    auto scrollDown = [](QListWidget& list) {
        const QPointF pos(50, 50);
        QWheelEvent e(pos, list.viewport()->mapToGlobal(pos), QPoint(0, -40), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &e);
    };
    auto plain = makeList();
    auto account = makeList();
    RefreshScrollPhysics().install(account.get());

    scrollDown(*plain);
    const int fullStep = plain->verticalScrollBar()->value();
    ASSERT_GT(fullStep, 0);
    scrollDown(*account);
    EXPECT_EQ(account->verticalScrollBar()->value(), 20);  // half the wheel's 40 px
    scrollDown(*account);  // away from the start now: the list's own step
    EXPECT_EQ(account->verticalScrollBar()->value(), 20 + fullStep);
}

}  // namespace
