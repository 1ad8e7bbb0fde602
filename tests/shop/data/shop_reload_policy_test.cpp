// When the shop screen asks the holder for its lists and the membership again.
#include "account/state/member_fixture.h"

#include "app/shop/data/shop_reload_policy.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Runs a ShopReloadPolicy against a simulated service and checks when it fetches again and when it
// asks the screen to rebuild. The policy gets three callables from the fixture: one hands it the
// holder, one says whether the screen is shown, and one counts rebuilds. The tests load once with
// firstFrameLoad() and settle(), then move the test clock, empty the bonuses or change the
// account, and compare request and rebuild counts before and after. Throttling runs on that clock,
// so time passes for it only when a test advances it.
class ShopReloadPolicyTest : public MemberFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        makeHolders();
        // Both lambdas read the fixture at call time, so a test can flip shown without rebuilding
        // the policy.
        policy = std::make_unique<ShopReloadPolicy>([this] { return holder.get(); }, [this] { return shown; },
                                                    [rebuilds = rebuilds] { ++*rebuilds; });
    }
    void TearDown() override {
        // The flag is static, so a value left set would carry over into the next test in the same
        // process.
        ShopReloadPolicy::setReloadShopOnResume(false);
        // The policy goes before the base tears down, because its callables reach into this
        // fixture.
        policy.reset();
        AccountFixture::TearDown();
    }
    // Counts requests to every endpoint, sign-in included, so callers compare differences rather
    // than totals.
    int network() const { return sim.totalHits(); }

    bool shown = true;
    // Shared with the rebuild callback, which holds its own copy of the pointer and can still
    // count after the policy is gone.
    std::shared_ptr<int> rebuilds = std::make_shared<int>(0);
    std::unique_ptr<ShopReloadPolicy> policy;
};

}  // namespace

