// The bell: its badge, where a tap leads, and the shared 60 s throttle of its count
// refreshes on the manual clock.
#include "bell_fixture.h"

#include <QAbstractButton>

using namespace nimbara;
using namespace nimbara::test;

namespace {

class NoticeBellTest : public BellFixture {
protected:
    void SetUp() override {
        BellFixture::SetUp();
        // Both stock notices read: no popup gets in the way of the counts.
        member().readNotices = {QStringLiteral("11"), QStringLiteral("12")};
    }
    void resume() {
        emit lifecycle->stateChanged(AppLifecycleState::resumed);
        quiet();
    }
    void advance(qint64 ms) {
        time.clock.advance(ms);
        quiet();
    }
};

}  // namespace

TEST_F(NoticeBellTest, TheBadgeShowsTheCountUpTo99) {
    auto& h = signedIn();
    NoticeBell* bell = addBell();
    EXPECT_EQ(bell->shownCount(), 0);
    EXPECT_EQ(bell->badgeText(), QString());
    EXPECT_FALSE(bell->filledIcon());
    EXPECT_EQ(bell->button()->objectName(), QStringLiteral("notice-bell-button"));
    EXPECT_EQ(bell->button()->toolTip(), QStringLiteral("Notice"));

    // As if a popup were open: no popup check reloads the list (and with it the
    // service's own count) between the scripted counts.
    NoticePopupFlow::inFlight() = true;
    struct Case {
        qint64 count;
        const char* badge;
    };
    const Case cases[] = {{1, "1"}, {99, "99"}, {100, "99+"}, {12345, "99+"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        scriptCount(c.count);
        ASSERT_TRUE(run(h.refreshUnreadCount()));
        EXPECT_EQ(bell->shownCount(), c.count);
        EXPECT_EQ(bell->badgeText(), QString::fromLatin1(c.badge));
        EXPECT_EQ(bell->badge()->isVisibleTo(bell), c.count >= 1);
        EXPECT_EQ(bell->filledIcon(), c.count >= 1);
        EXPECT_EQ(bell->button()->accessibleDescription(), c.count >= 1 ? QString::number(c.count) : QString());
    }
    // The badge sits on the button's upper right corner, 3 px outside it.
    scriptCount(7);
    ASSERT_TRUE(run(h.refreshUnreadCount()));
    const QRect button = bell->button()->geometry();
    const QRect badge = bell->badge()->geometry();
    EXPECT_EQ(badge.right(), button.right() + 3);
    EXPECT_EQ(badge.top(), button.top() - 3);
    EXPECT_GE(badge.width(), 18);
    EXPECT_EQ(badge.height(), 18);
}

TEST_F(NoticeBellTest, ATapOpensTheNoticesWhenSignedInElseTheSignIn) {
    {
        // No holder above: a count of 0, signed out, nothing sent.
        const int sent = sim.totalHits();
        auto* lone = new NoticeBell(page.get());
        page->show();
        quiet();
        EXPECT_EQ(lone->shownCount(), 0);
        lone->button()->click();
        EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /login")});
        EXPECT_EQ(sim.totalHits(), sent);
        delete lone;
    }
    auto& h = signedIn();
    NoticeBell* bell = addBell();
    navigator.visited.clear();
    haptics->played.clear();
    bell->button()->click();
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /notices")});
    EXPECT_EQ(haptics->played.size(), 1u);

    run(h.logout(true));
    quiet();
    navigator.visited.clear();
    bell->button()->click();
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /login")});
}

TEST_F(NoticeBellTest, RefreshesAfterTheFirstFrameThenAtMostOnceAMinuteForAllBells) {
    signedIn();
    const int start = countRequests();
    addBell();  // t = 0: the first refresh, never throttled
    EXPECT_EQ(countRequests(), start + 1);

    resume();  // within the minute
    resume();
    EXPECT_EQ(countRequests(), start + 1);

    // A second bell (another page's header) refreshes after its first frame as well.
    addBell();
    EXPECT_EQ(countRequests(), start + 2);

    advance(59'999);
    resume();
    EXPECT_EQ(countRequests(), start + 2);
    advance(1);
    resume();  // 60 s after the last start: one refresh for both bells
    EXPECT_EQ(countRequests(), start + 3);
    resume();
    EXPECT_EQ(countRequests(), start + 3);

    // Other lifecycle changes do nothing.
    advance(120'000);
    emit lifecycle->stateChanged(AppLifecycleState::paused);
    emit lifecycle->stateChanged(AppLifecycleState::inactive);
    quiet();
    EXPECT_EQ(countRequests(), start + 3);

    // t = 280 s: a resume refreshes; the 5-minute timers at t = 300 s are 20 s later
    // and skip.
    advance(100'000);
    resume();
    EXPECT_EQ(countRequests(), start + 4);
    advance(20'000);
    EXPECT_EQ(countRequests(), start + 4);
    // t = 600 s: the timers fire again; the first one refreshes, the other is throttled.
    advance(300'000);
    EXPECT_EQ(countRequests(), start + 5);
}

TEST_F(NoticeBellTest, TheThrottleNeedsASignedInHolder) {
    EXPECT_FALSE(NoticeBell::refreshThrottled(nullptr));
    auto& h = makeHolders();
    EXPECT_FALSE(NoticeBell::refreshThrottled(&h));
    EXPECT_FALSE(NoticeBell::lastRefreshMs().has_value());
    EXPECT_EQ(countRequests(), 0);
}

TEST_F(NoticeBellTest, ABellThatLeftTheViewsRefreshesNothing) {
    signedIn();
    NoticeBell* bell = addBell();
    const int after = countRequests();
    delete bell;
    advance(NoticeBell::kRefreshPeriodMs);
    resume();
    EXPECT_EQ(countRequests(), after);
}
