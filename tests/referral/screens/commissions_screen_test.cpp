// The referral page against the simulator: what each tab loads and when, the
// figures it shows, and what happens when the page or the account goes while a
// load waits.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/shop/plans/format_money.h"
#include "simulator/scripted_answer.h"
#include "simulator/shop_referral_control.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>

#include <limits>

namespace nimbara::test {
namespace {

class CommissionsScreenTest : public ActionsFixture {
protected:
    void open() {
        page->resize(834, 1194);
        screen = new CommissionsScreen(page.get());
        screen->resize(834, 1194);
        screen->show();
        page->show();
        settleWork();
    }
    void settleWork() {
        waitIdle();
        spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        passTime(600);
    }
    void show(int tab) {
        screen->findChild<QPushButton*>(QStringLiteral("referral-tab-%1").arg(tab))->click();
        settleWork();
    }
    void refresh() {
        run(screen->refresh());
        settleWork();
    }
    QStringList texts(const char* name) const {
        QStringList all;
        for (QLabel* label : screen->findChildren<QLabel*>(QString::fromLatin1(name))) all << label->text();
        return all;
    }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(time.clock.wallMs(), Qt::UTC); }
    sim::ServiceState::Account& member() { return *serviceState().findByEmail(kMemberEmail); }
    std::set<int> loaded() const { return screen->loadedTabs(); }

