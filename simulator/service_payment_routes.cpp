// The checkout's requests: cancelling and confirming an order, payments with their
// status checks and the payment page that completes a redirect payment, promo codes.
#include "simulator/card_provider.h"
#include "simulator/member_request.h"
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
// Payments carry this spelling and orders the one on the next line: cancelOrder writes kCancelled
// to the order and kCanceled to its payments. Swapping them would break the status comparison in
// paymentPage.
const QString kCanceled = QStringLiteral("canceled");
const QString kCancelled = QStringLiteral("cancelled");
const QString kCompleted = QStringLiteral("completed");

// Methods the service completes on a payment page of its own.
const QStringList kPageMethods{QStringLiteral("alipay"),      QStringLiteral("wechat_pay"),        QStringLiteral("klarna"),
                               QStringLiteral("afterpay_clearpay"), QStringLiteral("au_becs_debit"), QStringLiteral("link"),
                               QStringLiteral("zip")};

// Records the amount as it stands on the payment at this moment, so the final amount must be set
// first. A payment made free by a promo code is recorded too, with amount 0.
void charge(Simulator& sim, const State::Payment& payment) {
    sim.state<PaymentLedger>().charges.push_back({payment.id, payment.orderId, payment.amount, payment.method});
}

// A succeeded payment: money taken, the order settled (once).
void succeed(Simulator& sim, State::Payment& payment) {
    // Nothing here looks at the earlier status, and each call adds another charge. Callers must
    // therefore come with a payment that has not succeeded yet: confirmPayment and paymentPage
    // test for pending, and createPayment passes one it has just stored.
    State& state = sim.state<State>();
    payment.status = kSucceeded;
    charge(sim, payment);
    // settleOrder does its lasting work only while the order is not yet applied, so a second
    // successful payment does not extend the membership again. If the order is not found, only the
    // charge is recorded.
    if (State::Order* order = state.findOrder(payment.orderId)) state.settleOrder(*order);
}

