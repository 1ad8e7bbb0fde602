/*
 * Runs one checkout from order to close: makes the order, takes the payment by card, store or
 * another method, polls until the service reports it settled, confirms the order and asks to be
 * closed. The stage decides what the action button does, and notify() tells listeners of changes.
 * Work runs in coroutines that may outlive the flow, so after a wait they look at a QPointer to it
 * before touching members, then often at closed_ and the session ticket. Requests are counted, and
 * retry and leave wait for that count to reach zero before cancelling the order.
 */
#include "app/shop/checkout/checkout_flow.h"

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/order_api.h"
#include "app/backend/api/payment_api.h"
#include "app/backend/api/promo_api.h"
#include "app/backend/transport/api_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/dev_log.h"
#include "app/shop/checkout/checkout_answers.h"
#include "app/shop/payments/card_checks.h"
#include "app/shop/payments/card_token_client.h"
#include "app/shop/payments/in_app_purchase_client.h"
#include "app/shop/payments/payment_failure_texts.h"
#include "app/shop/payments/store_purchase_records.h"
#include "platform/seams/async.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/url_launcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>

namespace nimbara {

namespace {

const QString kSucceeded = QStringLiteral("succeeded");
const QString kCompleted = QStringLiteral("completed");

void log(const QString& line) { logEvent(line, QStringLiteral("Payment")); }

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Exact, case-sensitive match. Callers pass the empty text for a missing status, which counts as
// not settled.
bool isSettled(const QString& status) { return status == kSucceeded || status == kCompleted; }

// A value of the plan entry as text: the empty text when missing.
QString planText(const Json& plan, const char* key) {
    if (!plan.is_object()) return {};
    const auto found = plan.find(key);
    if (found == plan.end() || found->is_null()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    // A whole number becomes plain decimal text, so an id of 42 and an id of "42" give the same
    // product id.
    if (found->is_number_integer()) return QString::number(found->get<qint64>());
    return QString::fromStdString(found->dump());
}

// A failed answer that says nothing of what the service did: the request may have
// reached it and been carried out (no answer, a time-out, a server failure, an
// answer without data).
bool outcomeUnknown(int code) { return code == 0 || code == -1 || code == 408 || code >= 500; }

// Started by handleRedirect without being awaited. A page that does not open is only logged, and
// polling goes on meanwhile. The address is taken by value because the caller's copy is gone once
// this suspends.
QCoro::Task<> launchPaymentPage(QUrl url) {
    const std::shared_ptr<UrlLauncher> launcher = sharedPlugin<UrlLauncher>();
    bool opened = false;
    try {
        opened = co_await launcher->launch(url);
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("Failed to launch URL: ") + QString::fromUtf8(error.what()), QString());
        co_return;
    }
    if (!opened) logEvent(QStringLiteral("Failed to launch URL: the system did not take it"), QString());
}

// Cancels an order once more after its checkout went away (the window closed).
QCoro::Task<> cancelAfterClose(ApiClient* client, QString token, QString orderId) {
    try {
        // No endpoint is looked up here: without a known one the cancel is dropped. The pointer
        // arrives from the caller, and the token and order id are copies, so nothing here reads
        // the flow, which may already be destroyed.
        if (!client->hasEndpoint()) co_return;
        client->setToken(token);
        client->applyRoomId();
        const OrderApi orders(*client);
        const ApiResponse<Json> answer = co_await orders.cancel(orderId);
        log(QStringLiteral("[Payment] cancel after close: code=%1").arg(answer.code));
    } catch (const std::exception& error) {
        log(QStringLiteral("[Payment] cancel after close error: ") + QString::fromUtf8(error.what()));
    }
}

// A free coroutine, its argument copied into its frame: the hook's lambda may be gone
// before the leave ends.
QCoro::Task<> leaveForSignOut(QPointer<CheckoutFlow> flow) {
    if (flow) co_await flow->leaveForGood();
}

}  // namespace

// Counts a request of the checkout while it runs; the last one to end wakes the
// leave that waits for quiet.
struct CheckoutFlow::InFlight {
    // Held weakly, since the coroutine frame that owns this counter can end after the flow is
    // destroyed.
    QPointer<CheckoutFlow> flow;
    explicit InFlight(CheckoutFlow* owner) : flow(owner) { ++owner->inFlight_; }
    ~InFlight() {
        // With two requests running, the first to end takes the count from 2 to 1 and returns
        // here. The second takes it to 0 and goes on to wake the waiters.
        if (!flow || --flow->inFlight_ > 0) return;
        // Quiet again: what waits on busy() (the error stage's "Try Again") may change.
        // Told from the event loop, not from inside this coroutine's frame.
        const QPointer<CheckoutFlow> owner = flow;
        QMetaObject::invokeMethod(
            owner, [owner] {
                // Looked at again when the event runs: a new request may have started since it was
                // queued, and then its own end will notify.
                if (owner && owner->inFlight_ == 0) owner->notify();
            },
            Qt::QueuedConnection);
        if (!flow->idle_) return;
        // Moved out of the member, so this outcome is finished once and a later wait makes a new
        // one. The lambda's copy keeps it alive until the event runs.
        std::shared_ptr<detail::Outcome<void>> idle = std::move(flow->idle_);
        // The application object is the context, not the flow: the wake must be delivered even
        // when the flow is destroyed before the event loop gets to it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [idle] { idle->finish(); }, Qt::QueuedConnection);
    }
    // A copy would count down twice for one count up, and the checkout would look quiet while a
    // request still ran.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

CheckoutFlow::CheckoutFlow(Inputs inputs, Ports ports, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), ports_(std::move(ports)), l10n_(ports_.l10n) {
    if (!l10n_) l10n_ = AppLocalizations::current();
    if (ApiProvider* holder = ports_.holder) {
        // The port is a raw pointer, so this guarded one beside it tells the destructor whether
        // the holder still exists.
        holderAlive_ = holder;
        // The ticket stands for the session the checkout began with. Later steps ask it whether
        // that session is still the current one before they send or use anything.
        ticket_.emplace(holder->sessionTicket());
        connect(holder, &ApiProvider::changed, this, &CheckoutFlow::onHolderChanged);
        QPointer<CheckoutFlow> self(this);
        // Before the session ends: an unpaid order is cancelled while its token still works.
        signOutHook_ = holder->addSignOutHook([self] { return leaveForSignOut(self); });
    }
}

CheckoutFlow::~CheckoutFlow() {
    // A holder destroyed first leaves the raw pointer dangling. Setting it to null makes the hook
    // removal and the cancel below skip it.
    if (!holderAlive_) ports_.holder = nullptr;
    if (ports_.holder && signOutHook_) ports_.holder->removeSignOutHook(signOutHook_);
    cancelDetached();
    clearCard();
    // A leave still waiting for the requests to go quiet would wait forever: woken
    // from the event loop, it finds the flow gone and ends.
    if (idle_) {
        std::shared_ptr<detail::Outcome<void>> idle = std::move(idle_);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [idle] { idle->finish(); }, Qt::QueuedConnection);
    }
}

// The destructor's last cancel for an unpaid order. Nothing can be awaited here, so the request
// runs as a free coroutine with its own copies of the token and order id. It is sent only while
// the checkout's own session is current.
void CheckoutFlow::cancelDetached() {
    // Nothing to cancel, or it may be paid: left alone.
    if (!orderId_ || paid_ || paymentSettled_ || storeTransaction_ || cancelSentFor_ == orderId_) return;
    if (!ports_.holder || !ticket_ || !ticket_->current()) return;
    const std::optional<QString> token = ports_.holder->token();
    if (!token || token->isEmpty()) return;
    cancelSentFor_ = orderId_;
    cancelAfterClose(client(), *token, *orderId_);
}

// Needs a holder: callers check ports_.holder, or come after a step that did, before they reach
// this.
ApiClient* CheckoutFlow::client() const { return &ports_.holder->apiService().client(); }

// The balance is brought up to date first, so the methods are offered against the holder's figure.
// createOrder runs on by itself and reports through the stage.
void CheckoutFlow::open() {
    followHolderBalance();
    createOrder();
}

// The leave that cannot be turned down, used when the session ends. Unlike leave() it closes even
// when the cancel is refused, and shows no error. It does not stop for leaving_, so it also works
// while an ordinary leave is waiting.
QCoro::Task<> CheckoutFlow::leaveForGood() {
    const QPointer<CheckoutFlow> self(this);
    if (closed_) co_return;
    leaving_ = true;
    stopPolling();
    notify();
    co_await settleRequests();
    // A payment that completed during the wait has its own close timer, which delivers the result.
    // Closing here would send an empty one instead.
    if (!self || closed_ || paid_) co_return;
    if (!paymentSettled_ && !storeTransaction_) co_await cancelPendingOrder(orderId_);
    if (!self || closed_) co_return;
    scheduleClose(QVariant());
}

void CheckoutFlow::setStage(PaymentState stage) {
    stage_ = stage;
    notify();
}

void CheckoutFlow::setPaymentError(const QString& text) {
    errorText_ = text;
    setStage(PaymentState::error);
}

// Readies the shared client for a request and gives back the token, or none when there is no
// session to send for. Calls that need the session go through this first, so that endpoint, token
// and room id are set before anything is sent.
QCoro::Task<std::optional<QString>> CheckoutFlow::prepareClient() {
    const QPointer<CheckoutFlow> self(this);
    ApiClient* api = client();
    if (!api->hasEndpoint()) {
        co_await api->ensureEndpoint();
        if (!self) co_return std::nullopt;
    }
    // Read after the endpoint wait, not before it: the user may have signed out or changed in
    // between, which the ticket shows.
    std::optional<QString> token = ports_.holder->token();
    if (!token || token->isEmpty() || !ticket_ || !ticket_->current()) co_return std::nullopt;
    api->setToken(token);
    api->applyRoomId();
    co_return token;
}

// Waits until no counted request is running. A coroutine that holds an InFlight itself must not
// call this, as it would wait for its own end.
QCoro::Task<> CheckoutFlow::settleRequests() {
    const QPointer<CheckoutFlow> self(this);
    // A loop, because the wake comes through the event loop and another request may have begun by
    // the time this resumes.
    while (self && inFlight_ > 0) {
        if (!idle_) idle_ = std::make_shared<detail::Outcome<void>>();
        detail::OutcomeAwaiter<void> quiet{idle_};
        co_await quiet;
    }
}

// The holder reports many kinds of change. While the ticket is current only the balance matters.
// Once it is not, the checkout closes without a result and without cancelling, since the session's
// token no longer applies.
void CheckoutFlow::onHolderChanged() {
    if (closed_ || !ticket_) return;
    if (ticket_->current()) {
        followHolderBalance();
        return;
    }
    // Another session: nothing more is sent for this checkout's order.
    stopPolling();
    scheduleClose(QVariant());
}

void CheckoutFlow::followHolderBalance() {
    if (!inputs_.followHolderBalance || !ports_.holder || !ports_.holder->walletKnown()) return;
    const double balance = double(ports_.holder->availableBalance());
    // An unknown balance equals no figure, so the first known one gets through. An unchanged
    // figure ends here and causes no notification.
    if (inputs_.balance == balance) return;
    inputs_.balance = balance;
    // A method being paid with stays chosen; the tiles show the new figure next time.
    if (stage_ == PaymentState::selectMethod) deselectDisabledTile();
    notify();
}

// ------------------------------------------------------------------ order

QCoro::Task<> CheckoutFlow::createOrder() {
    // Ends in the method choice when the order is made, otherwise in the error stage. open() calls
    // it for the first order, and retry() again once the old order is cancelled.
    const QPointer<CheckoutFlow> self(this);
    // One order at a time: retry() clears orderId_ before it calls this, so an id still held means
    // an order that was not given up.
    if (orderId_) {
        setPaymentError(l10n().pendingOrderBlocksNewOrder());
        co_return;
    }
    paid_ = false;
    setStage(PaymentState::processing);
    if (!ports_.holder) {
        setPaymentError(l10n().unableToConnectServer());
        co_return;
    }
    const std::optional<QString> account = ports_.holder->token();
    if (!account || account->isEmpty()) {
        setPaymentError(l10n().loginToPurchasePackages());
        co_return;
    }
    // Counted from here on, so that a leave or a retry waits for the order's answer and learns the
    // id it has to cancel.
    InFlight running(this);
    try {
        const std::optional<QString> token = co_await prepareClient();
        if (!self || closed_) co_return;
        if (!token) {
            setPaymentError(l10n().loginToPurchasePackages());
            co_return;
        }
        const QString productId = planText(inputs_.plan, "id");
        log(QStringLiteral("[Payment] createOrder: productId=%1, quantity=%2").arg(productId).arg(inputs_.quantity));
        const OrderApi orders(*client());
        const CreateOrderRequest request{productId, inputs_.quantity};
        // Both are copied into the frame before the wait. If the flow is gone when the answer
        // comes, its members cannot be read, yet the new order still has to be cancelled through
        // this holder in this session.
        const QPointer<ApiProvider> holder = ports_.holder;
        const SessionTicket session = *ticket_;
        const ApiResponse<Order> answer = co_await orders.create(request);
        if (!self || closed_ || !ticket_->current()) {
            // The checkout went while its order was made: nobody pays that order.
            if (answer.code == 0 && answer.data && !answer.data->id.isEmpty() && holder && session.current())
                cancelAfterClose(&holder->apiService().client(), *token, answer.data->id);
            co_return;
        }
        log(QStringLiteral("[Payment] createOrder response: success=%1, orderId=%2")
                .arg(flag(answer.code == 0), answer.data ? answer.data->id : QString()));
        if (answer.code != 0 || !answer.data) {
            setPaymentError(mapApiErrorMessage(l10n(), answer.code, answer.message));
            co_return;
        }
        // Goes to the handler below, which shows the error stage. Without an id the order could be
        // neither paid nor cancelled.
        if (answer.data->id.isEmpty()) throw std::runtime_error("the order has no id");
        std::optional<QString> key;
        if (answer.data->pk) key = decodePublishableKey(*answer.data->pk);
        orderId_ = answer.data->id;
        paymentMethods_ = answer.data->paymentMethods;
        publishableKey_ = key;
        setStage(PaymentState::selectMethod);
    } catch (const std::exception& error) {
        if (!self) co_return;
        const QString text = QString::fromUtf8(error.what());
        log(QStringLiteral("[Payment] createOrder error: ") + text);
        setPaymentError(mapException(l10n(), text));
    }
}

// Looks the order up in the service's list. None stands for not known: no session, a failed
// request, an order not in the list or one without a status. Callers must not read it as unpaid.
QCoro::Task<std::optional<QString>> CheckoutFlow::orderStatusAtService(QString orderId) {
    const QPointer<CheckoutFlow> self(this);
    InFlight running(this);
    try {
        const std::optional<QString> token = co_await prepareClient();
        if (!self || !token) co_return std::nullopt;
        const OrderApi orders(*client());
        const ApiResponse<Json> answer = co_await orders.list();
        if (!self || answer.code != 0 || !answer.data || !answer.data->is_array()) co_return std::nullopt;
        // Each order in its map form: "id" and "status" as texts.
        for (const Json& order : *answer.data) {
            // Ids are compared as text, so a list entry with the number 17 matches the order "17".
            if (!order.is_object() || answerText(order, "id") != orderId) continue;
            co_return answerText(order, "status");
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("[Payment] order status error: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Asks the service whether the order went through after all and, if so, ends the checkout in
// success. False means the caller must go on with its own error handling, unless the flow is gone
// or closed by then.
QCoro::Task<bool> CheckoutFlow::endAsServiceRecorded(QString orderId) {
    const QPointer<CheckoutFlow> self(this);
    const std::optional<QString> status = co_await orderStatusAtService(orderId);
    if (!self || closed_ || !status) co_return false;
    log(QStringLiteral("[Payment] order %1 at the service: %2").arg(orderId, *status));
    if (*status != kCompleted && *status != QLatin1String("paid")) co_return false;
    // Both flags are set before completing, so that no later step tries to cancel this order or
    // confirm it a second time.
    paymentSettled_ = true;
    orderConfirmed_ = true;  // a completed order is a confirmed one
    completePayment();
    co_return true;
}

// ------------------------------------------------------------------ payment

QCoro::Task<> CheckoutFlow::createPayment(std::optional<QString> token) {
    // Entered from the method choice without a token and from submitCard with one. A card without
    // a token only opens the card form and the store has its own path, so neither counts as a
    // started payment here.
    const QPointer<CheckoutFlow> self(this);
    if (!selectedMethod_ || selectedMethod_->isEmpty() || !orderId_) co_return;
    // One payment per order: a second one starts only with a new order (Try Again).
    if (paymentStarted_ || leaving_ || closed_) co_return;
    const QString method = *selectedMethod_;
    // A discount of 100 leaves nothing to charge: a card then needs no form and the store no
    // purchase, and the order goes straight to the service under the chosen method with no token.
    const bool free = discountPercent_ == 100;
    if (method == QLatin1String("card") && !token && !free) {
        setStage(PaymentState::cardInput);
        co_return;
    }
    if (method == QLatin1String("apple") && !free) {
        co_await purchaseInApp();
        co_return;
    }
    setStage(PaymentState::processing);
    const std::optional<QString> account = ports_.holder ? ports_.holder->token() : std::nullopt;
    if (!account || account->isEmpty()) {
        setPaymentError(l10n().sessionExpiredTitle());
        co_return;
    }
    InFlight running(this);
    // The id and the optionals below are copied into the frame, so the request does not depend on
    // members that may change or vanish while it is out.
    const QString orderId = *orderId_;
    try {
        const std::optional<QString> prepared = co_await prepareClient();
        // A leave that began meanwhile starts no payment.
        if (!self || closed_ || leaving_) co_return;
        if (!prepared) {
            setPaymentError(l10n().sessionExpiredTitle());
            co_return;
        }
        log(QStringLiteral("[Payment] createPayment: orderId=%1, method=%2, hasToken=%3, hasPromo=%4")
                .arg(orderId, method, flag(token.has_value()), flag(promoCode_.has_value())));
        // Set before the request goes out. If the answer gets lost the order may still be charged,
        // and this flag is what makes retry and leave ask the service when a cancel is refused.
        paymentStarted_ = true;
        const PaymentApi payments(*client());
        const std::optional<QString> sentToken = free ? std::nullopt : token;
        const std::optional<QString> promo = promoCode_;
        const ApiResponse<Json> answer = co_await payments.create(orderId, method, sentToken, promo);
        if (!self || closed_ || !ticket_->current()) co_return;
        // An answer counts only with code 0 and an object as data. A readable one without a status
        // gives the empty text, which is not settled, so the payment is followed further instead
        // of being taken as paid.
        const bool readable = answer.code == 0 && answer.data && answer.data->is_object();
        const QString status = readable ? answerText(*answer.data, "status").value_or(QString()) : QString();
        log(QStringLiteral("[Payment] createPayment response: success=%1, paymentId=%2, status=%3")
                .arg(flag(answer.code == 0),
                     readable ? answerText(*answer.data, "id").value_or(QString()) : QString(), status));
        if (!readable) {
            // With a code such as 503 the payment may have been carried out, so the order's
            // recorded status is looked up first. A plain refusal such as 400 skips that and goes
            // to the error below.
            if (outcomeUnknown(answer.code)) {
                const bool recorded = co_await endAsServiceRecorded(orderId);
                if (!self || recorded || closed_) co_return;
            }
            if (isInvalidPaymentMethodError(answer.message)) {
                showMethodUnavailable();
                co_return;
            }
            setPaymentError(mapApiErrorMessage(l10n(), answer.code, answer.message));
            co_return;
        }
        const Json& data = *answer.data;
        // The service's figure replaces the one from the promo check. When it is missing or no
        // whole percentage, the earlier one stays.
        if (const auto discount = answerPercent(data, "promo_discount")) discountPercent_ = *discount;
        if (const auto id = positiveAnswerId(data, "id")) paymentId_ = *id;
        redirectUrl_ = answerText(data, "redirect_url");
        // Tested before the payment id is required, because a payment that is already settled
        // needs no polling and so no id.
        if (isSettled(status)) {
            paymentSettled_ = true;
            completePayment();
            co_return;
        }
        // Without a usable payment id the payment cannot be followed.
        if (!paymentId_) throw std::runtime_error("the payment id is not a positive integer");
        if (redirectUrl_ && !redirectUrl_->isEmpty())
            handleRedirect();
        else
            startPolling();
    } catch (const std::exception& error) {
        if (!self) co_return;
        const QString text = QString::fromUtf8(error.what());
        log(QStringLiteral("[Payment] createPayment error: ") + text);
        // Thrown errors get the same test as answers, since the text of either may name an
        // unusable method.
        if (isInvalidPaymentMethodError(text)) {
            showMethodUnavailable();
            co_return;
        }
        setPaymentError(mapException(l10n(), text));
    }
}

void CheckoutFlow::handleRedirect() {
    const QString address = redirectUrl_.value_or(QString());
    const QUrl url(address, QUrl::StrictMode);
    // An address that does not parse gets the empty scheme, which the test below refuses along
    // with the rest.
    const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
    // Not an address, or one that would leave the payment page unprotected.
    if (scheme.isEmpty() || scheme == QLatin1String("http") ||
        (scheme == QLatin1String("https") && url.host().isEmpty())) {
        log(QStringLiteral("[Payment] handleRedirect: refused a payment address that is not HTTPS"));
        setPaymentError(l10n().paymentIncompleteRetry());
        return;
    }
    if (scheme == QLatin1String("https") && ports_.mobilePlatform) {
        setStage(PaymentState::redirecting);
        launchPaymentPage(url);
    } else {
        // A desktop shows the page as a QR code for a phone, as it does a payment app's own address.
        setStage(PaymentState::qrCode);
    }
    // Polling starts at once, without waiting for the page to open or be scanned. It leaves the
    // stage set above as it is.
    startPolling();
}

// ------------------------------------------------------------------ polling

void CheckoutFlow::startPolling() {
    // The count starts over with each payment followed, and a timer left from before is stopped so
    // that two do not tick together.
    pollCount_ = 0;
    pollTimer_.cancel();
    log(QStringLiteral("[Payment] startPolling: paymentId=%1, interval=%2s")
            .arg(paymentId_ ? QString::number(*paymentId_) : QString())
            .arg(kPollSeconds));
    // Kept as a point on the monotonic clock, so a change of the system time neither delays nor
    // hurries the check.
    nextCheckAt_ = TimeSource::instance().monotonicMs() + kPollSeconds * 1000;
    secondsToNextCheck_ = kPollSeconds;
    // Ticks each second to move the countdown. When a check is due is decided by the deadline, not
    // by counting ticks.
    pollTimer_ = Timer::periodic(1000, [this] { onPollTick(); });
    if (stage_ != PaymentState::qrCode && stage_ != PaymentState::redirecting)
        setStage(PaymentState::polling);
    else
        notify();
}

// Also called when nothing is polling. A check already sent is not called back: when it answers,
// it finds the timer inactive and does not start another countdown.
void CheckoutFlow::stopPolling() {
    pollTimer_.cancel();
    nextCheckAt_.reset();
}

void CheckoutFlow::onPollTick() {
    if (!nextCheckAt_) return;
    // Whole seconds, rounded down: 2500 ms left shows 2, while 999 ms gives 0 and lets the check
    // go out on this tick.
    const qint64 remaining = (*nextCheckAt_ - TimeSource::instance().monotonicMs()) / 1000;
    if (remaining > 0) {
        if (remaining != secondsToNextCheck_) {
            secondsToNextCheck_ = static_cast<int>(remaining);
            notify();
        }
        return;
    }
    // The next countdown starts once this check has answered.
    nextCheckAt_.reset();
    secondsToNextCheck_ = kPollSeconds;
    notify();
    checkPaymentStatus();
}

// One look at the payment's status. Settled leads to the order's confirmation, failed or cancelled
// to the error stage, and anything else, including no answer, to another countdown. Only one check
// runs at a time.
QCoro::Task<> CheckoutFlow::checkPaymentStatus() {
    const QPointer<CheckoutFlow> self(this);
    if (!orderId_ || checkInFlight_) co_return;
    ++pollCount_;
    // The count is raised before this test, so the call that reaches kMaxPolls sends nothing. With
    // a limit of 3, two checks could go out and the third call would end in the time-out error.
    if (pollCount_ >= kMaxPolls) {
        stopPolling();
        setPaymentError(l10n().paymentVerificationTimedOut());
        co_return;
    }
    // Starts the next countdown, but only while polling is still on. Otherwise a late answer would
    // set a deadline after stopPolling had cleared it.
    const auto rearm = [this] {
        if (!pollTimer_.isActive()) return;
        nextCheckAt_ = TimeSource::instance().monotonicMs() + kPollSeconds * 1000;
        secondsToNextCheck_ = kPollSeconds;
        notify();
    };
    const std::optional<QString> account = ports_.holder ? ports_.holder->token() : std::nullopt;
    if (!account || account->isEmpty() || !paymentId_) {
        // A round without a session or payment id sends nothing but has been counted, so this
        // cannot go on without end.
        rearm();
        co_return;
    }
    checkInFlight_ = true;
    InFlight running(this);
    // Stays none when there was no readable answer, which is treated like a payment still pending:
    // one failed request does not end the polling.
    std::optional<QString> status;
    try {
        const std::optional<QString> token = co_await prepareClient();
        if (!self) co_return;
        if (token) {
            log(QStringLiteral("[Payment] checkPaymentStatus: paymentId=%1, pollCount=%2").arg(*paymentId_).arg(pollCount_));
            const PaymentApi payments(*client());
            const qint64 paymentId = *paymentId_;
            const ApiResponse<Json> answer = co_await payments.confirm(paymentId);
            if (!self) co_return;
            if (answer.code == 0 && answer.data && answer.data->is_object()) {
                status = answerText(*answer.data, "status").value_or(QString());
                log(QStringLiteral("[Payment] checkPaymentStatus response: status=") + *status);
            }
        }
    } catch (const std::exception& error) {
        if (!self) co_return;
        log(QStringLiteral("[Payment] checkPaymentStatus error: ") + QString::fromUtf8(error.what()));
    }
    // Reached on each path on which the flow still exists, errors included. Left set, it would
    // block all later checks.
    checkInFlight_ = false;
    if (closed_ || paid_ || !ticket_->current()) co_return;
    if (status && isSettled(*status)) {
        // Also when a leave stopped the polling meanwhile: the service has the money.
        stopPolling();
        paymentSettled_ = true;
        co_await confirmThenComplete();
        co_return;
    }
    // The polling was stopped while the check was out, so something else now decides the stage. An
    // unsettled or failed status must not overwrite it.
    if (!pollTimer_.isActive()) co_return;
    // Both spellings of the cancelled status are accepted as an end of the payment.
    if (status && (*status == QLatin1String("failed") || *status == QLatin1String("canceled") ||
                   *status == QLatin1String("cancelled"))) {
        stopPolling();
        setPaymentError(l10n().paymentDeclined());
        co_return;
    }
    rearm();
}

// True once the service has confirmed the order, and remembered, so later calls send nothing.
// False covers a refusal, an error, no session and also a confirmation that another call still has
// out.
QCoro::Task<bool> CheckoutFlow::confirmOrder() {
    const QPointer<CheckoutFlow> self(this);
    if (orderConfirmed_) co_return true;
    if (confirmInFlight_ || !orderId_) co_return false;
    confirmInFlight_ = true;
    InFlight running(this);
    bool confirmed = false;
    try {
        const std::optional<QString> token = co_await prepareClient();
        if (!self) co_return false;
        if (token) {
            const OrderApi orders(*client());
            const QString orderId = *orderId_;
            const ApiResponse<Order> answer = co_await orders.confirm(orderId);
            if (!self) co_return false;
            confirmed = answer.code == 0;
            if (!confirmed) log(QStringLiteral("[Payment] confirmOrder failed: code=%1").arg(answer.code));
        }
    } catch (const std::exception& error) {
        if (!self) co_return false;
        log(QStringLiteral("[Payment] confirmOrder error: ") + QString::fromUtf8(error.what()));
    }
    // Cleared on failure too, so that the user can ask for the confirmation again.
    confirmInFlight_ = false;
    if (confirmed) orderConfirmed_ = true;
    co_return confirmed;
}

// The step between a settled payment and success. It changes no payment flag when it fails, so a
// retry can repeat the confirmation without paying again.
QCoro::Task<> CheckoutFlow::confirmThenComplete() {
    const QPointer<CheckoutFlow> self(this);
    if (!orderId_) co_return;
    setStage(PaymentState::processing);
    log(QStringLiteral("[Payment] confirmOrder: orderId=") + *orderId_);
    const bool confirmed = co_await confirmOrder();
    if (!self || closed_) co_return;
    if (confirmed) {
        completePayment();
        co_return;
    }
    // A leave may have been under way when the payment turned out settled. It is called off here,
    // since the error stage's button is disabled while leaving_ is set.
    leaving_ = false;
    setPaymentError(l10n().orderConfirmationFailed());
}

// Marks the order as paid and shows success for kSuccessCloseMs before closing with the result.
// paid_ is set first, so a leave that wakes meanwhile returns and lets the timer close.
void CheckoutFlow::completePayment() {
    stopPolling();
    paid_ = true;
    leaving_ = false;
    setStage(PaymentState::success);
    closeTimer_ = Timer::singleShot(kSuccessCloseMs, [this] {
        // A change of session may have closed the checkout during the delay, and then no result
        // follows.
        if (!closed_) scheduleClose(resultMap());
    });
}

// The way to a close for all paths, and it works once. closed_ is set before the signal, so a
// listener that calls back in finds the flow already closed. An empty result means that no
// purchase is reported.
void CheckoutFlow::scheduleClose(const QVariant& result) {
    if (closed_) return;
    closed_ = true;
    stopPolling();
    clearCard();
    emit closeRequested(result);
}

void CheckoutFlow::showMethodUnavailable() {
    // The unpaid order goes with the checkout (see the destructor).
    scheduleClose(QVariant());
    emit methodUnavailable();
}

QVariantMap CheckoutFlow::resultMap() const {
    QVariantMap result;
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("order_id"), orderId_.value_or(QString()));
    // An empty value when the service settled the payment without naming an id.
    result.insert(QStringLiteral("payment_id"), paymentId_ ? QVariant(*paymentId_) : QVariant());
    result.insert(QStringLiteral("payment_method"), selectedMethod_.value_or(QString()));
    // A promo code at 20 percent, or with no known percentage, reports true. At 100 percent, or
    // without a code, it reports false.
    result.insert(QStringLiteral("cashback_credited"), promoCode_.has_value() && discountPercent_.value_or(0) < 100);
    return result;
}

// ------------------------------------------------------------------ card and store

QCoro::Task<> CheckoutFlow::submitCard() {
    // Exchanges the card for a token first and starts the payment second. paymentStarted_ stays
    // false during the exchange, so a failure there leaves the order unpaid and open to another
    // try.
    const QPointer<CheckoutFlow> self(this);
    if (!cardNumberValid_ || !expiryValid_ || !cvcValid_ || paymentStarted_ || leaving_ || closed_) co_return;
    setStage(PaymentState::processing);
    InFlight running(this);
    const CardDetails card{cardNumber_, expiry_, cvc_};
    const std::optional<QString> key = publishableKey_;
    const CardTokenClient::Result token = co_await CardTokenClient::createStripeToken(l10n_, key, card);
    if (!self || closed_) co_return;
    if (!token.token) {
        setPaymentError(token.errorText);
        co_return;
    }
    // A leave that began meanwhile starts no payment.
    if (leaving_) co_return;
    // With a token in hand the call passes the branch that would open the card form again.
    co_await createPayment(token.token);
}

QCoro::Task<> CheckoutFlow::purchaseInApp() {
    const QPointer<CheckoutFlow> self(this);
    if (!orderId_) co_return;
    setStage(PaymentState::processing);
    const std::optional<QString> account = ports_.holder ? ports_.holder->token() : std::nullopt;
    if (!account || account->isEmpty()) {
        setPaymentError(l10n().sessionExpiredTitle());
        co_return;
    }
    // The store sells by its own product code from the plan. Without one there is nothing to ask
    // it for, and the order stays unpaid.
    const QString sku = planText(inputs_.plan, "apple_sku");
    if (sku.isEmpty()) {
        setPaymentError(l10n().productUnavailableForApplePay());
        co_return;
    }
    InFlight running(this);
    InAppPurchaseClient* store = ports_.inApp ? ports_.inApp : &InAppPurchaseClient::instance();
    // Whose purchase it is, taken now: the store may answer after a sign-out.
    const QString buyer = ports_.holder ? ports_.holder->userId() : QString();
    log(QStringLiteral("[Payment] Apple IAP: Initializing"));
    const bool available = co_await store->isAvailable();
    if (!self || closed_) co_return;
    if (!available) {
        setPaymentError(l10n().appleIapUnavailable());
        co_return;
    }
    // Looked at after the wait: a leave may have begun or a payment started meanwhile, and the
    // purchase must not open on top of either.
    if (leaving_ || paymentStarted_) co_return;
    log(QStringLiteral("[Payment] Apple IAP: Starting purchase"));
    paymentStarted_ = true;
    // What the purchase's record needs, taken now: the sheet and its session may be
    // gone when the store answers, and a charged transaction is written down for its
    // order all the same.
    StorePurchaseRecord record{QString(), *orderId_, buyer, sku, promoCode_};
    const std::optional<QString> transaction = co_await store->purchase(sku);
    // Handled before the flow is checked: a purchase that was made has to be written down even
    // when the checkout is already gone.
    if (transaction) {
        log(QStringLiteral("[Payment] Apple IAP: Purchase completed"));
        if (self) storeTransaction_ = transaction;
        // Kept until the service has it: a restart sends it again for this order.
        record.transactionId = *transaction;
        const bool recorded = co_await StorePurchaseRecords::add(record);
        // A record that could not be written does not stop the purchase from being sent below.
        if (!recorded) log(QStringLiteral("[Payment] Apple IAP: the purchase's order could not be written down"));
    }
    if (!self) co_return;
    if (!transaction) {
        // Nothing was bought: the order may still be paid another way after a retry.
        paymentStarted_ = false;
        if (!closed_) setPaymentError(l10n().purchaseCancelledOrFailed());
        co_return;
    }
    // A closed checkout does not send the transaction itself. The record written above is what
    // remains of it.
    if (closed_) co_return;
    co_await sendStoreTransaction();
}

// Hands the store's transaction to the service. Called after a purchase and again by retry(). It
// does not test paymentStarted_, because it repeats the same transaction and starts no new one.
QCoro::Task<> CheckoutFlow::sendStoreTransaction() {
    const QPointer<CheckoutFlow> self(this);
    if (!storeTransaction_ || !orderId_) co_return;
    const QString transaction = *storeTransaction_;
    const QString orderId = *orderId_;
    setStage(PaymentState::processing);
    InFlight running(this);
    try {
        const std::optional<QString> token = co_await prepareClient();
        if (!self || closed_) co_return;
        if (!token) {
            setPaymentError(l10n().sessionExpiredTitle());
            co_return;
        }
        log(QStringLiteral("[Payment] Apple IAP: Sending to backend for verification"));
        const PaymentApi payments(*client());
        const QString method = QStringLiteral("apple");
        // The transaction id travels in the field that carries the card token for a card payment.
        const std::optional<QString> sentToken = transaction;
        const std::optional<QString> promo = promoCode_;
        const ApiResponse<Json> answer = co_await payments.create(orderId, method, sentToken, promo);
        if (!self || closed_ || !ticket_->current()) co_return;
        const bool readable = answer.code == 0 && answer.data && answer.data->is_object();
        const QString status = readable ? answerText(*answer.data, "status").value_or(QString()) : QString();
        log(QStringLiteral("[Payment] Apple IAP: Backend response: success=%1, status=%2").arg(flag(answer.code == 0), status));
        // Until the service took it the transaction stays unfinished at the store, and
        // "Try Again" sends it again for this order.
        if (!readable) {
            setPaymentError(mapApiErrorMessage(l10n(), answer.code, answer.message));
            co_return;
        }
        if (!isSettled(status)) {
            setPaymentError(l10n().paymentVerificationFailed() + QStringLiteral(": ") + status);
            co_return;
        }
        // From here a retry must confirm the order, not send the transaction again, so the flag is
        // set and the transaction dropped before the next wait. The local copy is still needed to
        // finish it at the store.
        paymentSettled_ = true;
        storeTransaction_.reset();
        co_await finishStoreTransaction(transaction);
        if (!self || closed_) co_return;
        log(QStringLiteral("[Payment] Apple IAP: confirmOrder: orderId=") + orderId);
        co_await confirmThenComplete();
    } catch (const std::exception& error) {
        if (!self) co_return;
        log(QStringLiteral("[Payment] Apple IAP error: ") + QString::fromUtf8(error.what()));
        setPaymentError(l10n().appleIapFailed());
    }
}

// Takes the id by value and reads no member after its first wait, so it can run to its end even
// when the flow is destroyed meanwhile.
QCoro::Task<> CheckoutFlow::finishStoreTransaction(QString transactionId) {
    InAppPurchaseClient* store = ports_.inApp ? ports_.inApp : &InAppPurchaseClient::instance();
    // The service has it: the store may forget it, and so may the record. A finish
    // the host did not carry out leaves the record for the next start.
    const bool finished = co_await store->finishTransaction(transactionId);
    if (finished) co_await StorePurchaseRecords::remove(transactionId);
}

// ------------------------------------------------------------------ retry and leave

void CheckoutFlow::resetOrderState() {
    // Clears what belonged to the old order, including the method and promo code, so the user
    // chooses again. It leaves orderId_ and the stage alone: the caller drops the id first and
    // createOrder sets the stage.
    selectedMethod_.reset();
    paymentMethods_.clear();
    publishableKey_.reset();
    paymentId_.reset();
    redirectUrl_.reset();
    errorText_.reset();
    promoCode_.reset();
    discountPercent_.reset();
    promoError_.reset();
    promoText_.clear();
    pollCount_ = 0;
    secondsToNextCheck_ = 0;
    nextCheckAt_.reset();
    paid_ = false;
    failedLeaves_ = 0;
    paymentStarted_ = false;
    paymentSettled_ = false;
    orderConfirmed_ = false;
    storeTransaction_.reset();
}

QCoro::Task<bool> CheckoutFlow::cancelOrderOnServer(QString orderId) {
    const QPointer<CheckoutFlow> self(this);
    InFlight running(this);
    const std::optional<QString> token = co_await prepareClient();
    if (!self || !token) co_return false;
    // Noted before the request goes out, so that a destructor running during the wait does not
    // send a second cancel for the same order.
    cancelSentFor_ = orderId;
    const OrderApi orders(*client());
    const ApiResponse<Json> answer = co_await orders.cancel(orderId);
    if (!self) co_return false;
    if (answer.code != 0)
        log(QStringLiteral("[Payment] cancel order refused: code=%1, %2")
                .arg(answer.code)
                .arg(answer.message.isEmpty() ? QStringLiteral("Server rejected order cancellation") : answer.message));
    co_return answer.code == 0;
}

// Turns a thrown error into false, so callers see only cancelled or not. No order at all counts as
// cancelled: there is nothing in the way of a new order or a close.
QCoro::Task<bool> CheckoutFlow::cancelPendingOrder(std::optional<QString> orderId) {
    const QPointer<CheckoutFlow> self(this);
    if (!orderId || orderId->isEmpty()) co_return true;
    bool cancelled = false;
    try {
        cancelled = co_await cancelOrderOnServer(*orderId);
    } catch (const std::exception& error) {
        if (!self) co_return false;
        log(QStringLiteral("[Payment] cancel order error: ") + QString::fromUtf8(error.what()));
    }
    co_return cancelled;
}

// Picks up at the step that failed. A missing confirmation is asked for again and a store
// transaction is sent again, both on the same order. Only otherwise is the order cancelled and a
// new one made.
QCoro::Task<> CheckoutFlow::retry() {
    const QPointer<CheckoutFlow> self(this);
    if (leaving_ || closed_) co_return;
    if (confirmationPending()) {
        co_await confirmThenComplete();
        co_return;
    }
    if (storeTransaction_) {
        co_await sendStoreTransaction();
        co_return;
    }
    stopPolling();
    errorText_.reset();
    setStage(PaymentState::processing);
    // A request still out could start or settle a payment on the order that is about to be
    // cancelled.
    co_await settleRequests();
    if (!self || closed_) co_return;
    // A paid order is not cancelled: the empty target passes as cancelled.
    const std::optional<QString> target = paid_ ? std::nullopt : orderId_;
    const bool cancelled = co_await cancelPendingOrder(target);
    if (!self || closed_) co_return;
    if (cancelled) {
        // Dropped only if it is still the order that was cancelled, as the id may have changed
        // during the wait.
        if (orderId_ == target) orderId_.reset();
        resetOrderState();
        co_await createOrder();
        co_return;
    }
    // A refused cancel after a started payment can mean that the order has been paid, so the
    // service is asked before an error is shown.
    if (target && paymentStarted_) {
        const bool recorded = co_await endAsServiceRecorded(*target);
        if (!self || recorded || closed_) co_return;
    }
    const QString text = l10n().pendingOrderCancelFailed();
    setPaymentError(text);
    emit errorToast(text);
}

// The user's own leave. It cancels the unpaid order first and may stay open with an error if that
// fails. A payment found to be recorded turns the leave into a success.
QCoro::Task<> CheckoutFlow::leave() {
    const QPointer<CheckoutFlow> self(this);
    if (leaving_ || closed_) co_return;
    leaving_ = true;
    stopPolling();
    notify();
    co_await settleRequests();
    if (!self || closed_ || paid_) co_return;
    // Paid at the store or at the service: the order is kept.
    if (paymentSettled_ || storeTransaction_) {
        scheduleClose(QVariant());
        co_return;
    }
    const std::optional<QString> target = orderId_;
    const bool cancelled = co_await cancelPendingOrder(target);
    if (!self || closed_) co_return;
    if (cancelled) {
        if (orderId_ == target) orderId_.reset();
        scheduleClose(QVariant());
        co_return;
    }
    if (target && paymentStarted_) {
        const bool recorded = co_await endAsServiceRecorded(*target);
        if (!self || recorded || closed_) co_return;
    }
    ++failedLeaves_;
    // The first failed cancel gives 1, and the checkout stays open with an error so the user can
    // try again. The second gives 2 and closes anyway, so a service that keeps refusing cannot
    // hold the user here.
    if (failedLeaves_ < 2) {
        // Reset before the error stage is announced, because listeners ask primaryEnabled(), which
        // is false while leaving_ is set.
        leaving_ = false;
        const QString text = l10n().pendingOrderCancelFailed();
        setPaymentError(text);
        emit errorToast(text);
        co_return;
    }
    scheduleClose(QVariant());
}

// ------------------------------------------------------------------ action bar

QString CheckoutFlow::primaryLabel() const {
    switch (stage_) {
    case PaymentState::selectMethod:
        return l10n().continueButton();
    case PaymentState::cardInput:
        return l10n().payNow();
    case PaymentState::qrCode:
    case PaymentState::redirecting:
    case PaymentState::polling:
        // While a check is out this shows the full interval, since onPollTick puts the seconds
        // back before it sends.
        return l10n().pleaseWaitSeconds(secondsToNextCheck_);
    case PaymentState::error:
        return confirmationPending() ? l10n().confirmOrderAgain() : l10n().tryAgainButton();
    case PaymentState::processing:
    case PaymentState::success:
        break;
    }
    return l10n().pleaseWait();
}

bool CheckoutFlow::primaryEnabled() const {
    if (leaving_ || closed_) return false;
    switch (stage_) {
    case PaymentState::selectMethod:
        // Not while a promo check is out: the payment would go without its answer.
        return selectedMethod_ && !selectedMethod_->isEmpty() && !promoBusy_;
    case PaymentState::cardInput:
        return cardNumberValid_ && expiryValid_ && cvcValid_;
    case PaymentState::error:
        // A retry waits for running requests anyway. Keeping the button off until they end avoids
        // a press with no visible effect, and InFlight notifies when the count reaches zero.
        return !busy();
    default:
        return false;
    }
}

void CheckoutFlow::primaryAction() {
    // Asked again at the press, since the stage may have changed after the button was last drawn.
    // The coroutines started below are not awaited and report through the stage.
    if (!primaryEnabled()) return;
    switch (stage_) {
    case PaymentState::selectMethod:
        createPayment();
        break;
    case PaymentState::cardInput:
        submitCard();
        break;
    case PaymentState::error:
        retry();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ methods and promo

bool CheckoutFlow::balanceIsEnough() const {
    const double balance = inputs_.balance.value_or(0);
    // At a price of 20 with 25 percent off, 15 is due. An unknown balance counts as 0, which is
    // still enough when a discount of 100 brings the sum due to 0.
    const double due = inputs_.price * (1.0 - discountPercent_.value_or(0) / 100.0);
    if (std::isnan(balance) || std::isnan(due)) return false;
    return balance >= due;
}

// Ignored outside the method choice, so a late tap cannot change the method of a payment under
// way.
void CheckoutFlow::selectMethod(const QString& id) {
    if (stage_ != PaymentState::selectMethod || (id == QLatin1String("balance") && !balanceIsEnough())) return;
    selectedMethod_ = id;
    notify();
}

void CheckoutFlow::setPromoText(const QString& text) { promoText_ = text; }

QCoro::Task<> CheckoutFlow::applyPromoCode() {
    const QPointer<CheckoutFlow> self(this);
    static const QRegularExpression promoCodePattern(QStringLiteral("^[A-Z0-9]{8}$"));
    // Typed text such as " ab12cd34 " is checked and sent as "AB12CD34".
    const QString code = promoText_.trimmed().toUpper();
    if (!promoCodePattern.match(code).hasMatch()) {
        promoError_ = l10n().promoCodeFormatError();
        notify();
        co_return;
    }
    // A second press during a check does nothing. While promoBusy_ is set, primaryEnabled() also
    // holds back the payment.
    if (promoBusy_ || !ports_.holder) co_return;
    promoBusy_ = true;
    promoError_.reset();
    notify();
    InFlight running(this);
    // Exactly one way out below: an error text drops the code, and no error accepts it, with or
    // without a percentage.
    std::optional<QString> error;
    std::optional<int> discount;
    try {
        // With the session's token: the check needs it, and a request sent without it
        // would be answered 401 and end the session.
        const std::optional<QString> token = co_await prepareClient();
        if (!self || closed_) co_return;
        if (!token) {
            error = l10n().sessionExpiredTitle();
        } else {
            const PromoApi promos(*client());
            const ApiResponse<Json> answer = co_await promos.check(code);
            if (!self || closed_ || !ticket_->current()) co_return;
            if (answer.code != 0 || !answer.data || !answer.data->is_object()) {
                // From the most specific text to the most general: the service's own business
                // errors, then network trouble, then 400 or 404 as an unknown code, and a general
                // request to retry for the rest.
                if (auto business = businessErrorText(l10n(), answer.code, answer.message))
                    error = *business;
                else if (isNetworkError(answer.message))
                    error = networkErrorText(l10n(), answer.message);
                else if (answer.code == 400 || answer.code == 404)
                    error = l10n().promoCodeInvalid();
                else
                    error = l10n().paymentIncompleteRetry();
            } else if (answer.data->contains("discount")) {
                discount = answerPercent(*answer.data, "discount");
                // A discount that is no whole percentage from 0 to 100 is no valid code.
                if (!discount) error = l10n().promoCodeInvalid();
            }
        }
    } catch (const std::exception& failure) {
        if (!self) co_return;
        error = mapException(l10n(), QString::fromUtf8(failure.what()));
    }
    if (error) {
        // A failed check also removes a code accepted earlier, so the price shown and the code
        // sent with the payment do not drift apart.
        promoCode_.reset();
        discountPercent_.reset();
        promoError_ = error;
    } else {
        promoCode_ = code;
        // Stays none when the answer names no discount. The code is then kept and sent, and the
        // sum due is worked out as for 0 percent.
        discountPercent_ = discount;
        promoError_.reset();
    }
    promoBusy_ = false;
    deselectDisabledTile();
    notify();
}

// Drops the balance as the chosen method once it no longer covers the sum due. With a balance of
// 15 and a price of 20, losing a 25 percent discount does that. Callers notify afterwards.
void CheckoutFlow::deselectDisabledTile() {
    if (selectedMethod_ == QStringLiteral("balance") && !balanceIsEnough()) selectedMethod_.reset();
}

void CheckoutFlow::removePromoCode() {
    promoCode_.reset();
    discountPercent_.reset();
    promoText_.clear();
    promoError_.reset();
    deselectDisabledTile();
    notify();
}

// ------------------------------------------------------------------ card fields

bool CheckoutFlow::onCardNumberChanged(const QString& text) {
    cardNumber_ = text;
    const QString digits = cardDigits(text);
    const CardType brand = detectCardBrand(digits);
    const bool valid = isCardNumberValid(digits);
    // The CVC's length follows the brand.
    const bool cvc = isCvcValid(cvc_, brand);
    // Notifies only when something derived has changed, not at each keystroke. The CVC is judged
    // again here because a new brand can make the same digits valid or invalid.
    if (brand != cardBrand_ || valid != cardNumberValid_ || cvc != cvcValid_) {
        cardBrand_ = brand;
        cardNumberValid_ = valid;
        cvcValid_ = cvc;
        notify();
    }
    // Tells the form to move on at 16 digits, whatever the checks found. A shorter number keeps
    // the focus in its field.
    return digits.size() >= 16;
}

bool CheckoutFlow::onExpiryChanged(const QString& text) {
    expiry_ = text;
    // Taken anew at each change and from the replaceable time source, so the check follows the
    // date the rest of the program sees.
    const QDate today = QDateTime::fromMSecsSinceEpoch(TimeSource::instance().wallMs()).date();
    const bool valid = isExpiryValid(text, today);
    if (valid != expiryValid_) {
        expiryValid_ = valid;
        notify();
    }
    // Five characters make a complete entry and move the focus on, valid or not.
    return text.size() == 5;
}

void CheckoutFlow::onCvcChanged(const QString& text) {
    cvc_ = text;
    // Judged by the brand last found. If the number is changed afterwards, onCardNumberChanged
    // judges the CVC again.
    const bool valid = isCvcValid(text, cardBrand_);
    if (valid != cvcValid_) {
        cvcValid_ = valid;
        notify();
    }
}

// Drops the card data when the checkout closes or is destroyed. It does not notify, so a caller
// that keeps showing the form would have to.
void CheckoutFlow::clearCard() {
    for (QString* field : {&cardNumber_, &expiry_, &cvc_}) {
        // Comes before clear(), since an emptied text has no characters left to write over.
        field->fill(u'0');
        field->clear();
        field->squeeze();
    }
    cardBrand_ = CardType::unknown;
    cardNumberValid_ = expiryValid_ = cvcValid_ = false;
}

}  // namespace nimbara
