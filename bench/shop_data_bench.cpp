// The shop's and the wallet's readings at start-up, each against a bare nlohmann
// parse of the same JSON text, in one run:
//   plans:        500 products as the settings keep them ("cached_products"): the
//                 parse, the list check and ProductHelper::normalizeProducts;
//   orders:       5,000 orders of a GET /order answer's data: the parse, every order
//                 read into its map form (taking the parsed texts over), the list the
//                 holder keeps; printed besides with the service's last good copy of
//                 the list, which the service keeps to answer a failure from;
//   transactions: 5,000 wallet transactions of a POST /wallet answer's data: the
//                 parse, the wallet detail's map form, the holder's list.
// Target: each at most 2 times its bare parse.
#include "app/backend/api/result_map.h"
#include "app/backend/models/answer_parsers.h"
#include "app/backend/models/wallet_detail.h"
#include "app/shop/plans/product_helper.h"

#include "bench/interleaved_timing.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using nimbara::Json;
using nimbara::bench::interleavedMedians;

constexpr int kProducts = 500;
constexpr int kOrders = 5000;
constexpr int kTransactions = 5000;

std::string timeAt(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:%02dZ", 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    return text;
}

std::string productsText() {
    Json list = Json::array();
    const char* names[] = {"Daily", "Monthly", "Quarterly", "Semi-Annual", "Annual", "Two-Year"};
    for (int i = 0; i < kProducts; ++i) {
        Json product = Json::object();
        product["id"] = std::to_string(i + 1);
        product["name"] = names[i % 6];
        product["price"] = 199 + (i * 37) % 20000;
        product["original_price"] = i % 3 ? Json(30000 + i) : Json();
        product["apple_sku"] = "HARBELLOWPLAN" + std::to_string(i);
        product["period"] = 1.0 + (i * 13) % 730;
        product["status"] = "active";
        product["created_at"] = timeAt(i);
        product["updated_at"] = timeAt(i + 1);
        list.push_back(std::move(product));
    }
    return list.dump();
}

std::string ordersText() {
    Json list = Json::array();
    const char* statuses[] = {"pending", "completed", "cancelled", "refunded"};
    for (int i = 0; i < kOrders; ++i) {
        Json order = Json::object();
        order["id"] = 100000 + i;
        order["product_id"] = std::to_string(1 + i % 6);
        order["product_name"] = "Monthly";
        order["price"] = 999;
        order["amount"] = 1 + i % 3;
        order["status"] = statuses[i % 4];
        order["payment_methods"] = Json::array({"balance", "card", "alipay", "apple"});
        order["pk"] = "cGtfdGVzdF9zaW11bGF0ZWQ=";
        order["created_at"] = timeAt(i).substr(0, 19);  // the service writes order times without a zone
        order["updated_at"] = timeAt(i + 3).substr(0, 19);
        list.push_back(std::move(order));
    }
    Json data = Json::object();
    data["total"] = kOrders;
    data["orders"] = std::move(list);
    return data.dump();
}

std::string transactionsText() {
    Json list = Json::array();
    const char* reasons[] = {"commission", "purchase", "withdrawal", "promo_cashback"};
    for (int i = 0; i < kTransactions; ++i) {
        Json transaction = Json::object();
        transaction["id"] = "txn-" + std::to_string(i);
        transaction["type"] = i % 2 ? "debit" : "credit";
        transaction["amount"] = 100 + i;
        transaction["reason"] = reasons[i % 4];
        transaction["reference"] = "order:" + std::to_string(9000 + i) + ",product:2";
        transaction["created_at"] = timeAt(i);
        list.push_back(std::move(transaction));
    }
    Json data = Json::object();
    data["wallet_id"] = "wallet-1001";
    data["balance"] = 120000;
    data["currency"] = "AUD";
    data["transactions"] = std::move(list);
    return data.dump();
}

// The holder takes a list out of its answer: each map as it is, anything else an
// empty map.
Json takenList(Json&& list) {
    Json held = std::move(list);
    for (Json& entry : held)
        if (!entry.is_object()) entry = Json::object();
    return held;
}

std::size_t readPlans(const std::string& text) {
    const Json cached = Json::parse(text);
    if (!cached.is_array()) return 0;
    for (const Json& product : cached)
        if (!product.is_object()) return 0;
    return nimbara::ProductHelper::normalizeProducts(cached).size();
}

// As GET /order's answer reaches the holder: the group's reading into map forms
// (taking the parsed data over), the list wrapper, the holder's list.
std::size_t readOrders(const std::string& text) {
    Json data = Json::parse(text);
    Json wrapper = nimbara::results::listWrapper("orders", nimbara::answers::orderMaps(std::move(data)));
    return takenList(std::move(wrapper["orders"])).size();
}

// The same with the service's last good copy of the list besides (which the
// service keeps to answer a rate limit or a failure from).
std::size_t readOrdersKeepingACopy(const std::string& text) {
    Json data = Json::parse(text);
    Json wrapper = nimbara::results::listWrapper("orders", nimbara::answers::orderMaps(std::move(data)));
    const Json kept = wrapper;
    benchmark::DoNotOptimize(kept);
    return takenList(std::move(wrapper["orders"])).size();
}

// As POST /wallet's answer goes: the group's reading into the map form, the
// holder's list.
std::size_t readTransactions(const std::string& text) {
    const Json data = Json::parse(text);
    Json map = nimbara::WalletDetail::mapFormOf(data);
    return takenList(std::move(map["transactions"])).size();
}

std::size_t bareParse(const std::string& text) { return Json::parse(text).size(); }

bool report(const char* what, const std::string& text, std::size_t (*ours)(const std::string&), std::size_t expected,
            bool target = true) {
    if (ours(text) != expected) {
        std::printf("%s: read %zu entries, expected %zu\n", what, ours(text), expected);
        return false;
    }
    const auto [oursSeconds, bareSeconds] =
        interleavedMedians([&] { return ours(text); }, [&] { return bareParse(text); }, 15, 3);
    const double ratio = oursSeconds / bareSeconds;
    std::printf("%-22s %7.2f KiB  ours %8.3f ms  bare parse %8.3f ms  ratio %.2f%s\n", what,
                static_cast<double>(text.size()) / 1024.0, oursSeconds * 1e3, bareSeconds * 1e3, ratio,
                target ? " (target <= 2)" : "");
    return !target || ratio <= 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ok = report("plans", productsText(), &readPlans, kProducts);
    ok = report("orders", ordersText(), &readOrders, kOrders) && ok;
    report("orders + service copy", ordersText(), &readOrdersKeepingACopy, kOrders, false);
    ok = report("transactions", transactionsText(), &readTransactions, kTransactions) && ok;
    return ok ? 0 : 1;
}
