// Plans, the order list and new orders, the wallet and the bonuses (the checkout's
// payment requests are in service_payment_routes.cpp).
#include "simulator/member_request.h"
#include "simulator/service_state.h"
#include "simulator/shop_referral_control.h"
#include "simulator/simulator.h"

#include <cmath>

namespace nimbara::sim {

namespace {

using State = ServiceState;

// The name is both the key a claim is matched by and the text kept in claimedBonuses, so renaming
// a bonus makes it claimable again. Days go to extendMembership, which accepts fractions.
struct BonusKind {
    const char* name;
    double days;
};
constexpr BonusKind kBonuses[] = {{"welcome_bonus", 3}, {"refer_bonus", 7}, {"share_bonus", 1}};

SimResponse products(const SimRequest&, Simulator& sim) {
    const State& state = sim.state<State>();
    Json list = Json::array();
    for (const State::Product& plan : state.products) list.push_back(state.productJson(plan));
    Json data = Json::object();
    // The size must be read before the list is moved into the answer on the next line.
    data["total"] = list.size();
    data["products"] = std::move(list);
    return serviceOk(data);
}

SimResponse listOrders(MemberRequest& call) {
    State& state = call.state;
    Json list = Json::array();
    for (const auto& [id, order] : state.orders)
        if (order.accountId == call.account.id) list.push_back(state.orderJson(order));
    return serviceOk(totalled("orders", std::move(list)));
}

SimResponse createOrder(MemberRequest& call) {
    State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    const QString productId = jsonText(*body, "product_id");
    const State::Product* plan = state.product(productId);
    // Only the noun is passed, because serviceRefusal adds " not found" for this kind of refusal.
    if (!plan) return serviceRefusal(Refusal::notFound, QStringLiteral("Product"));
    const auto amount = body->find("amount");
    // The type is tested before the value is read, so the text "3" and the number 1.5 are refused
    // like 0 or 13, not converted.
    if (amount == body->end() || !amount->is_number_integer() || amount->get<qint64>() < 1 ||
        amount->get<qint64>() > 12)
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Amount must be between 1 and 12"));
    State::Order order;
    order.id = state.takeId();
    order.accountId = call.account.id;
    order.productId = productId;
    // Name and price are copied into the order, and createPayment works out the amount due from
    // these copies. A later change to the plan leaves an existing order's payment as it was.
    order.productName = plan->name;
    order.price = plan->price;
    order.amount = amount->get<qint64>();
    order.createdAt = order.updatedAt = State::now();
    const qint64 id = order.id;
    state.orders[id] = order;
    return serviceOk(state.orderJson(order), QStringLiteral("Order created"));
}

SimResponse wallet(MemberRequest& call) { return serviceOk(call.state.walletJson(call.account)); }

SimResponse walletDetail(MemberRequest& call) {
    const State::Account& account = call.account;
    Json data = Json::object();
    data["wallet_id"] = stdString(QStringLiteral("wallet-%1").arg(account.id));
    data["balance"] = account.balance;
    data["currency"] = "AUD";
    Json list = Json::array();
    for (const Json& transaction : account.transactions) list.push_back(transaction);
    data["transactions"] = std::move(list);
    return serviceOk(data);
}

// The request names no amount: everything available is withdrawn. With a balance of 80000 and
// 20000 held, 60000 leaves the wallet and the held 20000 remains.
SimResponse withdraw(MemberRequest& call) {
    State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    // The first missing field ends the request and is named in the answer. A value of blanks only,
    // or one that is not text, counts as missing.
    for (const char* key : {"name", "account", "address", "city", "post", "target_currency"})
        if (jsonText(*body, key).trimmed().isEmpty())
            return serviceRefusal(Refusal::badRequest, QStringLiteral("Missing withdrawal field: %1").arg(QLatin1String(key)));
    State::Account& account = call.account;
    const qint64 amount = account.balance - account.held;
    const qint64 minimum = state.rule.value("min_withdraw_config", 0);
    // The test against zero is needed beside the minimum, which falls back to 0 when the rule does
    // not set one.
    if (amount <= 0 || amount < minimum) return serviceRefusal(Refusal::badRequest, QStringLiteral("Insufficient balance"));
    account.balance -= amount;
    Json transaction = State::transactionJson(state.takeId(), "debit", amount, "withdrawal",
                                              QStringLiteral("currency:%1").arg(jsonText(*body, "target_currency")));
    account.transactions.push_back(transaction);
    return serviceOk(transaction, QStringLiteral("Withdrawal requested"));
}

// Without an account only the name and length are given, which is the public form. With one, the
// account's own claim state is added.
Json bonusJson(const BonusKind& kind, const State::Account* account) {
    Json bonus = Json::object();
    bonus["name"] = kind.name;
    bonus["days"] = kind.days;
    if (!account) return bonus;
    const bool claimed = account->claimedBonuses.count(QLatin1String(kind.name)) > 0;
    const bool needsReferrer = std::string(kind.name) == "refer_bonus";
    const bool available = !claimed && (!needsReferrer || account->referrerId.has_value());
    bonus["available"] = available;
    bonus["claimed"] = claimed;
    // An unavailable bonus always carries a reason, and claimBonus depends on that when it reads
    // the field. Having claimed it already takes precedence over the missing referrer.
    if (!available) bonus["reason"] = claimed ? "Already claimed" : "No referrer";
    return bonus;
}

SimResponse publicBonuses(const SimRequest&, Simulator&) {
    Json list = Json::array();
    for (const BonusKind& kind : kBonuses) list.push_back(bonusJson(kind, nullptr));
    return serviceOk(list);
}

SimResponse bonuses(MemberRequest& call) {
    Json list = Json::array();
    for (const BonusKind& kind : kBonuses) list.push_back(bonusJson(kind, &call.account));
    return serviceOk(list);
}

// Eligibility is read from the same bonusJson that the bonus list is built from, so a claim and
// the list cannot disagree.
SimResponse claimBonus(MemberRequest& call) {
    State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    const QString name = jsonText(*body, "name");
    for (const BonusKind& kind : kBonuses) {
        if (name != QLatin1String(kind.name)) continue;
        State::Account& account = call.account;
        const Json before = bonusJson(kind, &account);
        if (!before["available"].get<bool>())
            return serviceRefusal(Refusal::badRequest, QString::fromStdString(before["reason"].get<std::string>()));
        // The claim is recorded before the answer is built, so the returned bonus already shows as
        // claimed and a second request is refused.
        account.claimedBonuses.insert(name);
        state.extendMembership(account, kind.days);
        return serviceOk(bonusJson(kind, &account), QStringLiteral("Bonus claimed"));
    }
    // Reached when no bonus has the given name, which includes a body without a name.
    return serviceRefusal(Refusal::notFound, QStringLiteral("Bonus"));
}

}  // namespace

// The wallet path serves three requests by verb: GET the summary, POST the history and PUT the
// withdrawal. The handlers under /public are registered without memberRoute because they need no
// account.
void registerShopRoutes(Simulator& simulator) {
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    const QString put = QStringLiteral("PUT");
    simulator.apiRoute(post, QStringLiteral("/public/product"), products);
    simulator.apiRoute(get, QStringLiteral("/order"), memberRoute(listOrders));
    simulator.apiRoute(post, QStringLiteral("/order"), memberRoute(createOrder));
    simulator.apiRoute(get, QStringLiteral("/wallet"), memberRoute(wallet));
    simulator.apiRoute(post, QStringLiteral("/wallet"), memberRoute(walletDetail));
    simulator.apiRoute(put, QStringLiteral("/wallet"), memberRoute(withdraw));
    simulator.apiRoute(post, QStringLiteral("/public/bonus"), publicBonuses);
    simulator.apiRoute(get, QStringLiteral("/bonus"), memberRoute(bonuses));
    simulator.apiRoute(post, QStringLiteral("/bonus"), memberRoute(claimBonus));
    registerShopReferralControl(simulator);
}

}  // namespace nimbara::sim