TEST_F(ShopReloadPolicyTest, TheReloadRules) {
    // Before the first frame's load nothing is reloaded, and no location remembered.
    run(policy->reloadOnResume());
    policy->onRouteChanged(QStringLiteral("/wallet"));
    EXPECT_EQ(network(), 0);

    policy->firstFrameLoad();
    EXPECT_TRUE(policy->initialLoadStarted());
    settle();
    EXPECT_EQ(hits("POST", "/public/product"), 1);
    EXPECT_EQ(hits("GET", "/public/rule"), 1);
    ASSERT_EQ(holder->products().size(), 5u);
    ASSERT_EQ(holder->bonuses().size(), 3u);

    struct Step {
        const char* name;
        std::function<void()> before;
        std::function<QCoro::Task<>()> action;
        bool reloads;       // the screen is rebuilt after a reload
        int requests;       // network requests made
    };
    // The steps build on each other and their order matters: the clock moves only in the third, so
    // the sign-in, share and pull-to-refresh steps reload although no further time has passed.
    const Step steps[] = {
        {"resume: the lists full, the same identity", [] {}, [this] { return policy->reloadOnResume(); }, false, 0},
        {"resume without bonuses within 30 s of the first load", [this] { holder->setBonuses(Json::array(), false); },
         [this] { return policy->reloadOnResume(); }, false, 0},
        {"30 s later: the bonuses from the cache, then the first refresh (plans and bonuses)",
         [this] { time.clock.advance(ShopReloadPolicy::kThrottleMs); }, [this] { return policy->reloadOnResume(); }, true,
         2},
        {"without bonuses again within 30 s", [this] { holder->setBonuses(Json::array(), false); },
         [this] { return policy->reloadOnResume(); }, false, 0},
        {"signed in meanwhile: another identity, the membership and the wallet too",
         [this] { ASSERT_TRUE(run(holder->login(kMember, kMemberPassword))); settle(); sim.resetControl(); },
         [this] { return policy->reloadOnResume(); }, true, 3},
        {"the same identity again", [] {}, [this] { return policy->reloadOnResume(); }, false, 0},
        {"back from a share: the bonuses, forced", [] { ShopReloadPolicy::setReloadShopOnResume(true); },
         [this] { return policy->reloadOnResume(); }, true, 1},
        {"the share's flag is spent", [] {}, [this] { return policy->reloadOnResume(); }, false, 0},
        {"hidden", [this] { shown = false; holder->setBonuses(Json::array(), false); },
         [this] { return policy->reloadOnResume(); }, false, 0},
        {"pull to refresh: plans, bonuses and the membership", [this] { shown = true; },
         [this] { return policy->reload(); }, true, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // Taken after before() has run, so the sign-in's own requests are not charged to the
        // reload: that step expects 3, whatever the login sent.
        const int before = network();
        const int rebuiltBefore = *rebuilds;
        run(step.action());
        settle();
        // Checks only whether a rebuild happened, not how many; the request count below must match
        // exactly.
        EXPECT_EQ(*rebuilds > rebuiltBefore, step.reloads);
        EXPECT_EQ(network() - before, step.requests);
    }
    EXPECT_FALSE(ShopReloadPolicy::reloadShopOnResume());
    EXPECT_EQ(policy->lastIdentity(), std::optional<QString>(QString::number(serviceState().findByEmail(kMember)->id)));
}

// Coming back to the shop from another place reloads (by the same rules); moving
// within the shop does not. Plans without the two-year plan are refreshed at once.
TEST_F(ShopReloadPolicyTest, RouteChangesAndAMissingTwoYearPlan) {
    policy->firstFrameLoad();
    settle();
    const struct {
        const char* location;
        bool reloads;
    } moves[] = {{"/shop", false}, {"/shop/plans", false}, {"/wallet", false}, {"/shop", true}, {"/order", false}};
    // The move is judged against the previous location: /shop after /wallet reloads, while
    // /shop/plans after /shop does not.
    for (const auto& move : moves) {
        SCOPED_TRACE(move.location);
        // Empty bonuses and an elapsed throttle make a reload due on each pass, so the route alone
        // decides the outcome.
        holder->setBonuses(Json::array(), false);
        time.clock.advance(ShopReloadPolicy::kThrottleMs);
        const int rebuiltBefore = *rebuilds;
        policy->onRouteChanged(QString::fromLatin1(move.location));
        settle();
        EXPECT_EQ(*rebuilds > rebuiltBefore, move.reloads);
    }

    // An old plan list without the two-year plan: reloaded within the throttle, and
    // refreshed once more than five minutes have passed since the last refresh.
    serviceState().products.pop_back();
    time.clock.advance(300'000);
    run(holder->refreshShopData(true));
    // Confirms that the product popped from the service was the two-year plan and that the holder
    // has taken over the shorter list.
    ASSERT_FALSE(ApiProvider::hasTwoYearPlan(holder->products()));
    time.clock.advance(300'000);
    const int plans = hits("POST", "/public/product");
    run(policy->reloadOnResume());
    settle();
    EXPECT_EQ(hits("POST", "/public/product"), plans + 1);
}

// A screen that goes away while its reload waits ends quietly.
TEST_F(ShopReloadPolicyTest, AScreenThatGoesAwayMeanwhile) {
    policy->firstFrameLoad();
    settle();
    // Signed in, a reload also asks for the membership, which is the request held below.
    ASSERT_TRUE(run(holder->login(kMember, kMemberPassword)));
    settle();
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/member")));
    // Launched rather than run to its end, since it cannot finish while the answer is held.
    auto reload = launch(asBool(policy->reload()));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    // Read once the reload is waiting, so rebuilds up to that point do not count against it.
    const int rebuilt = *rebuilds;
    // Destroys the policy while its coroutine is suspended; after the release it must still
    // finish, without another rebuild.
    policy.reset();
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return reload->done; }));
    EXPECT_EQ(*rebuilds, rebuilt);
}
