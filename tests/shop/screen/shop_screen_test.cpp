// The shop page over the account holder and the simulator: the membership card it
// picks, the plans, and every way a purchase starts (throttles, sign-in, the guest
// gate, the plan selector, the checkout) and ends, also when the page goes first.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/notices/bell/notice_bell.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/checkout/payment_method_tile.h"
#include "app/shop/checkout/payment_methods_view.h"
#include "app/shop/screen/membership_card.h"
#include "app/shop/screen/plan_card.h"
#include "app/shop/screen/plan_grid.h"
#include "app/shop/screen/plan_selector.h"
#include "app/shop/screen/shop_screen.h"
#include "support/held_answer.h"

#include <nlohmann/json.hpp>

#include <QPushButton>
#include <QTest>

namespace nimbara::test {
namespace {

// What the shop asked the checkout for, and what the checkout answers.
struct CheckoutCalls {
    // One request to the checkout. The total covers the whole quantity and is in the same unit as
    // PlanSelector::unitCents.
    struct Call {
        Json plan;
        double total = 0;
        int quantity = 0;
    };
    std::vector<Call> calls;
    // Empty stands for a checkout that was closed without paying.
    std::optional<QVariantMap> answer;
    // Closing it keeps the fake checkout waiting, as an open sheet would, until a test releases
    // it.
    Hold hold;
};

// Stands in for the checkout sheet. The call is recorded before the wait, so a test can count
// checkouts while one is still open. The plan is taken by value and lives in the coroutine; the
// record is reached through a pointer and has to outlive the wait.
QCoro::Task<std::optional<QVariantMap>> fakeCheckout(CheckoutCalls* into, Json plan, double total, int quantity) {
    into->calls.push_back({std::move(plan), total, quantity});
    co_await into->hold.pass();
    // Read after the wait, so the answer may still be set while the checkout is open, and copied,
    // so it also serves the next purchase.
    std::optional<QVariantMap> answer = into->answer;
    co_return answer;
}

// A paid answer. The cashback flag is the one part that varies, since it decides whether the shop
// moves on to the wallet.
QVariantMap paid(bool cashback) {
    return {{QStringLiteral("success"), true}, {QStringLiteral("order_id"), QStringLiteral("7")},
            {QStringLiteral("payment_method"), QStringLiteral("card")},
            {QStringLiteral("cashback_credited"), cashback}};
}

class ShopScreenTest : public ActionsFixture {
protected:
    // Tests start in the direct build, where buying goes through the plan selector; those for the
    // store build switch it off themselves.
    void SetUp() override {
        ActionsFixture::SetUp();
        NoticeBell::install();  // the header's bell, which the root gives the page
        setDirectDistribution(true);
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        page->resize(834, 1194);
    }
    // The order matters. The screen goes first, then a checkout that is still held is let go, and
    // the wait gives its coroutine time to end while the fixture's record still exists. The
    // distribution flag outlives a test, so it is put back for the next one.
    void TearDown() override {
        delete screen;
        screen = nullptr;
        checkout.hold.release();
        setDirectDistribution(true);
        waitIdle();
        ActionsFixture::TearDown();
    }

    // Shows the page with the fake checkout and returns when its load has settled. The fake is set
    // before the page is shown, so no purchase can reach the real sheet. A test that needs other
    // service data or an expired membership prepares it before this call.
    void open() {
        screen = new ShopScreen(page.get());
        CheckoutCalls* calls = &checkout;
        screen->setOpenDialog([calls](QWidget*, Json plan, double total, int quantity) {
            return fakeCheckout(calls, std::move(plan), total, quantity);
        });
        screen->resize(page->size());
        screen->show();
        page->show();
        waitIdle();
        passTime(50);
    }