// Whether the store's own ledger holds the transaction, verified, for the product.
bool storeHolds(const QString& directory, const QString& transaction, const QString& productId) {
    // The file is read anew on each call, so a transaction written between two requests is seen by
    // the second. A file that cannot be opened counts as not holding the transaction.
    QFile file(directory + QStringLiteral("/transactions.json"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // With exceptions switched off, malformed text gives a discarded value instead of throwing.
    // That value is not an object, so the next check answers false.
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object() || !doc.contains("transactions") || !doc["transactions"].is_array()) return false;
    for (const Json& entry : doc["transactions"]) {
        // Ids must be unsigned numbers in the ledger; entries with a negative or text id are
        // passed over. They are compared as decimal text because the request's token is a string.
        if (!entry.is_object() || !entry.value("id", Json()).is_number_unsigned()) continue;
        if (QString::number(entry["id"].get<quint64>()) != transaction) continue;
        // The first entry with a matching id decides, and later ones with the same id are not
        // looked at. An empty productId leaves the product out of the test.
        return entry.value("verified", false) &&
               (productId.isEmpty() || QString::fromStdString(entry.value("productId", std::string())) == productId);
    }
    return false;
}

SimResponse cancelOrder(MemberRequest& call) {
    // A null order means the answer to send is already in call.refusal. The other handlers follow
    // the same pattern for orders, payments and bodies.
    State::Order* order = call.order(call.pathId());
    if (!order) return call.refusal;
    if (order->status != kPending) return serviceRefusal(Refusal::badRequest, QStringLiteral("Order already paid"));
    order->status = kCancelled;
    order->updatedAt = State::now();
    // Its payment pages can no longer take money.
    for (auto& [id, payment] : call.state.payments)
        if (payment.orderId == order->id && payment.status == kPending) payment.status = kCanceled;
    return serviceOk(Json(), QStringLiteral("Order cancelled"));
}

// Takes no money itself: it settles the order only if one of its payments has succeeded, and
// otherwise returns the order unchanged. Calling it repeatedly is harmless to the membership
// because settleOrder applies an order once.
SimResponse confirmOrder(MemberRequest& call) {
    State& state = call.state;
    State::Order* order = call.order(call.pathId());
    if (!order) return call.refusal;
    for (const auto& [id, payment] : state.payments)
        if (payment.orderId == order->id && payment.status == kSucceeded) state.settleOrder(*order);
    return serviceOk(state.orderJson(*order));
}

// Works in stages: find the order, answer a repeated store transaction, check status, method and
// promo code, then let the method decide between charging now, opening a page or failing. The
// payment is a local value until all refusals are past, so a refused request leaves no payment
// record.
SimResponse createPayment(MemberRequest& call) {
    State& state = call.state;
    Simulator& sim = call.sim;
    PaymentLedger& ledger = sim.state<PaymentLedger>();
    const auto body = call.body();
    if (!body) return call.refusal;
    const auto orderId = body->find("id");
    if (orderId == body->end() || (!orderId->is_string() && !orderId->is_number_integer()))
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Order id is required"));
    // The id may arrive as text or as an integer; both become text because that is the form
    // call.order takes from a path as well.
    const QString orderText =
        orderId->is_string() ? QString::fromStdString(orderId->get<std::string>()) : QString::number(orderId->get<qint64>());
    State::Order* order = call.order(orderText);
    if (!order) return call.refusal;
    // Counted before the remaining checks, so refused and repeated requests for a known order are
    // included, while requests naming an unknown order are not.
    ++ledger.paymentRequests[order->id];
    const QString method = jsonText(*body, "method");
    const QString token = jsonText(*body, "token");

    // A store transaction sent again for the order it paid: the same answer, no charge.
    if (method == QStringLiteral("apple") && ledger.storeTransactions.count(token)) {
        // This has to come before the status checks: the first payment completed the order, so a
        // repeat would otherwise be told that the order is already paid. The token's entry is
        // written only after its payment is stored, which lets both at() calls succeed.
        const State::Payment& earlier = state.payments.at(ledger.storeTransactions.at(token));
        if (earlier.orderId != order->id) return serviceRefusal(Refusal::badRequest, QStringLiteral("Transaction already used"));
        Json data = Json::object();
        data["id"] = earlier.id;
        data["status"] = stdString(earlier.status);
        data["amount"] = earlier.amount;
        return serviceOk(data, QStringLiteral("Payment created"));
    }
    if (order->status == kCompleted) return serviceRefusal(Refusal::badRequest, QStringLiteral("Order already paid"));
    if (order->status != kPending) return serviceRefusal(Refusal::badRequest, QStringLiteral("Order is not payable"));
    // The same list goes out as payment_methods in orderJson, so a client can choose from what the
    // order told it.
    const std::vector<std::string>& offered = state.orderPaymentMethods;
    if (std::find(offered.begin(), offered.end(), method.toStdString()) == offered.end()) {
        QStringList names;
        for (const std::string& name : offered) names << QString::fromStdString(name);
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid payment_method: must be one of ") + names.join(QStringLiteral(", ")));
    }
    qint64 discount = 0;
    const QString promo = jsonText(*body, "promo_code");
    if (!promo.isEmpty()) {
        // The promo codes are seeded in upper case, so raising the input makes "spring10" find
        // SPRING10.
        const auto found = state.promoCodes.find(promo.toUpper());
        if (found == state.promoCodes.end()) return serviceRefusal(Refusal::badRequest, QStringLiteral("Promo code not found or expired"));
        discount = found->second;
    }
    // A full discount such as FREEPASS skips the token requirement and the method branches below:
    // no card token is taken, no wallet is debited and no store ledger is read.
    const bool free = discount >= 100;
    if (!free && (method == QStringLiteral("card") || method == QStringLiteral("apple")) && token.isEmpty())
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Payment token required"));

    State::Payment payment;
    // The id is taken before the method is tried, so a refusal further down leaves a gap in the
    // ids.
    payment.id = state.takeId();
    payment.orderId = order->id;
    payment.method = method;
    payment.discount = discount;
    // Multiplying before dividing keeps the integer arithmetic exact until the last step, which
    // drops the fraction: one plan at 999 with 10 percent off is 999 * 90 / 100 = 899.
    payment.amount = order->price * order->amount * (100 - discount) / 100;
    State::Account& account = call.account;
    bool chargeNow = false;
    bool page = false;
    if (free) {
        payment.amount = 0;
        chargeNow = true;
    } else if (method == QStringLiteral("balance")) {
        // Held money cannot be spent. With a balance of 1000, 300 of it held, a payment of 800 is
        // refused because only 700 is free.
        if (account.balance - account.held < payment.amount)
            return serviceRefusal(Refusal::badRequest, QStringLiteral("Insufficient wallet balance"));
        account.balance -= payment.amount;
        // The debit is written to the history together with the balance change, so the two stay in
        // step.
        account.transactions.push_back(State::transactionJson(
            state.takeId(), "debit", payment.amount, "purchase",
            QStringLiteral("order:%1,product:%2").arg(order->id).arg(order->productId)));
        chargeNow = true;
    } else if (method == QStringLiteral("card")) {
        const auto outcome = sim.state<CardProvider>().takeToken(token);
        if (!outcome) return serviceRefusal(Refusal::badRequest, QStringLiteral("No such token: a card token is used once"));
        // A failing card is not a refusal: the payment is stored as failed and the request still
        // answers with its id and status. The order stays pending, so another payment can be
        // tried.
        if (*outcome == CardProvider::Charge::fails)
            payment.status = kFailed;
        else if (*outcome == CardProvider::Charge::redirects)
            page = true;
        else
            chargeNow = true;
    } else if (method == QStringLiteral("apple")) {
        // The ledger is consulted only when a store directory is set. The plan's appleSku ties the
        // transaction to the product being bought.
        const State::Product* plan = state.product(order->productId);
        if (!ledger.storeDirectory.isEmpty() && !storeHolds(ledger.storeDirectory, token, plan ? plan->appleSku : QString()))
            return serviceRefusal(Refusal::badRequest, QStringLiteral("Transaction could not be verified"));
        chargeNow = true;
    } else if (kPageMethods.contains(method)) {
        // No money moves yet. The payment is completed later, by a visit to its page or by
        // confirmPayment.
        page = true;
    }

    const qint64 id = payment.id;
    state.payments[id] = payment;
    // succeed changes the stored entry, so the answer below must read this reference; the local
    // payment would still show the old status.
    State::Payment& stored = state.payments[id];
    // Remembering the token is what lets the same transaction be recognised when it is sent again.
    // A free order does not use the token up.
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

SimResponse confirmPayment(MemberRequest& call) {
    State::Payment* payment = call.payment(call.pathId());
    if (!payment) return call.refusal;
    // The state's flag decides whether confirming completes a pending payment or merely reports
    // it. Once it has succeeded, further calls only return the status.
    if (payment->status == kPending && call.state.completeRedirectPaymentsOnConfirm) succeed(call.sim, *payment);
    Json data = Json::object();
    data["id"] = payment->id;
    data["status"] = stdString(payment->status);
    return serviceOk(data);
}

// The payment page a redirect address opens (or a phone that scanned its QR code):
// visiting it pays, "?outcome=decline" refuses. No session: it is the payer's page.
SimResponse paymentPage(const SimRequest& request, Simulator& sim) {
    State& state = sim.state<State>();
    bool ok = false;
    // Text that is not a number leaves ok false and ends in the same 404 as an unknown id.
    const qint64 id = request.params.value(QStringLiteral("id")).toLongLong(&ok);
    State::Payment* found = ok ? state.findPayment(id) : nullptr;
    const auto page = [](int status, const char* text) {
        return SimResponse::raw(status, "text/html; charset=utf-8",
                                QByteArray("<!doctype html><title>Payment</title><p>") + text + "</p>");
    };
    if (!found) return page(404, "No such payment.");
    State::Payment& payment = *found;
    if (payment.status == kCanceled) return page(410, "This payment was cancelled.");
    // Reloading the page after paying lands here, so the second visit takes no money.
    if (payment.status == kSucceeded) return page(200, "This payment is complete.");
    if (payment.status != kPending) return page(409, "This payment can no longer be made.");
    // A declined payment stays failed, and later visits get the 409 above. The order is untouched
    // and can still be paid with a new payment.
    if (QUrlQuery(request.query).queryItemValue(QStringLiteral("outcome")) == QLatin1String("decline")) {
        payment.status = kFailed;
        return page(200, "Payment declined.");
    }
    succeed(sim, payment);
    return page(200, "Payment complete. You can return to the app.");
}

// Only looks the code up: nothing is reserved or counted, and createPayment looks up the code sent
// with the payment for itself.
SimResponse checkPromo(MemberRequest& call) {
    const auto body = call.body();
    if (!body) return call.refusal;
    const QString code = jsonText(*body, "code");
    const auto found = call.state.promoCodes.find(code);
    if (found == call.state.promoCodes.end()) return serviceRefusal(Refusal::notFound, QStringLiteral("Promo code"));
    Json data = Json::object();
    data["code"] = stdString(code);
    data["discount"] = found->second;
    return serviceOk(data);
}

}  // namespace

void registerPaymentRoutes(Simulator& simulator) {
    const QString put = QStringLiteral("PUT");
    const QString post = QStringLiteral("POST");
    simulator.apiRoute(QStringLiteral("DELETE"), QStringLiteral("/order/{id}"), memberRoute(cancelOrder));
    simulator.apiRoute(put, QStringLiteral("/confirm/order/{id}"), memberRoute(confirmOrder));
    simulator.apiRoute(post, QStringLiteral("/payment"), memberRoute(createPayment));
    simulator.apiRoute(put, QStringLiteral("/confirm/payment/{id}"), memberRoute(confirmPayment));
    simulator.apiRoute(post, QStringLiteral("/promo"), memberRoute(checkPromo));
    // Registered without memberRoute because the handler takes the plain request. The path must
    // match the redirect_url built in createPayment, and the name in braces is the key paymentPage
    // reads from the parameters.
    simulator.route(QStringLiteral("GET"), QStringLiteral("/pay/{id}"), paymentPage);
    registerCardProviderRoutes(simulator);
}

}  // namespace nimbara::sim
