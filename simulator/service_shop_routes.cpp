// Plans, orders, payments, promo codes, the wallet and the bonuses.
#include "simulator/service_state.h"
#include "simulator/shop_referral_control.h"
#include "simulator/simulator.h"

#include <cmath>

namespace nimbara::sim {

namespace {

using State = ServiceState;

const QStringList kMethods{QStringLiteral("balance"), QStringLiteral("card"), QStringLiteral("alipay"),
                           QStringLiteral("apple")};
const QString kSucceeded = QStringLiteral("succeeded");

struct BonusKind {
    const char* name;
    double days;
};
constexpr BonusKind kBonuses[] = {{"welcome_bonus", 3}, {"refer_bonus", 7}, {"share_bonus", 1}};

// The order of the caller with that id, or the refusal.
State::Order* ownOrder(State& state, const State::Account& account, const QString& id, SimResponse& refusal) {
    bool ok = false;
    const qint64 orderId = id.toLongLong(&ok);
    const auto found = ok ? state.orders.find(orderId) : state.orders.end();
    if (found == state.orders.end() || found->second.accountId != account.id) {
        refusal = serviceError(404, QStringLiteral("Order not found"));
        return nullptr;
    }
    return &found->second;
}

SimResponse products(const SimRequest&, Simulator& sim) {
    const State& state = sim.state<State>();
    Json list = Json::array();
    for (const State::Product& plan : state.products) list.push_back(state.productJson(plan));
    Json data = Json::object();
    data["total"] = list.size();
    data["products"] = std::move(list);
    return serviceOk(data);
}

SimResponse listOrders(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    Json list = Json::array();
    for (const auto& [id, order] : state.orders)
        if (order.accountId == caller->account->id) list.push_back(state.orderJson(order));
    Json data = Json::object();
    data["total"] = list.size();
    data["orders"] = std::move(list);
    return serviceOk(data);
}

SimResponse createOrder(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const auto body = bodyObject(request, refusal);
    if (!body) return refusal;
    const QString productId = jsonText(*body, "product_id");
    const State::Product* plan = state.product(productId);
    if (!plan) return serviceError(404, QStringLiteral("Product not found"));
    const auto amount = body->find("amount");
    if (amount == body->end() || !amount->is_number_integer() || amount->get<qint64>() < 1 ||
        amount->get<qint64>() > 12)
        return serviceError(400, QStringLiteral("Amount must be between 1 and 12"));
    State::Order order;
    order.id = state.takeId();
    order.accountId = caller->account->id;
    order.productId = productId;
    order.productName = plan->name;
    order.price = plan->price;
    order.amount = amount->get<qint64>();
    order.createdAt = order.updatedAt = State::now();
    const qint64 id = order.id;
    state.orders[id] = order;
    return serviceOk(state.orderJson(order), QStringLiteral("Order created"));
}

SimResponse cancelOrder(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    State::Order* order = ownOrder(state, *caller->account, request.params.value(QStringLiteral("id")), refusal);
    if (!order) return refusal;
    if (order->status != QStringLiteral("pending")) return serviceError(400, QStringLiteral("Order already paid"));
    order->status = QStringLiteral("cancelled");
    order->updatedAt = State::now();
    return serviceOk(Json(), QStringLiteral("Order cancelled"));
}

SimResponse confirmOrder(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    State::Order* order = ownOrder(state, *caller->account, request.params.value(QStringLiteral("id")), refusal);
    if (!order) return refusal;
    for (const auto& [id, payment] : state.payments)
        if (payment.orderId == order->id && payment.status == kSucceeded) state.settleOrder(*order);
    return serviceOk(state.orderJson(*order));
}

SimResponse createPayment(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const auto body = bodyObject(request, refusal);
    if (!body) return refusal;
    const auto orderId = body->find("id");
    if (orderId == body->end() || (!orderId->is_string() && !orderId->is_number_integer()))
        return serviceError(400, QStringLiteral("Order id is required"));
    const QString orderText =
        orderId->is_string() ? QString::fromStdString(orderId->get<std::string>()) : QString::number(orderId->get<qint64>());
    State::Order* order = ownOrder(state, *caller->account, orderText, refusal);
    if (!order) return refusal;
    if (order->status != QStringLiteral("pending")) return serviceError(400, QStringLiteral("Order is not payable"));
    const QString method = jsonText(*body, "method");
    if (!kMethods.contains(method)) return serviceError(400, QStringLiteral("Unsupported payment method"));
    const QString token = jsonText(*body, "token");
    if ((method == QStringLiteral("card") || method == QStringLiteral("apple")) && token.isEmpty())
        return serviceError(400, QStringLiteral("Payment token required"));
    qint64 discount = 0;
    const QString promo = jsonText(*body, "promo_code");
    if (!promo.isEmpty()) {
        const auto found = state.promoCodes.find(promo.toUpper());
        if (found == state.promoCodes.end()) return serviceError(400, QStringLiteral("Invalid promo code"));
        discount = found->second;
    }

    State::Payment payment;
    payment.id = state.takeId();
    payment.orderId = order->id;
    payment.method = method;
    payment.discount = discount;
    payment.amount = order->price * order->amount * (100 - discount) / 100;
    State::Account& account = *caller->account;
    if (method == QStringLiteral("balance")) {
        if (account.balance - account.held < payment.amount)
            return serviceError(400, QStringLiteral("Insufficient balance"));
        account.balance -= payment.amount;
        account.transactions.push_back(State::transactionJson(
            state.takeId(), "debit", payment.amount, "purchase",
            QStringLiteral("order:%1,product:%2").arg(order->id).arg(order->productId)));
        payment.status = kSucceeded;
    } else if (method == QStringLiteral("card")) {
        payment.status = token.startsWith(QStringLiteral("tok_fail")) ? QStringLiteral("failed") : kSucceeded;
    } else if (method == QStringLiteral("apple")) {
        payment.status = kSucceeded;
    }
    const qint64 id = payment.id;
    state.payments[id] = payment;
    if (payment.status == kSucceeded) state.settleOrder(*order);

    Json data = Json::object();
    data["id"] = payment.id;
    data["status"] = stdString(payment.status);
    data["amount"] = payment.amount;
    if (payment.status == QStringLiteral("pending"))
        data["redirect_url"] = stdString(sim.baseUrl() + QStringLiteral("/pay/%1").arg(payment.id));
    if (discount > 0) data["promo_discount"] = discount;
    return serviceOk(data, QStringLiteral("Payment created"));
}

SimResponse confirmPayment(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    bool ok = false;
    const qint64 id = request.params.value(QStringLiteral("id")).toLongLong(&ok);
    const auto found = ok ? state.payments.find(id) : state.payments.end();
    if (found == state.payments.end()) return serviceError(404, QStringLiteral("Payment not found"));
    State::Payment& payment = found->second;
    const auto order = state.orders.find(payment.orderId);
    if (order == state.orders.end() || order->second.accountId != caller->account->id)
        return serviceError(404, QStringLiteral("Payment not found"));
    if (payment.status == QStringLiteral("pending") && state.completeRedirectPaymentsOnConfirm)
        payment.status = kSucceeded;
    if (payment.status == kSucceeded) state.settleOrder(order->second);
    Json data = Json::object();
    data["id"] = payment.id;
    data["status"] = stdString(payment.status);
    return serviceOk(data);
}

SimResponse checkPromo(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const auto body = bodyObject(request, refusal);
    if (!body) return refusal;
    const QString code = jsonText(*body, "code");
    const auto found = state.promoCodes.find(code);
    if (found == state.promoCodes.end()) return serviceError(404, QStringLiteral("Promo code not found"));
    Json data = Json::object();
    data["code"] = stdString(code);
    data["discount"] = found->second;
    return serviceOk(data);
}

SimResponse wallet(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    return serviceOk(state.walletJson(*caller->account));
}

SimResponse walletDetail(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const State::Account& account = *caller->account;
    Json data = Json::object();
    data["wallet_id"] = stdString(QStringLiteral("wallet-%1").arg(account.id));
    data["balance"] = account.balance;
    data["currency"] = "AUD";
    Json list = Json::array();
    for (const Json& transaction : account.transactions) list.push_back(transaction);
    data["transactions"] = std::move(list);
    return serviceOk(data);
}

SimResponse withdraw(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const auto body = bodyObject(request, refusal);
    if (!body) return refusal;
    for (const char* key : {"name", "account", "address", "city", "post", "target_currency"})
        if (jsonText(*body, key).trimmed().isEmpty())
            return serviceError(400, QStringLiteral("Missing withdrawal field: %1").arg(QLatin1String(key)));
    State::Account& account = *caller->account;
    const qint64 amount = account.balance - account.held;
    const qint64 minimum = state.rule.value("min_withdraw_config", 0);
    if (amount <= 0 || amount < minimum) return serviceError(400, QStringLiteral("Insufficient balance"));
    account.balance -= amount;
    Json transaction = State::transactionJson(state.takeId(), "debit", amount, "withdrawal",
                                              QStringLiteral("currency:%1").arg(jsonText(*body, "target_currency")));
    account.transactions.push_back(transaction);
    return serviceOk(transaction, QStringLiteral("Withdrawal requested"));
}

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
    if (!available) bonus["reason"] = claimed ? "Already claimed" : "No referrer";
    return bonus;
}

SimResponse publicBonuses(const SimRequest&, Simulator&) {
    Json list = Json::array();
    for (const BonusKind& kind : kBonuses) list.push_back(bonusJson(kind, nullptr));
    return serviceOk(list);
}

SimResponse bonuses(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    Json list = Json::array();
    for (const BonusKind& kind : kBonuses) list.push_back(bonusJson(kind, caller->account));
    return serviceOk(list);
}

SimResponse claimBonus(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const auto body = bodyObject(request, refusal);
    if (!body) return refusal;
    const QString name = jsonText(*body, "name");
    for (const BonusKind& kind : kBonuses) {
        if (name != QLatin1String(kind.name)) continue;
        State::Account& account = *caller->account;
        const Json before = bonusJson(kind, &account);
        if (!before["available"].get<bool>())
            return serviceError(400, QString::fromStdString(before["reason"].get<std::string>()));
        account.claimedBonuses.insert(name);
        state.extendMembership(account, kind.days);
        return serviceOk(bonusJson(kind, &account), QStringLiteral("Bonus claimed"));
    }
    return serviceError(404, QStringLiteral("Bonus not found"));
}

}  // namespace

