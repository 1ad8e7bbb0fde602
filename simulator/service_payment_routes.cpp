// The checkout's requests: cancelling and confirming an order, payments with their
// status checks and the payment page that completes a redirect payment, promo codes.
#include "simulator/card_provider.h"
#include "simulator/payment_ledger.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QFile>
#include <QUrlQuery>

namespace nimbara::sim {

namespace {

using State = ServiceState;

const QString kPending = QStringLiteral("pending");
const QString kSucceeded = QStringLiteral("succeeded");
const QString kFailed = QStringLiteral("failed");
const QString kCanceled = QStringLiteral("canceled");
const QString kCancelled = QStringLiteral("cancelled");
const QString kCompleted = QStringLiteral("completed");

// Methods the service completes on a payment page of its own.
const QStringList kPageMethods{QStringLiteral("alipay"),      QStringLiteral("wechat_pay"),        QStringLiteral("klarna"),
                               QStringLiteral("afterpay_clearpay"), QStringLiteral("au_becs_debit"), QStringLiteral("link"),
                               QStringLiteral("zip")};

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

void charge(Simulator& sim, const State::Payment& payment) {
    sim.state<PaymentLedger>().charges.push_back({payment.id, payment.orderId, payment.amount, payment.method});
}

// A succeeded payment: money taken, the order settled (once).
void succeed(Simulator& sim, State::Payment& payment) {
    State& state = sim.state<State>();
    payment.status = kSucceeded;
    charge(sim, payment);
    const auto order = state.orders.find(payment.orderId);
    if (order != state.orders.end()) state.settleOrder(order->second);
}

// Whether the store's own ledger holds the transaction, verified, for the product.
bool storeHolds(const QString& directory, const QString& transaction, const QString& productId) {
    QFile file(directory + QStringLiteral("/transactions.json"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object() || !doc.contains("transactions") || !doc["transactions"].is_array()) return false;
    for (const Json& entry : doc["transactions"]) {
        if (!entry.is_object() || !entry.value("id", Json()).is_number_unsigned()) continue;
        if (QString::number(entry["id"].get<quint64>()) != transaction) continue;
        return entry.value("verified", false) &&
               (productId.isEmpty() || QString::fromStdString(entry.value("productId", std::string())) == productId);
    }
    return false;
}

// The caller's order named by the path, or the refusal.
State::Order* pathOrder(const SimRequest& request, State& state, SimResponse& refusal) {
    const auto caller = state.caller(request, refusal);
    if (!caller) return nullptr;
    return ownOrder(state, *caller->account, request.params.value(QStringLiteral("id")), refusal);
}

SimResponse cancelOrder(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    State::Order* order = pathOrder(request, state, refusal);
    if (!order) return refusal;
    if (order->status != kPending) return serviceError(400, QStringLiteral("Order already paid"));
    order->status = kCancelled;
    order->updatedAt = State::now();
    // Its payment pages can no longer take money.
    for (auto& [id, payment] : state.payments)
        if (payment.orderId == order->id && payment.status == kPending) payment.status = kCanceled;
    return serviceOk(Json(), QStringLiteral("Order cancelled"));
}

SimResponse confirmOrder(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    SimResponse refusal;
    State::Order* order = pathOrder(request, state, refusal);
    if (!order) return refusal;
    for (const auto& [id, payment] : state.payments)
        if (payment.orderId == order->id && payment.status == kSucceeded) state.settleOrder(*order);
    return serviceOk(state.orderJson(*order));
}

SimResponse createPayment(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    PaymentLedger& ledger = sim.state<PaymentLedger>();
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
    ++ledger.paymentRequests[order->id];
    const QString method = jsonText(*body, "method");
    const QString token = jsonText(*body, "token");

    // A store transaction sent again for the order it paid: the same answer, no charge.
    if (method == QStringLiteral("apple") && ledger.storeTransactions.count(token)) {
        const State::Payment& earlier = state.payments.at(ledger.storeTransactions.at(token));
        if (earlier.orderId != order->id) return serviceError(400, QStringLiteral("Transaction already used"));
        Json data = Json::object();
        data["id"] = earlier.id;
        data["status"] = stdString(earlier.status);
        data["amount"] = earlier.amount;
        return serviceOk(data, QStringLiteral("Payment created"));
    }
    if (order->status == kCompleted) return serviceError(400, QStringLiteral("Order already paid"));
    if (order->status != kPending) return serviceError(400, QStringLiteral("Order is not payable"));
    const std::vector<std::string>& offered = state.orderPaymentMethods;
    if (std::find(offered.begin(), offered.end(), method.toStdString()) == offered.end()) {
        QStringList names;
        for (const std::string& name : offered) names << QString::fromStdString(name);
        return serviceError(400, QStringLiteral("Invalid payment_method: must be one of ") + names.join(QStringLiteral(", ")));
    }
    qint64 discount = 0;
    const QString promo = jsonText(*body, "promo_code");
    if (!promo.isEmpty()) {
        const auto found = state.promoCodes.find(promo.toUpper());
        if (found == state.promoCodes.end()) return serviceError(400, QStringLiteral("Promo code not found or expired"));
        discount = found->second;
    }
    const bool free = discount >= 100;
    if (!free && (method == QStringLiteral("card") || method == QStringLiteral("apple")) && token.isEmpty())
        return serviceError(400, QStringLiteral("Payment token required"));

    State::Payment payment;
    payment.id = state.takeId();
    payment.orderId = order->id;
    payment.method = method;
    payment.discount = discount;
    payment.amount = order->price * order->amount * (100 - discount) / 100;
    State::Account& account = *caller->account;
    bool chargeNow = false;
    bool page = false;
    if (free) {
        payment.amount = 0;
        chargeNow = true;
    } else if (method == QStringLiteral("balance")) {
        if (account.balance - account.held < payment.amount)
            return serviceError(400, QStringLiteral("Insufficient wallet balance"));
        account.balance -= payment.amount;
        account.transactions.push_back(State::transactionJson(
            state.takeId(), "debit", payment.amount, "purchase",
            QStringLiteral("order:%1,product:%2").arg(order->id).arg(order->productId)));
        chargeNow = true;
    } else if (method == QStringLiteral("card")) {
        const auto outcome = sim.state<CardProvider>().takeToken(token);
        if (!outcome) return serviceError(400, QStringLiteral("No such token: a card token is used once"));
        if (*outcome == CardProvider::Charge::fails)
            payment.status = kFailed;
        else if (*outcome == CardProvider::Charge::redirects)
            page = true;
        else
            chargeNow = true;
    } else if (method == QStringLiteral("apple")) {
        const State::Product* plan = state.product(order->productId);
        if (!ledger.storeDirectory.isEmpty() && !storeHolds(ledger.storeDirectory, token, plan ? plan->appleSku : QString()))
            return serviceError(400, QStringLiteral("Transaction could not be verified"));
        chargeNow = true;
    } else if (kPageMethods.contains(method)) {
        page = true;
    }

    const qint64 id = payment.id;
    state.payments[id] = payment;
    State::Payment& stored = state.payments[id];
    if (method == QStringLiteral("apple") && !free) ledger.storeTransactions[token] = id;
    if (chargeNow) succeed(sim, stored);

    Json data = Json::object();
    data["id"] = stored.id;
    data["status"] = stdString(stored.status);
    data["amount"] = stored.amount;
    if (page) data["redirect_url"] = stdString(sim.baseUrl() + QStringLiteral("/pay/%1").arg(stored.id));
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
    if (payment.status == kPending && state.completeRedirectPaymentsOnConfirm) succeed(sim, payment);
    Json data = Json::object();
    data["id"] = payment.id;
    data["status"] = stdString(payment.status);
    return serviceOk(data);
}

// The payment page a redirect address opens (or a phone that scanned its QR code):
// visiting it pays, "?outcome=decline" refuses. No session: it is the payer's page.
SimResponse paymentPage(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    bool ok = false;
    const qint64 id = request.params.value(QStringLiteral("id")).toLongLong(&ok);
    const auto found = ok ? state.payments.find(id) : state.payments.end();
    const auto page = [](int status, const char* text) {
        return SimResponse::raw(status, "text/html; charset=utf-8",
                                QByteArray("<!doctype html><title>Payment</title><p>") + text + "</p>");
    };
    if (found == state.payments.end()) return page(404, "No such payment.");
    State::Payment& payment = found->second;
    if (payment.status == kCanceled) return page(410, "This payment was cancelled.");
    if (payment.status == kSucceeded) return page(200, "This payment is complete.");
    if (payment.status != kPending) return page(409, "This payment can no longer be made.");
    if (QUrlQuery(request.query).queryItemValue(QStringLiteral("outcome")) == QLatin1String("decline")) {
        payment.status = kFailed;
        return page(200, "Payment declined.");
    }
    succeed(sim, payment);
    return page(200, "Payment complete. You can return to the app.");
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

}  // namespace

void registerPaymentRoutes(Simulator& simulator) {
    const QString put = QStringLiteral("PUT");
    const QString post = QStringLiteral("POST");
    simulator.apiRoute(QStringLiteral("DELETE"), QStringLiteral("/order/{id}"), cancelOrder);
    simulator.apiRoute(put, QStringLiteral("/confirm/order/{id}"), confirmOrder);
    simulator.apiRoute(post, QStringLiteral("/payment"), createPayment);
    simulator.apiRoute(put, QStringLiteral("/confirm/payment/{id}"), confirmPayment);
    simulator.apiRoute(post, QStringLiteral("/promo"), checkPromo);
    simulator.route(QStringLiteral("GET"), QStringLiteral("/pay/{id}"), paymentPage);
    registerCardProviderRoutes(simulator);
}

}  // namespace nimbara::sim
