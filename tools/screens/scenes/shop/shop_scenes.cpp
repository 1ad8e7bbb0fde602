// The shop page signed out and with each membership card, the plan selector, the
// guest's gate, the bonus cards in each state, the share bonus's dialog and the
// share-bonus sheet, over the in-process simulator.
#include "app/account/state/api_provider.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/referral/sharebonus/share_bonus_sheet.h"
#include "app/shop/screen/bonus_card.h"
#include "app/shop/screen/bonus_section.h"
#include "app/shop/screen/plan_card.h"
#include "app/shop/screen/plan_selector.h"
#include "app/shop/screen/shop_screen.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace nimbara::screens {

namespace {

// The seeded account that the states below change in the simulator and sign in as.
const QString kMember = QStringLiteral("member@nimbara.test");
// Milliseconds in a day: 24 * 3'600'000.
constexpr qint64 kDayMs = 86'400'000;

// The member with this membership ("" for none), signed in; the guest instead.
ApiProvider& account(Stage& stage, const QString& status, qint64 msLeft, bool guest = false) {
    // The simulator's account is changed first and the holder signs in afterwards, so the app
    // learns of the membership from the service's answer. For the guest, `status` and `msLeft` are
    // not used.
    SimulatedService& service = stage.fixture<SimulatedService>();
    service.state().notices.clear();  // their popup would cover the page
    ApiProvider& holder = service.holder();
    if (guest) {
        // An earlier state may have left the member signed in, and that session has to end before
        // a guest can be made.
        if (holder.isSignedIn()) stage.await(holder.logout(), QStringLiteral("the member's sign-out"));
        // The exception ends just this state: the runner records it as a failure and goes on to
        // the next one.
        if (!stage.await(holder.createGuestSilently(), QStringLiteral("the guest's sign-in")))
            throw SceneFailure(QStringLiteral("no guest account"));
        return holder;
    }
    for (auto& [id, entry] : service.state().accounts) {
        if (entry.email != kMember) continue;
        // An empty status becomes "inactive" with a null expiry, so no date from an earlier state
        // stays behind. Otherwise the expiry is now plus msLeft, and a negative msLeft puts it in
        // the past.
        entry.memberStatus = status.isEmpty() ? QStringLiteral("inactive") : status;
        const qint64 now = TimeSource::instance().wallMs();
        entry.expiresAt = status.isEmpty() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(now + msLeft, Qt::UTC);
    }
    signIn(stage, holder, kMember, QStringLiteral("password123"));
    // Asks for the membership again after the sign-in, so that the holder has the values just
    // written to the account.
    stage.await(holder.refreshMembership(), QStringLiteral("the membership"));
    return holder;
}

ShopScreen* showShop(Stage& stage, ApiProvider& holder) {
    // The direct build: its prices and the plan selector.
    setDirectDistribution(true);
    // The holder is provided before the screen is constructed, so the screen can find it from the
    // start.
    stage.provide(&holder);
    auto* page = stage.show(new ShopScreen);
    // Not loading is not enough, since that also holds before the first request begins. The plans
    // must have arrived as a non-empty array too; until then products() may not be an array at
    // all.
    stage.advanceUntil([&holder] { return holder.products().is_array() && !holder.products().empty() && !holder.isLoading(); },
                       QStringLiteral("the plans"));
    stage.advance(500);
    return page;
}

// The shop with its bonus section open and the plans folded, the bonuses claimed as
// given (signed out without names).
ShopScreen* showBonuses(Stage& stage, std::optional<QStringList> claimed) {
    // A missing list and an empty one mean different things: std::nullopt shows the page signed
    // out, while an empty list shows the member with nothing claimed yet.
    SimulatedService& service = stage.fixture<SimulatedService>();
    ApiProvider* holder = &service.holder();
    if (!claimed && holder->isSignedIn()) stage.await(holder->logout(), QStringLiteral("the sign-out"));
    if (claimed) {
        // The claims are written before account() signs the member in, so the bonuses loaded later
        // already reflect them. The list replaces the whole earlier one, which keeps a state free
        // of claims made by another.
        for (auto& [id, entry] : service.state().accounts)
            if (entry.email == kMember) entry.claimedBonuses = {claimed->begin(), claimed->end()};
        holder = &account(stage, QStringLiteral("active"), 40 * kDayMs);
    }
    ShopScreen* page = showShop(stage, *holder);
    // The page must be up and the bonuses loaded before the sections are folded and opened; the
    // 300 at the end leaves time for that change to play out.
    stage.await(holder->loadBonuses(true), QStringLiteral("the bonuses"));
    page->setPlansExpanded(false);
    page->setBonusesExpanded(true);
    stage.advance(300);
    return page;
}

// Makes a state that does its work when it is entered, not at registration. The lambda keeps the
// bare pointer `status`, so callers must pass a string that lives as long as the program, such as
// a literal.
SceneState cardState(const char* name, const char* status, qint64 msLeft) {
    return {QString::fromLatin1(name), [status, msLeft](Stage& stage) {
                showShop(stage, account(stage, QString::fromLatin1(status), msLeft));
            }};
}

// The membership cards differ in their numbers alone: the trial has 3 days and 5 hours left
// (277'200'000 ms), and "expired" keeps the status "active" with an expiry two days back, so the
// date has to make it expired.
const SceneRegistration shop{
    {QStringLiteral("shop"),
     {
         {QStringLiteral("signed-out"), [](Stage& stage) { showShop(stage, stage.fixture<SimulatedService>().holder()); }},
         cardState("empty", "", 0),
         cardState("active", "active", 40 * kDayMs),
         cardState("active-ending", "active", 10 * kDayMs),
         cardState("trial", "trial", 3 * kDayMs + 5 * 3'600'000),
         cardState("expired", "active", -2 * kDayMs),
         {QStringLiteral("selector"),
          [](Stage& stage) {
              ShopScreen* page = showShop(stage, account(stage, QStringLiteral("active"), 40 * kDayMs));
              // The member's plans can come after the page's first settle on a busy machine.
              stage.advanceUntil([page] { return page->findChild<PlanCard*>(QStringLiteral("shop-product-3")) != nullptr; },
                                 QStringLiteral("the Quarterly plan card"));
              // Looked up again after the wait and not kept from before it, because the cards can
              // be replaced when the member's plans arrive.
              auto* card = page->findChild<PlanCard*>(QStringLiteral("shop-product-3"));
              card->button()->click();
              stage.advance(600);
              // Two things can go wrong, no sheet at all or a sheet with other content. Both leave
              // `selector` null and end in the same failure, so a picture of the bare page can't
              // pass for this state.
              ModalSheet* sheet = ModalSheet::top(stage.window());
              auto* selector = sheet ? qobject_cast<PlanSelector*>(sheet->content()) : nullptr;
              if (!selector) throw SceneFailure(QStringLiteral("the plan selector did not open"));
              // Set once the sheet is open, so the picture shows a quantity other than a single
              // plan.
              selector->setQuantity(3);
              stage.advance(300);
          }},
         {QStringLiteral("guest-gate"),
          [](Stage& stage) {
              // The last argument asks for the guest; the empty status and the 0 before it are
              // ignored on that path.
              ShopScreen* page = showShop(stage, account(stage, {}, 0, true));
              // The guest's own plans replace the ones shown before its sign-in.
              stage.advanceUntil([page] { return page->findChild<PlanCard*>(QStringLiteral("shop-product-2")) != nullptr; },
                                 QStringLiteral("the Monthly plan card"));
              // Starts the purchase directly with a plan written out by hand, so the state doesn't
              // depend on pressing a card's button. The wait before it still matters, as the page
              // behind the gate is in the picture.
              page->buyPlan(nlohmann::ordered_json{{"id", "2"}, {"name", "Monthly"}, {"price", 999}, {"period", 30}}, 1);
              stage.advance(600);
          }},
         {QStringLiteral("bonus-offers"), [](Stage& stage) { showBonuses(stage, std::nullopt); }},
         {QStringLiteral("bonus-claimable"), [](Stage& stage) { showBonuses(stage, QStringList{}); }},
         {QStringLiteral("bonus-claimed"),
          [](Stage& stage) {
              showBonuses(stage, QStringList{QStringLiteral("welcome_bonus"), QStringLiteral("share_bonus")});
          }},
         {QStringLiteral("bonus-card-states"),
          [](Stage& stage) {
              // Every state side by side, as the service can give them.
              const Json bonuses = Json::parse(R"([{"name":"share_bonus","days":1,"available":true},
                  {"name":"welcome_bonus","days":0.5,"claimed":true},
                  {"name":"vip_gift_bonus","days":0.02},
                  {"name":"holiday_bonus","days":2.5,"available":true}])");
              // Shows the section on its own without the shop page or an account, since no single
              // member would have this mix: two bonuses available, one claimed and one with
              // neither flag. The days include fractions: 0.5 is 12 hours and 0.02 is just under
              // 29 minutes.
              auto* column = new QWidget;
              auto* layout = new QVBoxLayout(column);
              layout->setContentsMargins(16, 16, 16, 16);
              layout->addWidget(new BonusSection(true, false, bonuses, {}));
              // The stretch takes the height left over, so the section stays at the top at its
              // natural height in the tall sizes.
              layout->addStretch(1);
              stage.show(column);
              stage.advance(300);
          }},
         {QStringLiteral("bonus-share-dialog"),
          [](Stage& stage) {
              // The empty list leaves the share bonus unclaimed, and the tap below needs it so to
              // open its dialog.
              ShopScreen* page = showBonuses(stage, QStringList{});
              auto* card = page->findChild<BonusCard*>(QStringLiteral("shop-bonus-share_bonus"));
              if (!card) throw SceneFailure(QStringLiteral("no share bonus card"));
              card->tap();
              stage.advance(600);
          }},
         {QStringLiteral("share-bonus-sheet"),
          [](Stage& stage) {
              showBonuses(stage, QStringList{});
              // The sheet is opened directly on the stage's window with a bonus written out here,
              // without going through the card and its dialog.
              ShareBonusSheet::open(stage.window(), Json{{"name", "share_bonus"}, {"days", 1}, {"available", true}});
              stage.advance(600);
              ModalSheet* sheet = ModalSheet::top(stage.window());
              // The cast checks that the topmost sheet is really this one before an option is
              // chosen on it.
              auto* panel = sheet ? qobject_cast<ShareBonusSheet*>(sheet->content()) : nullptr;
              if (!panel) throw SceneFailure(QStringLiteral("the share-bonus sheet did not open"));
              panel->selectOption(1);
              stage.advance(300);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