void registerShopRoutes(Simulator& simulator) {
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    const QString put = QStringLiteral("PUT");
    simulator.apiRoute(post, QStringLiteral("/public/product"), products);
    simulator.apiRoute(get, QStringLiteral("/order"), listOrders);
    simulator.apiRoute(post, QStringLiteral("/order"), createOrder);
    simulator.apiRoute(QStringLiteral("DELETE"), QStringLiteral("/order/{id}"), cancelOrder);
    simulator.apiRoute(put, QStringLiteral("/confirm/order/{id}"), confirmOrder);
    simulator.apiRoute(post, QStringLiteral("/payment"), createPayment);
    simulator.apiRoute(put, QStringLiteral("/confirm/payment/{id}"), confirmPayment);
    simulator.apiRoute(post, QStringLiteral("/promo"), checkPromo);
    simulator.apiRoute(get, QStringLiteral("/wallet"), wallet);
    simulator.apiRoute(post, QStringLiteral("/wallet"), walletDetail);
    simulator.apiRoute(put, QStringLiteral("/wallet"), withdraw);
    simulator.apiRoute(post, QStringLiteral("/public/bonus"), publicBonuses);
    simulator.apiRoute(get, QStringLiteral("/bonus"), bonuses);
    simulator.apiRoute(post, QStringLiteral("/bonus"), claimBonus);
    registerShopReferralControl(simulator);
}

}  // namespace nimbara::sim
