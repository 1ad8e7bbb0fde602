// The bell in the page headers of the dashboard and the profile page.
#include "bell_fixture.h"

#include "app/account/screens/profile/profile_screen.h"
#include "app/connection/home/home_screen.h"
#include "app/shell/ui/views/page_header.h"

#include <QAbstractButton>
#include <QLayout>
#include <QToolButton>

using namespace nimbara;
using namespace nimbara::test;

namespace {

class HeaderBellTest : public BellFixture {
protected:
    // The service's count becomes `count` and the holder refreshes it: the bell shows
    // it, and a tap opens the notices.
    void expectFollowsTheCount(ApiProvider& holder, const QPointer<NoticeBell>& bell, qint64 count) {
        scriptCount(count);
        ASSERT_TRUE(run(holder.refreshUnreadCount()));
        quiet();
        ASSERT_TRUE(bell);
        EXPECT_EQ(bell->shownCount(), count);
        EXPECT_EQ(bell->badgeText(), QString::number(count));
        navigator.visited.clear();
        bell->button()->click();
        EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /notices")});
    }
};

}  // namespace

TEST_F(HeaderBellTest, TheDashboardHeaderShowsTheBellBeforeItsRefreshButton) {
    auto& h = signedIn();
    ProviderScope::attach(page.get(), ziz.get());
    auto* layout = new QVBoxLayout(page.get());
    auto* home = new HomeScreen;
    layout->addWidget(home);
    page->resize(1000, 800);
    page->show();
    quiet();
    auto* header = home->findChild<PageHeader*>();
    ASSERT_NE(header, nullptr);
    auto* bell = header->findChild<NoticeBell*>();
    ASSERT_NE(bell, nullptr);
    auto* refresh = header->findChild<QToolButton*>();
    ASSERT_NE(refresh, nullptr);
    EXPECT_LT(bell->mapTo(header, QPoint()).x(), refresh->mapTo(header, QPoint()).x());
    EXPECT_EQ(bell->shownCount(), 2);

    // Narrower than 820: a new title and header; the bell is the same one.
    const QPointer<NoticeBell> kept(bell);
    page->resize(700, 800);
    quiet();
    EXPECT_NE(home->findChild<PageHeader*>(), header);
    EXPECT_EQ(home->findChild<PageHeader*>()->findChild<NoticeBell*>(), kept.data());
    EXPECT_TRUE(kept && kept->isVisibleTo(page.get()));

    // It still follows the account.
    expectFollowsTheCount(h, kept, 5);
}

TEST_F(HeaderBellTest, TheProfileBellFollowsTheCountAcrossThePagesRebuilds) {
    auto& h = signedIn();
    ASSERT_EQ(h.unreadNoticeCount(), 2);
    NoticePopupFlow::inFlight() = true;  // no popup over the page
    auto* profile = new ProfileScreen(false, page.get());
    page->resize(834, 1000);
    profile->resize(834, 1000);
    page->show();
    quiet();
    const QPointer<NoticeBell> bell(profile->findChild<NoticeBell*>());
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->shownCount(), 2);

    // The answer notifies the holder, the page rebuilds and moves the bell.
    expectFollowsTheCount(h, bell, 7);
    EXPECT_EQ(profile->findChild<NoticeBell*>(), bell.data());
}

TEST_F(HeaderBellTest, TheProfilePageKeepsOneBellWhileItRebuilds) {
    auto& h = signedIn();
    member().readNotices = {QStringLiteral("11"), QStringLiteral("12")};
    const int before = countRequests();
    auto* profile = new ProfileScreen(false, page.get());
    page->resize(834, 1000);
    profile->resize(834, 1000);
    page->show();
    quiet();
    settle(200);
    // One refresh after the first frame. A bell made anew by each rebuild would
    // refresh again, whose answer notifies the holder, which rebuilds the page...
    EXPECT_EQ(countRequests(), before + 1);
    const auto bells = profile->findChildren<NoticeBell*>();
    ASSERT_EQ(bells.size(), 1);
    const QPointer<NoticeBell> bell(bells.front());
    ASSERT_TRUE(run(h.refreshUnreadCount()));
    quiet();
    EXPECT_EQ(profile->findChildren<NoticeBell*>().size(), 1);
    EXPECT_EQ(profile->findChildren<NoticeBell*>().front(), bell.data());
    EXPECT_TRUE(bell->isVisibleTo(profile));
    EXPECT_EQ(countRequests(), before + 2);
}