    CommissionsScreen* screen = nullptr;
};

// Opening loads the overview only; each tab loads once in a visit, the rewards
// tab borrows the loads of the overview and the network it starts; a refresh
// forces the shown tab and lets the others load again.
TEST_F(CommissionsScreenTest, EachTabLoadsOnceAndOnRefresh) {
    ASSERT_TRUE(signInMember());
    sim.resetControl();
    open();
    EXPECT_EQ(loaded(), (std::set<int>{0}));
    EXPECT_EQ(hits("GET", "/affiliate"), 1);
    EXPECT_EQ(hits("POST", "/affiliate"), 0);
    EXPECT_EQ(hits("GET", "/commission"), 0);

    show(CommissionsScreen::networkTab);
    EXPECT_EQ(hits("POST", "/affiliate"), 1);
    EXPECT_EQ(loaded(), (std::set<int>{0, 2}));
    show(CommissionsScreen::rewardsTab);
    EXPECT_EQ(hits("GET", "/commission"), 1);
    EXPECT_EQ(loaded(), (std::set<int>{0, 1, 2}));
    const int asked = sim.totalHits();
    show(CommissionsScreen::overviewTab);
    show(CommissionsScreen::networkTab);
    show(CommissionsScreen::rewardsTab);
    EXPECT_EQ(sim.totalHits(), asked);

    show(CommissionsScreen::earningsTab);
    EXPECT_EQ(hits("POST", "/commission"), 1);
    refresh();  // forced: past the history's freshness
    EXPECT_EQ(hits("POST", "/commission"), 2);
    EXPECT_EQ(loaded(), (std::set<int>{3}));
    show(CommissionsScreen::networkTab);
    EXPECT_EQ(loaded(), (std::set<int>{2, 3}));
}

TEST_F(CommissionsScreenTest, SignedOutLoadsAndMarksNothing) {
    open();
    show(CommissionsScreen::networkTab);
    refresh();
    EXPECT_TRUE(loaded().empty());
    EXPECT_EQ(sim.totalHits(), 0);
    EXPECT_EQ(texts("referral-network-empty"), QStringList{QStringLiteral("-")});
}

TEST_F(CommissionsScreenTest, NoHolderShowsServiceUnavailable) {
    QWidget bare;
    auto* alone = new CommissionsScreen(&bare);
    bare.show();
    passTime(100);
    ASSERT_TRUE(alone->findChild<QLabel*>(QStringLiteral("referral-unavailable")));
    run(alone->loadTab(CommissionsScreen::overviewTab));
    EXPECT_TRUE(alone->loadedTabs().empty());
    EXPECT_FALSE(alone->findChild<QWidget*>(QStringLiteral("referral-tabs")));
}

// A network of 12, 4 and 0 members on three levels (the second tier's depth of
// two) and 25 commissions: ten ranked entries, the history's count of all and ten rows, each period's figure.
TEST_F(CommissionsScreenTest, NetworkAndEarningsFigures) {
    ASSERT_TRUE(signInMember());
    sim::seedReferrals(serviceState(), member(), {12, 4, 0}, 25, now());
    open();
    show(CommissionsScreen::networkTab);
    EXPECT_EQ(texts("referral-network-count").size(), 10);
    EXPECT_TRUE(texts("referral-network-empty").isEmpty());

    show(CommissionsScreen::earningsTab);
    EXPECT_EQ(texts("referral-history-count"), QStringList{QStringLiteral("25")});
    EXPECT_EQ(texts("referral-history-amount").size(), 10);
    const Json stats = holder->commissionStats();
    const QString month = formatMoney(static_cast<double>(stats.value("this_month", 0)));
    const QString total = formatMoney(static_cast<double>(stats.value("total_earned", 0)));
    EXPECT_EQ(texts("referral-earnings-amount"), QStringList{month});
    EXPECT_EQ(texts("referral-earnings-period-amount"), QStringList{month});
    EXPECT_EQ(texts("referral-earnings-caption"), QStringList{AccountActions::texts(nullptr)->thisMonth()});
    const int asked = sim.totalHits();
    auto* periods = screen->findChild<QComboBox*>(QStringLiteral("referral-earnings-period"));
    periods->setCurrentIndex(1);
    emit periods->activated(1);
    settleWork();
    EXPECT_EQ(screen->earningsPeriod(), QStringLiteral("year"));
    EXPECT_EQ(texts("referral-earnings-amount"), QStringList{total});
    EXPECT_EQ(texts("referral-earnings-period-amount"), QStringList{total});
    EXPECT_EQ(texts("referral-earnings-caption"), QStringList{AccountActions::texts(nullptr)->totalEarningsLabel()});
    EXPECT_EQ(sim.totalHits(), asked);  // the period only picks the figure
}

// A tier of the lowest 64-bit number from the service: the badge and the ladder take
// the first tier, without overflow (UBSan ends the test otherwise).
TEST_F(CommissionsScreenTest, TheLowestTierShowsTheFirstOne) {
    Json data = Json::object();
    data["id"] = 1;
    data["code"] = "LOWEST";
    data["tier"] = std::numeric_limits<qint64>::min();
    data["total_count"] = 0;
    data["total_commission"] = 0;
    data["status"] = "active";
    data["created_at"] = "2024-05-01T10:00:00Z";
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/affiliate")),
               sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), data).repeat(0));
    ASSERT_TRUE(signInMember());
    open();
    ASSERT_EQ(holder->affiliateTier(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(texts("referral-tier-name"), QStringList{AccountActions::texts(nullptr)->tierBronze()});
    show(CommissionsScreen::rewardsTab);
    EXPECT_TRUE(texts("referral-level-rate").isEmpty());
}

// The page goes while each tab's load waits: the answer still reaches the holder
// and nothing touches the page.
TEST_F(CommissionsScreenTest, PageLeavesWhileALoadWaits) {
    ASSERT_TRUE(signInMember());
    sim::seedReferrals(serviceState(), member(), {3}, 4, now());
    struct Case {
        int tab;
        const char* method;
        const char* path;
    };
    const Case cases[] = {{CommissionsScreen::overviewTab, "GET", "/affiliate"},
                          {CommissionsScreen::networkTab, "POST", "/affiliate"},
                          {CommissionsScreen::earningsTab, "POST", "/commission"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        open();
        passTime(6 * 60'000);  // past every figure's freshness
        holdRequest(c.method, c.path);
        auto running = launch(asBool(screen->loadTab(c.tab, true)));
        leaveWhileItWaits(screen);
        spinUntil([&] { return running->done; });
        EXPECT_TRUE(running->done);
    }
    EXPECT_EQ(holder->downlineCountsByLevel(), (std::map<int, qint64>{{0, 3}}));
}

// Another account signs in while the first one's network load waits: the late
// answer is dropped and the page shows only the new account's (empty) network.
TEST_F(CommissionsScreenTest, AnotherAccountNeverSeesTheFirstOnesFigures) {
    ASSERT_TRUE(signInMember());
    sim::seedReferrals(serviceState(), member(), {5, 2}, 6, now());
    open();
    show(CommissionsScreen::networkTab);
    ASSERT_EQ(texts("referral-network-count").size(), 5);  // the first tier sees one level

    auto& other = serviceState().createAccount(QStringLiteral("other@nimbara.test"), QString(),
                                               QStringLiteral("other-pass1"), QStringLiteral("active"));
    Q_UNUSED(other);
    holdRequest("POST", "/affiliate");
    auto running = launch(asBool(screen->refresh()));
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    run(holder->logout());
    ASSERT_TRUE(signInWith(QStringLiteral("other@nimbara.test"), QStringLiteral("other-pass1")));
    sim.release();
    driveToEnd(time, running);
    settleWork();
    EXPECT_TRUE(texts("referral-network-count").isEmpty());
    EXPECT_EQ(texts("referral-network-empty"), QStringList{QStringLiteral("-")});
    show(CommissionsScreen::earningsTab);
    EXPECT_EQ(texts("referral-history-count"), QStringList{QStringLiteral("0")});
}

// Swiping over a tab's body moves to the tab beside it as a tap on its label does
// (it loads what that tab shows): a touchpad's sideways scroll counts once per
// gesture, a mouse drag once per release; right to left, the directions mirror.
TEST_F(CommissionsScreenTest, SwipesMoveBetweenTabs) {
    ASSERT_TRUE(signInMember());
    open();
    auto surface = [&] {
        return screen->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(screen->currentTab()))->viewport();
    };
    auto scroll = [&](std::initializer_list<std::pair<int, Qt::ScrollPhase>> steps) {
        for (const auto& [dx, phase] : steps) {
            QWidget* target = surface();
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(dx, 0), QPoint(dx, 0), Qt::NoButton, Qt::NoModifier,
                              phase, false);
            QApplication::sendEvent(target, &wheel);
        }
        settleWork();
    };
    auto drag = [&](QPointF by) {
        QWidget* target = surface();
        const QPointF from(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, target->mapToGlobal(from + by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        settleWork();
    };

    scroll({{0, Qt::ScrollBegin}, {-70, Qt::ScrollUpdate}, {-70, Qt::ScrollUpdate}, {-400, Qt::ScrollUpdate},
            {0, Qt::ScrollEnd}});
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::rewardsTab);  // one tab for the whole gesture
    EXPECT_EQ(hits("GET", "/commission"), 1);
    drag(QPointF(-150, 10));
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::networkTab);
    drag(QPointF(-40, 0));  // too short
    drag(QPointF(-120, 90));  // more down than across
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::networkTab);
    drag(QPointF(150, 0));
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::rewardsTab);
    scroll({{120, Qt::NoScrollPhase}});  // a tilting wheel's notch
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::overviewTab);
    scroll({{120, Qt::NoScrollPhase}});  // nothing before the first tab
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::overviewTab);

    screen->setLayoutDirection(Qt::RightToLeft);
    drag(QPointF(150, 0));
    EXPECT_EQ(screen->currentTab(), CommissionsScreen::rewardsTab);
}

}  // namespace
}  // namespace nimbara::test
