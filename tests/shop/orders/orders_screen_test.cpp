// The orders page: how an order reads (title, amount, age, status), the summary and
// filters over the account holder, the details dialog and cancelling a pending
// order against the simulator, also when the page goes while an answer is held.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/motion/staggered_entrance.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/orders/order_presentation.h"
#include "app/shop/orders/orders_screen.h"
#include "app/shop/plans/format_money.h"

#include <nlohmann/json.hpp>

#include <QPushButton>

namespace nimbara::test {
namespace {

// Sets English as the current catalogue on each call, because another test in the same process may
// have left a different one set. The reference does not own the catalogue: it relies on the
// current one staying set while the caller uses it.
const AppLocalizations& en() {
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    return *AppLocalizations::current();
}

// Each plan lacks something different. p1 is complete, p2 has no name, so a title can only come
// from its period of 730 days, and p3 has just a price, so no title can be made from it.
Json plansFixture() {
    return Json::array({{{"id", "p1"}, {"name", "Monthly"}, {"price", 1990}, {"period", 30}},
                        {{"id", "p2"}, {"period", 730}, {"price", 5000}},
                        {{"id", "p3"}, {"price", 100}}});
}

TEST(OrderPresentation, TitlesAndAmounts) {
    const AppLocalizations& t = en();
    const Json plans = plansFixture();
    struct Case {
        const char* name;
        Json order;
        QString title;
        double cents;
    };
    // A plan that is found wins over the order's own fields: p1 gives 1990 * 3 = 5970, while the
    // order for the missing plan counts its own 999 * 2 = 1998. This holds even when the plan
    // knows less, so the p3 order stays without a title although it carries a product_name. A
    // price given as text counts as 0, an amount given as text as 1.
    const Case cases[] = {
        {"plan known, three units", Json{{"product_id", "p1"}, {"amount", 3}}, t.monthlyPackage(), 5970},
        {"plan gone, own name and price", Json{{"product_id", "gone"}, {"product_name", "Monthly"}, {"price", 999}, {"amount", 2}},
         t.monthlyPackage(), 1998},
        {"plan gone, nothing of its own", Json{{"product_id", "gone"}}, QString(), 0},
        {"two-year plan without a name", Json{{"product_id", "p2"}}, t.twoYearPackage(), 5000},
        {"known plan without name or period", Json{{"product_id", "p3"}, {"product_name", "Monthly"}}, QString(), 100},
        {"numeric product id", Json{{"product_id", 7}, {"price", 10}}, QString(), 10},
        {"price as text", Json{{"product_id", "gone"}, {"price", "999"}}, QString(), 0},
        {"amount as text counts as one", Json{{"product_id", "p1"}, {"amount", "3"}}, t.monthlyPackage(), 1990},
        {"no product id", Json{{"product_name", "Weekly"}, {"price", 300}}, t.weeklyPackage(), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrderPresentation::orderTitle(t, c.order, plans), c.title);
        EXPECT_DOUBLE_EQ(OrderPresentation::orderAmount(c.order, plans), c.cents);
    }
}

TEST(OrderPresentation, StatusesAndUnreadableOrders) {
    const AppLocalizations& t = en();
    const QColor plain(Qt::black);
    struct Case {
        const char* status;
        QString label;
        QColor colour;
        IconGlyph icon;
    };
    // Label, colour and icon are looked up separately and do not agree on what they accept.
    // "Completed" matches in all three whatever its case, but "complete" gets only the label and
    // falls back to the plain colour and the info icon. An unknown or empty status reads as
    // pending, yet without the pending colour, so the fallback can be told from a real pending
    // order.
    const Case cases[] = {
        {"pending", t.orderStatusPending(), QColor::fromRgba(0xFFFF9800), AppIcons::membershipTrialIcon},
        {"completed", t.orderStatusCompleted(), QColor::fromRgba(0xFF4CAF50), AppIcons::successIcon},
        {"Completed", t.orderStatusCompleted(), QColor::fromRgba(0xFF4CAF50), AppIcons::successIcon},
        {"complete", t.orderStatusCompleted(), plain, AppIcons::infoIcon},
        {"refunded", t.orderStatusRefunded(), plain, AppIcons::infoIcon},
        {"cancelled", QStringLiteral("Cancelled"), plain, AppIcons::infoIcon},
        {"canceled", QStringLiteral("Cancelled"), plain, AppIcons::infoIcon},
        {"on_hold", t.orderStatusPending(), plain, AppIcons::infoIcon},
        {"", t.orderStatusPending(), plain, AppIcons::infoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(OrderPresentation::statusLabel(t, QString::fromLatin1(c.status)), c.label);
        EXPECT_EQ(OrderPresentation::statusColor(QString::fromLatin1(c.status), plain), c.colour);
        EXPECT_EQ(OrderPresentation::statusIcon(QString::fromLatin1(c.status)).codePoint, c.icon.codePoint);
    }
    // An order needs an id, and a wrongly typed field refuses the whole order. That is stricter
    // than orderAmount, which counts an amount given as text as one.
    EXPECT_FALSE(OrderPresentation::tryParseOrder(Json::object()));
    EXPECT_FALSE(OrderPresentation::tryParseOrder(Json::array()));
    EXPECT_FALSE(OrderPresentation::tryParseOrder(Json{{"id", "1"}, {"amount", "three"}}));
    const std::optional<Order> bare = OrderPresentation::tryParseOrder(Json{{"id", "1"}});
    ASSERT_TRUE(bare);
    // A missing status is filled in as pending, in line with the label an empty status gets.
    EXPECT_EQ(bare->status, QStringLiteral("pending"));
}

TEST(OrderPresentation, TotalSpentCountsCompletedOrdersOnly) {
    const Json plans = plansFixture();
    // Only two entries add to the sum: the first with 1990 and "Completed" with 1990 * 2, together
    // 5970. The entry that is a plain string checks that a malformed list element is passed over
    // and does not end the sum.
    const Json orders = Json::array({{{"product_id", "p1"}, {"status", "completed"}},
                                     {{"product_id", "p1"}, {"status", "cancelled"}},
                                     {{"product_id", "p1"}, {"status", "pending"}},
                                     {{"product_id", "p1"}, {"status", "refunded"}},
                                     {{"product_id", "p1"}, {"status", "Completed"}, {"amount", 2}},
                                     {{"product_id", "p1"}},
                                     "not an order"});
    EXPECT_DOUBLE_EQ(OrderPresentation::totalSpent(orders, plans), 1990 * 3);
    // countWithStatus compares the raw text exactly, unlike totalSpent: "Completed" is not counted
    // under "completed", and the order without a status is not counted as pending.
    EXPECT_EQ(OrderPresentation::countWithStatus(orders, "completed"), 1);
    EXPECT_EQ(OrderPresentation::countWithStatus(orders, "pending"), 1);
}

TEST(OrderPresentation, TimeAgoOnTheManualClock) {
    // The clock has to be under manual control before now is read. With a running clock, time
    // passing between here and the calls below could push an age over a limit such as 60 seconds.
    ScopedManualClock time;
    const QDateTime now = nowUtc();
    struct Case {
        qint64 secondsAgo;
        QString text;
    };
    // Ages are cut to whole units: 36 hours are one full day and so read "Yesterday". The loop
    // subtracts secondsAgo, so the negative entry is a moment two days ahead.
    const Case cases[] = {
        {30, QStringLiteral("Just now")},
        {59 * 60, QStringLiteral("59 min ago")},
        {60, QStringLiteral("1 min ago")},
        {3600, QStringLiteral("1 hours ago")},
        {23 * 3600, QStringLiteral("23 hours ago")},
        {36 * 3600, QStringLiteral("Yesterday")},
        {6 * 86400, QStringLiteral("6 days ago")},
        {-2 * 86400, QStringLiteral("-2 days ago")},
    };
    for (const Case& c : cases) EXPECT_EQ(OrderPresentation::orderTimeAgo(now.addSecs(-c.secondsAgo)), c.text) << c.secondsAgo;
    // Exactly seven days is the first age shown as a date; six days, in the table above, is still
    // counted in words. Day and month go in as plain numbers, so they have no leading zeros.
    const QDateTime week = now.addDays(-7);
    EXPECT_EQ(OrderPresentation::orderTimeAgo(week),
              QStringLiteral("%1/%2/%3").arg(week.date().day()).arg(week.date().month()).arg(week.date().year()));
    EXPECT_EQ(OrderPresentation::orderTimeAgo(std::nullopt), QString());

    // On the page, in the catalogue's words; still the date from seven days on.
    const auto arabic = localizationsForLocale(LocaleId::fromTag(QStringLiteral("ar")));
    // The expected text comes from the catalogue itself, so the test checks which entry and which
    // number are chosen without holding Arabic wording of its own.
    EXPECT_EQ(OrderPresentation::orderTimeAgo(now.addDays(-3), *arabic), arabic->timeAgoDays(3));
    EXPECT_EQ(OrderPresentation::orderTimeAgo(now.addSecs(-2 * 3600), *arabic), arabic->timeAgoHours(2));
    EXPECT_EQ(OrderPresentation::orderTimeAgo(week, *arabic), OrderPresentation::orderTimeAgo(week));
    EXPECT_EQ(OrderPresentation::orderTimeAgo(std::nullopt, *arabic), QString());
}

// Seeds orders straight into the simulator's state for the signed-in member, then lets the page
// load them through the holder. Orders therefore have to be added before open(), since the page
// starts its load by itself when it appears.
class OrdersScreenTest : public ActionsFixture {
protected:
    // The base class comes first, since the page, the simulator and the sign-in used below belong
    // to it. The account id is looked up by e-mail because the seeded orders must belong to the
    // member who is signed in; with no match it stays 0.
    void SetUp() override {
        ActionsFixture::SetUp();
        en();
        page->resize(390, 844);
        ASSERT_TRUE(signInMember());
        for (const auto& [id, account] : serviceState().accounts)
            if (account.email == kMemberEmail) accountId = id;
    }
    // The screen goes before the base class takes down what it uses, and waitIdle lets work it had
    // started run out first. Deleting a null pointer does nothing, so a test may have removed the
    // screen already.
    void TearDown() override {
        delete screen;
        screen = nullptr;
        waitIdle();
        ActionsFixture::TearDown();
    }
    // Ids run 500, 501, 502 and so on from the size of the map, so they stay unique only while no
    // order is removed from it. Product "3" costs 2699 cents, any other 999, and the sums expected
    // in the tests are built on these two prices.
    qint64 addOrder(const char* status, const char* product = "2", qint64 amount = 1) {
        sim::ServiceState::Order order;
        order.id = 500 + qint64(serviceState().orders.size());
        order.accountId = accountId;
        order.productId = QString::fromLatin1(product);
        order.productName = QStringLiteral("Monthly");
        order.price = QLatin1String(product) == QLatin1String("3") ? 2699 : 999;
        order.amount = amount;
        order.status = QString::fromLatin1(status);
        // Taken from TimeSource rather than the system clock, so that the order's age follows the
        // clock the test moves. 3'600'000 ms puts the order one hour back.
        order.createdAt = QDateTime::fromMSecsSinceEpoch(TimeSource::instance().wallMs() - 3'600'000, Qt::UTC);
        order.updatedAt = order.createdAt;
        serviceState().orders[order.id] = order;
        return order.id;
    }
    // A second call needs the earlier screen deleted first: the pointer is overwritten here, and
    // the old screen would live on as a child of the page.
    void open() {
        screen = new OrdersScreen(page.get());
        screen->resize(page->size());
        screen->show();
        page->show();
        waitIdle();
        passTime(50);
    }
    // A label that does not exist gives an empty text, so comparing with a non-empty text also
    // proves that the label is there.
    QString textOf(const char* name) const {
        auto* label = screen->findChild<TextLabel*>(QString::fromLatin1(name));
        return label ? label->plainText() : QString();
    }
    QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Searches from the page and not from the screen, so that a dialog laid over the screen as its
    // sibling is found too.
    DialogAction* dialogAction(const char* name) const {
        return page->findChild<DialogAction*>(QString::fromLatin1(name));
    }

    // Also a child of page, but deleted by hand. Set it to null after each delete, or TearDown
    // would delete it a second time.
    OrdersScreen* screen = nullptr;
    qint64 accountId = 0;
};

TEST_F(OrdersScreenTest, SummaryFiltersAndEmptyStates) {
    open();
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("orders-empty")));
    // With no orders at all the detail line invites to shop; the same label has another text
    // further down, when orders exist but the filter leaves none.
    EXPECT_EQ(textOf("orders-message-detail"), en().startShoppingHint());
    delete screen;
    screen = nullptr;