    // Finds a loaded product by id. The ids are compared as JSON text, so the string "2" matches
    // and the number 2 would not. If the product isn't loaded, a bare object with just the id
    // comes back, with no price or period.
    Json plan(const char* id) const {
        for (const Json& entry : holder->products())
            if (entry.value("id", Json("")).dump() == Json(id).dump()) return entry;
        return Json{{"id", id}};
    }
    // Null when the plan has no card, so tests assert it before clicking.
    PlanCard* card(const QString& id) const { return screen->findChild<PlanCard*>(QStringLiteral("shop-product-") + id); }
    // The sheets open over the page (not those on their way out).
    QList<ModalSheet*> sheets() const {
        QList<ModalSheet*> open;
        // A closing sheet remains a child of the page while it animates out; counting it would
        // make one open sheet look like two.
        for (ModalSheet* sheet : page->findChildren<ModalSheet*>())
            if (!sheet->isClosing()) open << sheet;
        return open;
    }
    // Looks at the topmost sheet alone, and gives null when there is none or when it holds
    // something other than a selector.
    PlanSelector* selector() const {
        ModalSheet* top = ModalSheet::top(page.get());
        return top ? qobject_cast<PlanSelector*>(top->content()) : nullptr;
    }
    // Confirms the open selector with `quantity`; its sheet closes first.
    void confirm(int quantity) {
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run.
        ASSERT_TRUE(selector());
        selector()->setQuantity(quantity);
        selector()->purchaseButton()->click();
        waitIdle();
        // Time for the selector's sheet to finish closing. It also counts towards the purchase
        // throttle, which matters to tests that buy twice in a row.
        passTime(400);
    }
    // Asks for visibility too, since a dialog on its way out can still have an action with the
    // same label.
    DialogAction* dialogAction(const QString& label) const {
        for (DialogAction* action : page->findChildren<DialogAction*>())
            if (action->label() == label && action->isVisible()) return action;
        return nullptr;
    }
    // Changes the account in the simulated service only; the page shows it after the holder has
    // refreshed the membership. The expiry is counted from the tests' TimeSource, and a negative
    // offset puts it in the past.
    void setMembership(const QString& status, qint64 msFromNow) {
        for (auto& [id, account] : serviceState().accounts)
            if (account.email == kMemberEmail) {
                account.memberStatus = status;
                account.expiresAt = QDateTime::fromMSecsSinceEpoch(TimeSource::instance().wallMs() + msFromNow, Qt::UTC);
            }
    }

    ShopScreen* screen = nullptr;
    CheckoutCalls checkout;
};

TEST_F(ShopScreenTest, WithoutTheHolderOnlyASpinner) {
    // A plain widget with no account holder above it, in place of the fixture's page.
    QWidget bare;
    ShopScreen alone(&bare);
    bare.show();
    EXPECT_TRUE(alone.findChild<QWidget*>(QStringLiteral("shop-spinner")));
    EXPECT_FALSE(alone.findChild<QWidget*>(QStringLiteral("shop-page")));
}

TEST_F(ShopScreenTest, SignedOutSeesThePlansAndIsAskedToSignInBeforeBuying) {
    open();
    ASSERT_TRUE(screen->membershipCard());
    EXPECT_EQ(screen->membershipCard()->state(), MembershipFigures::Card::signedOut);
    ASSERT_TRUE(screen->planGrid());
    EXPECT_EQ(screen->planGrid()->cards().size(), 5);
    ASSERT_TRUE(card("4"));
    EXPECT_TRUE(card("4")->highlighted());  // the Annual plan, "Most Popular"
    EXPECT_EQ(card("4")->badgeLabel()->plainText(), QStringLiteral("Most Popular"));
    EXPECT_FALSE(card("2")->highlighted());

    // Refused before the checkout: the result is false, the message is shown and no call is
    // recorded.
    EXPECT_FALSE(run(screen->buyPlan(plan("2"), 1)));
    EXPECT_EQ(shown(), QStringLiteral("Please login first to purchase packages"));
    EXPECT_TRUE(checkout.calls.empty());
    screen->membershipCard()->actionButton()->click();
    // The whole list is compared, so this also shows that the refused purchase above did not go to
    // the sign-in page by itself.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /login")});
}

TEST_F(ShopScreenTest, RebuildsKeepTheBellAndThePage) {
    ASSERT_TRUE(signInMember());
    open();
    // The bells are compared by pointer below: a rebuilt bell would look the same but be another
    // object, and would ask for its unread count again.
    const QList<NoticeBell*> bells = screen->findChildren<NoticeBell*>();
    ASSERT_EQ(bells.size(), 1);
    QWidget* page = screen->findChild<QWidget*>(QStringLiteral("shop-page"));
    // Taken after the page has settled, so the bell's own first request is not counted against the
    // rebuilds.
    const int counts = sim.hits("GET", sim::Simulator::api("/notices/unread-count"));
    for (int i = 0; i < 3; ++i) {
        holder->notifyListeners();
        waitIdle();
    }
    EXPECT_EQ(screen->findChildren<NoticeBell*>(), bells);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("shop-page")), page);
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/notices/unread-count")), counts);
}

