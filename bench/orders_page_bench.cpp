// The orders page with 5,000 orders against the same page with 10 (list_page_bench.h).
#include "bench/list_page_bench.h"

#include "app/shop/orders/orders_screen.h"

using namespace nimbara;

int main(int argc, char** argv) {
    bench::ListPage subject;
    subject.page = "orders page";
    subject.entries = "orders";
    subject.seed = [](sim::ServiceState& state, sim::ServiceState::Account& account, int count) {
        const char* statuses[] = {"completed", "pending", "cancelled", "refunded"};
        const qint64 accountId = account.id;
        for (auto it = state.orders.begin(); it != state.orders.end();)
            it = it->second.accountId == accountId ? state.orders.erase(it) : std::next(it);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            sim::ServiceState::Order order;
            order.id = 100'000 + i;
            order.accountId = accountId;
            order.productId = QString::number(1 + i % 5);
            order.productName = QStringLiteral("Monthly");
            order.price = 999;
            order.amount = 1 + i % 3;
            order.status = QString::fromLatin1(statuses[i % 4]);
            order.createdAt = now.addSecs(-qint64(i) * 600);
            order.updatedAt = order.createdAt;
            state.orders[order.id] = order;
        }
    };
    subject.load = [](ApiProvider& holder) { return holder.loadOrders(); };
    subject.make = [] { return new OrdersScreen; };
    subject.listOf = [](QWidget* page) { return static_cast<OrdersScreen*>(page)->list(); };
    return bench::runListPageBench(argc, argv, subject);
}