    addOrder("completed", "2", 2);
    addOrder("cancelled");
    addOrder("completed", "3");
    open();
    EXPECT_EQ(textOf("orders-total-count"), QStringLiteral("3"));
    // The first order counts twice for its amount of 2: 999 * 2 + 2699 = 4697 cents. The cancelled
    // one is in the count of 3 but not in the sum.
    EXPECT_EQ(textOf("orders-total-spent"), formatMoney(999 * 2 + 2699));
    EXPECT_EQ(button("orders-filter-all")->text(), QStringLiteral("All  3"));
    EXPECT_EQ(button("orders-filter-completed")->text(), QStringLiteral("Completed  2"));
    // A filter with nothing behind it shows its bare name, not a zero.
    EXPECT_EQ(button("orders-filter-pending")->text(), QStringLiteral("Pending"));
    ASSERT_TRUE(screen->list());
    EXPECT_EQ(screen->list()->itemCount(), 3);

    button("orders-filter-pending")->click();
    EXPECT_EQ(holder->orderFilter(), QStringLiteral("pending"));
    EXPECT_EQ(textOf("orders-message-detail"), en().noOrdersWithStatus(QStringLiteral("Pending")));
    // The filter narrows the list only; the summary goes on counting all orders.
    EXPECT_EQ(textOf("orders-total-count"), QStringLiteral("3"));
    // The filter outlives the page.
    delete screen;
    screen = nullptr;
    open();
    // The choice is kept in the holder, so a new screen starts with it and has to mark the
    // matching button as checked.
    EXPECT_EQ(holder->orderFilter(), QStringLiteral("pending"));
    EXPECT_TRUE(button("orders-filter-pending")->isChecked());
    button("orders-filter-completed")->click();
    EXPECT_EQ(screen->list()->itemCount(), 2);
    run(holder->logout());
    // Signing out puts the filter back, so the next account does not begin with the last one's
    // choice.
    EXPECT_EQ(holder->orderFilter(), QStringLiteral("all"));
}

TEST_F(OrdersScreenTest, CardsAreBuiltAsTheyComeIntoView) {
    for (int i = 0; i < 300; ++i) addOrder(i % 2 ? "completed" : "pending");
    open();
    ASSERT_TRUE(screen->list());
    EXPECT_EQ(screen->list()->itemCount(), 300);
    // The bounds are loose because the number of built cards depends on how many fit the 844 pixel
    // page. What matters is that it is far below 300, yet not zero.
    EXPECT_LT(screen->list()->builtCount(), 40);
    EXPECT_GT(screen->list()->builtCount(), 0);

    // The first cards come in one after another with the first load, then draw plainly.
    QWidget* first = screen->list()->itemWidget(0);
    ASSERT_TRUE(first);
    // open() moves the clock by only 50 ms, so the entrance is still running and the card still
    // has its effect. Once the entrance is over the effect must be gone, since otherwise the card
    // would go on being drawn through it.
    EXPECT_TRUE(first->graphicsEffect());
    passTime(StaggeredEntrance::kDurationMs);
    EXPECT_TRUE(screen->cardEntrance()->hasEnded());
    EXPECT_FALSE(first->graphicsEffect());
}

TEST_F(OrdersScreenTest, DetailsCancelAPendingOrderOnce) {
    const qint64 pending = addOrder("pending");
    addOrder("completed");
    open();
    // The details are opened with the holder's own entries, not with hand-made ones. The loop
    // sorts them by status, which works because exactly one order of each kind was added.
    Json pendingOrder, completedOrder;
    for (const Json& order : holder->orders())
        (order["status"] == "pending" ? pendingOrder : completedOrder) = order;
    screen->showOrderDetails(completedOrder);
    passTime(400);
    EXPECT_FALSE(dialogAction("order-details-cancel"));
    ASSERT_TRUE(dialogAction("order-details-close"));
    dialogAction("order-details-close")->click();
    // The first dialog has to be gone before the next one opens, as dialogAction searches the
    // whole page and could find a button of the old one.
    passTime(400);

    screen->showOrderDetails(pendingOrder);
    passTime(400);
    DialogAction* cancel = dialogAction("order-details-cancel");
    ASSERT_TRUE(cancel);
    cancel->click();
    cancel->click();  // the dialog is closing: one cancel
    waitIdle();
    passTime(400);
    EXPECT_EQ(serviceState().orders.at(pending).status, QStringLiteral("cancelled"));
    // The request count is what proves the single cancel: the final status would be the same after
    // two.
    EXPECT_EQ(sim.hits("DELETE", sim::Simulator::api(QStringLiteral("/order/%1").arg(pending))), 1);
    EXPECT_EQ(shown(), en().orderCancelledSuccess());
    EXPECT_EQ(button("orders-filter-completed")->text(), QStringLiteral("Completed  1"));
}

TEST_F(OrdersScreenTest, ThePageGoesWhileItsLoadOrACancelIsHeld) {
    addOrder("completed");
    // The hold must be in place before the screen exists, since its load starts at once. open()
    // cannot be used here because it waits for idle, while this answer has to stay out.
    holdRequest("GET", QStringLiteral("/order"));
    screen = new OrdersScreen(page.get());
    screen->show();
    page->show();
    leaveWhileItWaits(screen);

    const qint64 pending = addOrder("pending");
    open();
    Json order;
    for (const Json& entry : holder->orders())
        if (entry["status"] == "pending") order = entry;
    // Set only after open() has finished, so that just the cancel of this one order is held and
    // the load is not.
    holdRequest("DELETE", QStringLiteral("/order/%1").arg(pending));
    screen->cancelOrder(order);
    leaveWhileItWaits(screen);
    // The request had already gone out, so the order is cancelled in the service although the
    // screen that asked for it no longer exists.
    EXPECT_EQ(serviceState().orders.at(pending).status, QStringLiteral("cancelled"));
}

TEST_F(OrdersScreenTest, AFailedLoadShowsTheErrorAndRetry) {
    addOrder("completed");
    open();
    // Scripted after open(), so the first load succeeds and there is a list to keep when the
    // second one fails.
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/order")), sim::ScriptedAnswer::envelope(500, QStringLiteral("Internal error")));
    run(screen->loadOrders());
    waitIdle();
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("orders-error")));
    ASSERT_TRUE(button("orders-retry"));
    EXPECT_EQ(textOf("orders-total-count"), QStringLiteral("1")) << "a failure keeps the list";
}

}  // namespace
}  // namespace nimbara::test