TEST_F(ShopScreenTest, CardStatesFollowTheAccount) {
    struct Case {
        const char* status;
        qint64 msFromNow;
        MembershipFigures::Card card;
    };
    // The offsets are in milliseconds, 86'400'000 to a day: 20 days left, 3 days left, and one day
    // past. In the last case the status still says "active", so the date has to win over the
    // status for the card to read as expired.
    const Case cases[] = {
        {"active", 20LL * 86'400'000, MembershipFigures::Card::active},
        {"trial", 3LL * 86'400'000, MembershipFigures::Card::trial},
        {"active", -86'400'000, MembershipFigures::Card::expired},
    };
    ASSERT_TRUE(signInMember());
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        setMembership(QString::fromLatin1(c.status), c.msFromNow);
        // The page stays open through all the cases, so each refresh has to change the card that
        // is already on screen.
        run(holder->refreshMembership());
        waitIdle();
        ASSERT_TRUE(screen->membershipCard());
        EXPECT_EQ(screen->membershipCard()->state(), c.card);
    }
}

TEST_F(ShopScreenTest, DirectBuildChoosesAQuantityAndOpensOneCheckout) {
    ASSERT_TRUE(signInMember());
    open();
    ASSERT_TRUE(card("2"));
    card("2")->button()->click();
    card("2")->button()->click();  // a double tap
    passTime(600);
    card("2")->button()->click();  // past the card's throttle, while the selector is open
    // Two different guards are at work: no time passes between the first two clicks, so the
    // throttle drops the second, while the third comes after it and is stopped by the selector
    // already being open.
    EXPECT_EQ(sheets().size(), 1);
    ASSERT_TRUE(selector());
    // Set before confirming, because the fake checkout would otherwise answer at once and the
    // purchase would be over before the checks below.
    checkout.hold.closed = true;  // the checkout stays open
    confirm(3);
    ASSERT_EQ(checkout.calls.size(), 1u);
    const CheckoutCalls::Call& call = checkout.calls.front();
    EXPECT_EQ(call.quantity, 3);
    // The quantity travels twice, as an argument and inside the plan, and the two have to agree.
    EXPECT_EQ(call.plan["quantity"], 3);
    EXPECT_EQ(call.plan["id"], "2");
    EXPECT_DOUBLE_EQ(call.total, 3 * PlanSelector::unitCents(call.plan));
    EXPECT_TRUE(screen->purchasing());
    // Longer than the one-second purchase throttle, so what refuses the next attempts is the open
    // checkout and not the time.
    passTime(1'100);
    card("3")->button()->click();
    EXPECT_TRUE(sheets().isEmpty()) << "no selector while the checkout is open";
    EXPECT_FALSE(run(screen->buyPlan(plan("3"), 1)));
    EXPECT_EQ(checkout.calls.size(), 1u);
}

TEST_F(ShopScreenTest, StoreBuildBuysOneUnitAtOnce) {
    setDirectDistribution(false);
    ASSERT_TRUE(signInMember());
    open();
    ASSERT_TRUE(card("2"));
    QTest::mouseClick(card("2"), Qt::LeftButton);  // the card itself
    // The card and its button lead to the same purchase. With no time between the two clicks the
    // second is dropped, which leaves one checkout.
    card("2")->button()->click();
    waitIdle();
    EXPECT_TRUE(sheets().isEmpty());
    ASSERT_EQ(checkout.calls.size(), 1u);
    EXPECT_EQ(checkout.calls.front().quantity, 1);
    // Without a selector the quantity is fixed at 1, so the total is the price of a single unit.
    EXPECT_DOUBLE_EQ(checkout.calls.front().total, PlanSelector::unitCents(checkout.calls.front().plan));
}

TEST_F(ShopScreenTest, RenewGoesThroughThePlanEntryWithItsThrottle) {
    ASSERT_TRUE(signInMember());
    // The membership expires in the service and is refreshed before the page opens, so the card
    // starts as expired and its button means renew.
    setMembership(QStringLiteral("active"), -86'400'000);
    run(holder->refreshMembership());
    open();
    ASSERT_EQ(screen->membershipCard()->state(), MembershipFigures::Card::expired);
    screen->membershipCard()->actionButton()->click();
    ASSERT_TRUE(selector()) << "renew opens the selector as a plan card does";
    EXPECT_EQ(sheets().size(), 1);
    confirm(1);
    ASSERT_EQ(checkout.calls.size(), 1u);
    EXPECT_EQ(checkout.calls.front().plan["id"], "5");  // the dearest plan
    // The checkout closes without a purchase; the same plan bought again within a
    // second from its card is the same purchase key, and is dropped.
    checkout.hold.release();
    waitIdle();
    card("5")->button()->click();
    confirm(1);
    EXPECT_EQ(checkout.calls.size(), 1u);
    // Now more than a second has gone by, so the same plan is a new purchase and the count goes
    // from 1 to 2.
    passTime(1'100);
    card("5")->button()->click();
    confirm(1);
    EXPECT_EQ(checkout.calls.size(), 2u);
}

TEST_F(ShopScreenTest, UpgradeWithoutPlansSaysSo) {
    ASSERT_TRUE(signInMember());
    // Emptied before the page opens, so its load brings no plans at all.
    serviceState().products.clear();
    open();
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("shop-no-products")));
    screen->upgradeMembership();
    EXPECT_EQ(shown(), QStringLiteral("No upgrade packages are available yet."));
    // With no plan to renew there is nothing to open a selector for.
    screen->renewMembership();
    EXPECT_TRUE(sheets().isEmpty());
}

