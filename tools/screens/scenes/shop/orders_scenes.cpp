// The orders page empty, full (every status, a plan no longer sold), filtered to
// pending with none, and an order's details, over the in-process simulator.
#include "app/account/state/api_provider.h"
#include "app/shop/orders/orders_screen.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

namespace nimbara::screens {

namespace {

// The member signed in with `count` orders of every status.
ApiProvider& memberWithOrders(Stage& stage, int count) {
    // Seeds the simulator's own state and lets the app read it through its usual requests, so the
    // page shows what a real answer would give it.
    SimulatedService& service = stage.fixture<SimulatedService>();
    service.state().notices.clear();
    ApiProvider& holder = service.holder();
    signIn(stage, holder, QStringLiteral("member@nimbara.test"), QStringLiteral("password123"));
    qint64 account = 0;
    // Accounts are keyed by id, so the member's id has to be found by its email; the orders below
    // are tied to the account through it.
    for (const auto& [id, entry] : service.state().accounts)
        if (entry.email == QLatin1String("member@nimbara.test")) account = id;
    // Both lists are read with i % 4, so status and product go in step: order 0 is completed for
    // product 2, order 1 is pending for product 3, and order 3 is refunded for the product
    // "retired".
    const char* statuses[] = {"completed", "pending", "cancelled", "refunded"};
    const char* products[] = {"2", "3", "4", "retired"};
    const qint64 now = TimeSource::instance().wallMs();
    for (int i = 0; i < count; ++i) {
        sim::ServiceState::Order order;
        order.id = 88'000 + i;
        order.accountId = account;
        order.productId = QString::fromLatin1(products[i % 4]);
        order.productName = i % 4 == 3 ? QStringLiteral("Weekly") : QStringLiteral("Monthly");
        // Every order gets its own price: 999 for the first, 1099 for the second, 2099 for the
        // twelfth. The amount below cycles through 1, 2 and 3.
        order.price = 999 + 100 * i;
        order.amount = 1 + i % 3;
        order.status = QString::fromLatin1(statuses[i % 4]);
        // Orders lie seven hours apart, going back from now, so the twelfth is 77 hours old. The
        // qint64 cast keeps the product from overflowing an int, which it would do from i = 86 on.
        order.createdAt = QDateTime::fromMSecsSinceEpoch(now - qint64(i) * 7 * 3'600'000, Qt::UTC);
        order.updatedAt = order.createdAt;
        // Keyed by the order's own id, so seeding again replaces the orders with the same ids and
        // adds no duplicates.
        service.state().orders[order.id] = order;
    }
    stage.await(holder.loadProducts(), QStringLiteral("the plans"));
    return holder;
}

OrdersScreen* showOrders(Stage& stage, ApiProvider& holder, const QString& filter = QStringLiteral("all")) {
    // Set on the holder before the page exists, so that the page's first load already runs under
    // this filter.
    holder.setOrderFilter(filter);
    stage.provide(&holder);
    auto* page = stage.show(new OrdersScreen);
    // Waits for the load to end, however long the answer takes; the fixed 500 after it is for what
    // the page still does once the orders are there.
    stage.advanceUntil([&holder] { return !holder.isLoading(); }, QStringLiteral("the orders"));
    stage.advance(500);
    return page;
}

const SceneRegistration orders{
    {QStringLiteral("orders"),
     {
         {QStringLiteral("empty"), [](Stage& stage) { showOrders(stage, memberWithOrders(stage, 0)); }},
         {QStringLiteral("full"), [](Stage& stage) { showOrders(stage, memberWithOrders(stage, 12)); }},
         {QStringLiteral("pending-none"),
          [](Stage& stage) {
              // One order means just i = 0, which is completed, so the pending filter has nothing
              // among the seeded orders to show.
              ApiProvider& holder = memberWithOrders(stage, 1);
              showOrders(stage, holder, QStringLiteral("pending"));
          }},
         {QStringLiteral("details"),
          [](Stage& stage) {
              // Four orders are one full cycle of the statuses, so exactly one seeded order is
              // pending (i = 1) and the loop below opens its details.
              ApiProvider& holder = memberWithOrders(stage, 4);
              OrdersScreen* page = showOrders(stage, holder);
              for (const nlohmann::ordered_json& order : holder.orders())
                  if (order.value("status", std::string()) == "pending") page->showOrderDetails(order);
              stage.advance(600);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
