// The referral page's tabs, empty (an account without a network) and full, and the
// rewards tab at each tier the simulator's rule has.
#include "app/referral/screens/commissions_screen.h"
#include "simulator/service_state.h"
#include "simulator/shop_referral_control.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QPushButton>
#include <QScrollArea>

#include <vector>

namespace nimbara::screens {

namespace {

const QString kPassword = QStringLiteral("referral-pass1");

// Signs in an account of its own, made once with `direct` referrals below it
// (and a second and third level) and `commissions` commissions.
void signIn(Stage& stage, const QString& email, int direct, int commissions) {
    SimulatedService& service = stage.fixture<SimulatedService>();
    service.simulator().release();  // an answer an earlier state kept waiting
    sim::ServiceState& state = service.state();
    // Five tiers, so that the ladder has a next tier from the second to the fourth.
    state.rule["default_commission_rates"] = Json::array({0.1, 0.05, 0.03, 0.02, 0.01});
    state.rule["referral_requirements"] = Json::array({0, 10, 50, 100, 200});
    state.rule["revenue_requirements"] = Json::array({0, 50000, 250000, 500000, 1000000});
    if (!state.findByEmail(email)) {
        auto& account = state.createAccount(email, QString(), kPassword, QStringLiteral("active"));
        std::vector<int> levels;
        if (direct > 0) levels = {direct, direct / 2, direct / 4};
        sim::seedReferrals(state, account, levels, commissions, QDateTime(QDate(2027, 1, 15), QTime(9, 0), Qt::UTC));
    }
    ApiProvider& holder = service.holder();
    if (holder.isSignedIn()) stage.await(holder.logout(), QStringLiteral("the sign-out"));
    screens::signIn(stage, holder, email, kPassword);
}

// The service's spare domains for short links, also in the rule the service client
// holds from an earlier state.
void setShortDomains(Stage& stage, const Json& domains) {
    SimulatedService& service = stage.fixture<SimulatedService>();
    service.simulator().release();  // an answer an earlier state kept waiting
    service.state().rule["referral_short_domains"] = domains;
    if (const std::optional<Json>& held = service.service().heldRule(); held && held->contains("data")) {
        Json answer = *held;
        Json& data = answer["data"];
        Json& rule = data.contains("rule") && data["rule"].is_object() ? data["rule"] : data;
        rule["referral_short_domains"] = domains;
        service.service().holdRule(answer);
    }
}

void showTab(Stage& stage, int tab) {
    stage.provide(&stage.fixture<SimulatedService>().holder());
    auto* page = stage.show(new CommissionsScreen);
    stage.advance(1'000);
    if (tab != CommissionsScreen::overviewTab) {
        page->findChild<QPushButton*>(QStringLiteral("referral-tab-%1").arg(tab))->click();
        stage.advance(1'000);
    }
}

SceneState tabState(const char* name, int tab, int direct, int commissions, Json domains = Json::array()) {
    const QString email = QStringLiteral("%1@nimbara.test").arg(QString::fromLatin1(name));
    return {QString::fromLatin1(name), [email, tab, direct, commissions, domains](Stage& stage) {
                setShortDomains(stage, domains);
                signIn(stage, email, direct, commissions);
                showTab(stage, tab);
            }};
}

const SceneRegistration referralScene{
    {QStringLiteral("referral"),
     {
         tabState("overview", CommissionsScreen::overviewTab, 12, 25),
         tabState("overview-short-link", CommissionsScreen::overviewTab, 12, 25, Json::array({"Spare.Velmira-Link.test"})),
         {QStringLiteral("overview-code-loading"),
          [](Stage& stage) {
              // An account without a code of its own, its affiliate answer still out.
              setShortDomains(stage, Json::array());
              const QString email = QStringLiteral("overview-loading@nimbara.test");
              sim::ServiceState& state = stage.fixture<SimulatedService>().state();
              if (!state.findByEmail(email)) state.createAccount(email, QString(), kPassword, QStringLiteral("active"));
              state.findByEmail(email)->referralCode.clear();
              signIn(stage, email, 0, 0);
              stage.fixture<SimulatedService>().simulator().hold(QStringLiteral("GET"),
                                                                 sim::Simulator::api(QStringLiteral("/affiliate")));
              stage.awaitAnswers(1);
              stage.provide(&stage.fixture<SimulatedService>().holder());
              stage.show(new CommissionsScreen);
              stage.advance(1'000);
              stage.holdClock();
          }},
         {QStringLiteral("poster"),
          [](Stage& stage) {
              setShortDomains(stage, Json::array({"spare.velmira-link.test"}));
              signIn(stage, QStringLiteral("poster@nimbara.test"), 12, 25);
              showTab(stage, CommissionsScreen::overviewTab);
              // Below the code card on a narrow window: scrolled into view. The page may
              // rebuild its cards while the clock moves, so the card is looked up again
              // after each advance instead of kept.
              const auto showPoster = [&stage]() -> QWidget* {
                  auto* poster = stage.window()->findChild<QWidget*>(QStringLiteral("referral-poster-card"));
                  auto* area = stage.window()->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-0"));
                  if (poster && area) area->ensureWidgetVisible(poster, 0, 0);
                  return poster;
              };
              if (!showPoster()) return;
              stage.advance(100);
              if (QWidget* poster = showPoster()) stage.cropTo(poster);
          }},
         tabState("rewards-empty", CommissionsScreen::rewardsTab, 0, 0),
         tabState("rewards-tier-1", CommissionsScreen::rewardsTab, 4, 6),
         tabState("rewards-tier-2", CommissionsScreen::rewardsTab, 12, 25),
         tabState("rewards-tier-3", CommissionsScreen::rewardsTab, 52, 40),
         tabState("rewards-tier-5", CommissionsScreen::rewardsTab, 204, 60),
         tabState("network-empty", CommissionsScreen::networkTab, 0, 0),
         tabState("network", CommissionsScreen::networkTab, 12, 25),
         tabState("earnings-empty", CommissionsScreen::earningsTab, 0, 0),
         tabState("earnings", CommissionsScreen::earningsTab, 12, 25),
         {QStringLiteral("signed-out"),
          [](Stage& stage) {
              ApiProvider& holder = stage.fixture<SimulatedService>().holder();
              if (holder.isSignedIn()) stage.await(holder.logout(), QStringLiteral("the sign-out"));
              showTab(stage, CommissionsScreen::rewardsTab);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