TEST_F(ShopScreenTest, APaidPurchaseRefreshesTheAccountAndGoesToTheWalletForCashback) {
    ASSERT_TRUE(signInMember());
    open();
    checkout.answer = paid(true);
    // The counts are taken after opening, so the differences below belong to the purchase and not
    // to the page's first load.
    const int members = sim.hits("GET", sim::Simulator::api("/member"));
    const int orders = sim.hits("GET", sim::Simulator::api("/order"));
    const int wallets = sim.hits("GET", sim::Simulator::api("/wallet"));
    setDirectDistribution(false);
    EXPECT_TRUE(run(screen->buyPlan(plan("3"), 1)));
    // One more request of each kind: the refresh after a purchase has to fetch all three, and none
    // of them twice.
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/member")), members + 1);
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/order")), orders + 1);
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/wallet")), wallets + 1);
    EXPECT_EQ(shown(), QStringLiteral("Purchase successful"));
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/wallet")});

    // The list keeps growing, so it is cleared to show that a purchase without cashback stays on
    // the shop page.
    navigator.visited.clear();
    checkout.answer = paid(false);
    // The same plan is bought again, so the one-second throttle has to pass first; otherwise the
    // purchase would be dropped and return false.
    passTime(1'100);
    EXPECT_TRUE(run(screen->buyPlan(plan("3"), 1)));
    EXPECT_TRUE(navigator.visited.isEmpty());
    checkout.answer = std::nullopt;  // closed without paying: no message
    passTime(1'100);
    EXPECT_FALSE(run(screen->buyPlan(plan("3"), 1)));
}

TEST_F(ShopScreenTest, TheCheckoutOffersTheWalletsBalanceWithoutAVisitToTheWalletPage) {
    // A run in which the wallet page was never opened: the sheet opens, the wallet's
    // figures come in, and the balance tile offers them.
    for (auto& [id, account] : serviceState().accounts)
        if (account.email == kMemberEmail) account.balance = 9800;
    ASSERT_TRUE(signInMember());
    // The precondition of the whole test: had the wallet been loaded already, the sheet would not
    // need to fetch it.
    ASSERT_FALSE(holder->walletKnown());
    // This is the shop's real checkout sheet, not the fake, and no shop page exists yet. It is
    // launched without waiting for its result, since it ends when the sheet is closed.
    auto opened = launch(ShopScreen::showCheckoutDialog(page.get(), plan("3"), 999, 1));
    ModalSheet* sheet = ModalSheet::top(page.get());
    auto* checkoutScreen = sheet ? qobject_cast<CheckoutScreen*>(sheet->content()) : nullptr;
    ASSERT_TRUE(checkoutScreen);
    // Waits for both conditions, since the wallet's figures and the choice of methods need not
    // come in a fixed order. The limit of 40 rounds makes a stuck load fail the assertions below
    // and not hang the test.
    for (int i = 0; i < 40 && (!holder->walletKnown() || checkoutScreen->flow().stage() != PaymentState::selectMethod);
         ++i)
        passTime(100);
    ASSERT_TRUE(holder->walletKnown()) << "the sheet loads the wallet's figures";
    ASSERT_EQ(checkoutScreen->flow().stage(), PaymentState::selectMethod);
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/wallet")), 1);
    PaymentMethodTile* balance = checkoutScreen->methodsView()->tile("balance");
    ASSERT_TRUE(balance);
    // The wallet's detail (its available balance) is a second real answer.
    for (int i = 0; i < 50 && !balance->isEnabled(); ++i) {
        // The condition is never true, so this simply runs the event loop for 20 ms of its own,
        // letting a real answer arrive before the test's clock moves on.
        spinUntil([] { return false; }, 20);
        passTime(100);
    }
    EXPECT_TRUE(balance->isEnabled());
    // The balance of 9800 is in cents, hence A$98.00.
    EXPECT_EQ(balance->content().subtitle,
              AppLocalizations::of(page.get())->balanceAvailable() + QStringLiteral(": A$98.00"));

    checkoutScreen->leave();
    // The task is done some time after leaving, so the wait goes round until it reports its end.
    for (int i = 0; i < 40 && !opened->done; ++i) passTime(100);
    EXPECT_TRUE(opened->done);

    // The shop's own open brings them with the account's data: the next sheet has
    // them at once, without another load within the freshness window.
    open();
    EXPECT_EQ(sim.hits("GET", sim::Simulator::api("/wallet")), 1);
}

TEST_F(ShopScreenTest, AGuestMustRegisterBeforePaying) {
    ASSERT_TRUE(run(holder->createGuestSilently()));
    open();
    for (const char* choice : {"Cancel", "Create Account Now"}) {
        SCOPED_TRACE(choice);
        navigator.visited.clear();
        // Both rounds buy the same plan, so without this pause the throttle would drop the second
        // one and no dialog would appear.
        passTime(1'100);
        // Launched and not waited for: the purchase stands still until the dialog is answered a
        // few lines below.
        auto buying = launch(screen->buyPlan(plan("2"), 1));
        passTime(400);
        DialogAction* action = dialogAction(QString::fromLatin1(choice));
        ASSERT_TRUE(action);
        action->click();
        waitIdle();
        passTime(400);
        ASSERT_TRUE(buying->done);
        // Either choice ends this purchase, as the user is still a guest afterwards. The choices
        // differ only in whether the registration page was visited.
        EXPECT_FALSE(*buying->result);
        // The registration page was left without registering: still a guest, no checkout.
        EXPECT_EQ(navigator.visited.contains(QStringLiteral("push /register?from=purchase")),
                  QString::fromLatin1(choice) != QLatin1String("Cancel"));
        EXPECT_TRUE(checkout.calls.empty());
    }
}

TEST_F(ShopScreenTest, ThePageGoesWhileItsLoadIsHeld) {
    // The hold is in place before the page exists, because the page asks for the products on its
    // own as soon as it loads. The page is shown by hand here, as open() waits for the load to
    // settle.
    holdRequest("POST", QStringLiteral("/public/product"));
    screen = new ShopScreen(page.get());
    screen->show();
    page->show();
    leaveWhileItWaits(screen);
}

TEST_F(ShopScreenTest, ThePageGoesWhileTheCheckoutIsOpen) {
    ASSERT_TRUE(signInMember());
    setDirectDistribution(false);
    open();
    // The answer is a successful one, so the purchase has its follow-up work ahead of it, the
    // refresh, the message and the wallet, when it resumes after the page has gone.
    checkout.answer = paid(true);
    checkout.hold.closed = true;
    auto buying = launch(screen->buyPlan(plan("2"), 1));
    ASSERT_TRUE(checkout.hold.holding());
    // The wait is in the fake checkout and not in the simulator, so the two functions tell how to
    // see that it is waiting and how to let it go.
    leaveWhileItWaits(screen, [this] { return checkout.hold.holding(); }, [this] { checkout.hold.release(); });
    // The purchase has to come to an end even without its page; a coroutine left hanging would
    // fail here.
    ASSERT_TRUE(buying->done);
}

TEST_F(ShopScreenTest, SigningOutWhileTheSelectorIsOpenBuysNothing) {
    ASSERT_TRUE(signInMember());
    open();
    card("2")->button()->click();
    ASSERT_TRUE(selector());
    // Signing out leaves the selector open, and confirm() relies on that. The session therefore
    // has to be checked again when the purchase is confirmed, not just when the card is tapped.
    run(holder->logout());
    waitIdle();
    confirm(1);
    EXPECT_TRUE(checkout.calls.empty());
    EXPECT_EQ(shown(), QStringLiteral("Please login first to purchase packages"));
}

}  // namespace
}  // namespace nimbara::test
