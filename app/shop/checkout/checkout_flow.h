#pragma once

#include "app/backend/api/session_ticket.h"
#include "app/backend/envelope/json.h"
#include "app/shop/checkout/payment_state.h"
#include "app/shop/payments/card_brand.h"
#include "platform/seams/time_source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiClient;
class ApiProvider;
class AppLocalizations;
class InAppPurchaseClient;

namespace detail {
template <typename T>
struct Outcome;
}

// The checkout of one plan: its state, its stage machine and the requests that
// create, pay, follow, confirm and cancel the order at the service. The sheet
// (CheckoutScreen) draws it and calls its operations; it rebuilds on changed().
//
// Money moves at most once. A payment, an order confirmation or a cancellation is
// never sent twice once it may have reached the service; a status check starts only
// after the previous one answered; the order is confirmed once. Whenever the service
// may have taken the payment (an unanswered payment request, a cancellation it
// refused), the order is looked up there and the checkout ends as the service
// recorded it. A paid order is never cancelled. A settled payment whose order
// confirmation failed offers to confirm the same order again, never to pay again.
// A store purchase is finished only once the service took it; until then "Try
// Again" sends the same transaction for the same order.
class CheckoutFlow : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollSeconds = 15;
    static constexpr int kMaxPolls = 60;
    static constexpr qint64 kSuccessCloseMs = 1'000;
    static constexpr qint64 kSignOutCancelMs = 5'000;

    struct Inputs {
        Json plan;                      // reads "id" and "apple_sku"
        double price = 0;               // cents: unit price x quantity
        std::optional<double> balance;  // cents available in the wallet; none counts as 0
        int quantity = 1;
        // The holder's wallet figures replace `balance` whenever they come in (the
        // sheet may open before they are loaded).
        bool followHolderBalance = false;
    };
    struct Ports {
        ApiProvider* holder = nullptr;          // none: nothing can be sent
        InAppPurchaseClient* inApp = nullptr;   // none: the process-wide client
        bool mobilePlatform = false;            // payment pages open in the browser (phones only)
        std::shared_ptr<const AppLocalizations> l10n;
    };

    CheckoutFlow(Inputs inputs, Ports ports, QObject* parent = nullptr);
    // Cancels an unpaid order that no way out cancelled yet (the window went away).
    ~CheckoutFlow() override;

    // Starts: creates the order.
    void open();

    // The session or the window ends: an unpaid order is cancelled once while the
    // session still holds, then the checkout closes, whatever the answer.
    QCoro::Task<> leaveForGood();
    // Closes at once with no value; what is in flight is not waited for (a window
    // that cannot wait any longer).
    void abandon() { scheduleClose(QVariant()); }
    bool isClosed() const { return closed_; }
    // An order exists, or is being made, that leaving would have to cancel.
    bool holdsOrder() const { return !closed_ && !paid_ && (orderId_.has_value() || inFlight_ > 0); }

    // --- state ---
    const Inputs& inputs() const { return inputs_; }
    PaymentState stage() const { return stage_; }
    const std::optional<QString>& selectedMethod() const { return selectedMethod_; }
    const QStringList& paymentMethods() const { return paymentMethods_; }
    const std::optional<QString>& orderId() const { return orderId_; }
    const std::optional<QString>& publishableKey() const { return publishableKey_; }
    const std::optional<qint64>& paymentId() const { return paymentId_; }
    const std::optional<QString>& redirectUrl() const { return redirectUrl_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool leaving() const { return leaving_; }
    int failedLeaves() const { return failedLeaves_; }
    bool paid() const { return paid_; }
    int pollCount() const { return pollCount_; }
    int secondsToNextCheck() const { return secondsToNextCheck_; }
    bool polling() const { return pollTimer_.isActive(); }
    const std::optional<QString>& promoCode() const { return promoCode_; }
    const std::optional<int>& discountPercent() const { return discountPercent_; }
    const std::optional<QString>& promoError() const { return promoError_; }
    bool promoBusy() const { return promoBusy_; }
    const QString& promoText() const { return promoText_; }
    CardType cardBrand() const { return cardBrand_; }
    bool cardNumberValid() const { return cardNumberValid_; }
    bool expiryValid() const { return expiryValid_; }
    bool cvcValid() const { return cvcValid_; }
    // The service took the payment but the order is not confirmed yet.
    bool confirmationPending() const { return paymentSettled_ && !orderConfirmed_; }
    bool busy() const { return inFlight_ > 0; }

    // --- the action bar ---
    QString primaryLabel() const;
    bool primaryEnabled() const;
    bool secondaryEnabled() const { return !leaving_ && stage_ != PaymentState::success; }
    // The primary button's action for the current stage.
    void primaryAction();

    // --- operations (each change of state emits changed()) ---
    QCoro::Task<> createOrder();
    QCoro::Task<> createPayment(std::optional<QString> token = std::nullopt);
    QCoro::Task<> submitCard();
    QCoro::Task<> purchaseInApp();
    void handleRedirect();
    void startPolling();
    void onPollTick();
    QCoro::Task<> checkPaymentStatus();
    // PUT /confirm/order once; true when the service confirmed it.
    QCoro::Task<bool> confirmOrder();
    void completePayment();
    void setPaymentError(const QString& text);
    void showMethodUnavailable();
    QCoro::Task<> retry();
    QCoro::Task<> leave();
    QCoro::Task<> applyPromoCode();
    void removePromoCode();
    // A tile was tapped (enabled tiles only).
    void selectMethod(const QString& id);
    void setPromoText(const QString& text);
    // The balance covers the price after the discount.
    bool balanceIsEnough() const;

    // The card fields' listeners; each answers whether the focus moves on (to the
    // expiry, to the CVC field).
    bool onCardNumberChanged(const QString& text);
    bool onExpiryChanged(const QString& text);
    void onCvcChanged(const QString& text);
    const QString& cardNumberText() const { return cardNumber_; }
    const QString& expiryText() const { return expiry_; }
    const QString& cvcText() const { return cvc_; }
    // Wipes the card fields (the checkout closes).
    void clearCard();

    // {"success", "order_id", "payment_id", "payment_method", "cashback_credited"}.
    QVariantMap resultMap() const;

signals:
    void changed();
    // The sheet closes: with the result map after a completed payment, else an
    // invalid value.
    void closeRequested(const QVariant& result);
    // The method was refused by the service: close, then the "Coming Soon" notice.
    void methodUnavailable();
    void errorToast(const QString& text);

private:
    struct InFlight;

    ApiClient* client() const;
    const AppLocalizations& l10n() const { return *l10n_; }
    // Endpoint, token and room identifier for a checkout request; the token, or none.
    QCoro::Task<std::optional<QString>> prepareClient();
    void setStage(PaymentState stage);
    void notify() { emit changed(); }
    void stopPolling();
    void resetOrderState();
    void scheduleClose(const QVariant& result);
    // Waits until no request of this checkout is in flight.
    QCoro::Task<> settleRequests();
    // The order's status at the service (GET /order), none when it cannot be read.
    QCoro::Task<std::optional<QString>> orderStatusAtService(QString orderId);
    // The service may have taken the payment: ends as it recorded, answers whether it did.
    QCoro::Task<bool> endAsServiceRecorded(QString orderId);
    QCoro::Task<bool> cancelOrderOnServer(QString orderId);
    QCoro::Task<bool> cancelPendingOrder(std::optional<QString> orderId);
    // After a settled payment: confirm the order, then finish.
    QCoro::Task<> confirmThenComplete();
    // The service has the store transaction: report it, confirm, finish it at the store.
    QCoro::Task<> sendStoreTransaction();
    QCoro::Task<> finishStoreTransaction(QString transactionId);
    void onHolderChanged();
    // Takes the holder's wallet figure when the inputs follow it.
    void followHolderBalance();
    // A tile the balance no longer covers is not kept selected.
    void deselectDisabledTile();
    void cancelDetached();
    QCoro::Task<> runCreateOrder();

    Inputs inputs_;
    Ports ports_;
    std::shared_ptr<const AppLocalizations> l10n_;
    std::optional<SessionTicket> ticket_;
    int signOutHook_ = 0;
    // The holder may go first (the window closing with the sheet open).
    QPointer<ApiProvider> holderAlive_;

    PaymentState stage_ = PaymentState::selectMethod;
    std::optional<QString> selectedMethod_;
    QStringList paymentMethods_;
    std::optional<QString> orderId_;
    std::optional<QString> publishableKey_;
    std::optional<qint64> paymentId_;
    std::optional<QString> redirectUrl_;
    std::optional<QString> errorText_;
    bool leaving_ = false;
    int failedLeaves_ = 0;
    bool paid_ = false;
    bool closed_ = false;
    Timer pollTimer_;
    Timer closeTimer_;
    int pollCount_ = 0;
    int secondsToNextCheck_ = 0;
    std::optional<qint64> nextCheckAt_;  // monotonic ms
    bool checkInFlight_ = false;

    // What the service recorded for this order, as far as the checkout knows.
    bool paymentStarted_ = false;  // a payment request went out for the order
    bool paymentSettled_ = false;  // the service took the payment
    bool orderConfirmed_ = false;
    bool confirmInFlight_ = false;
    std::optional<QString> storeTransaction_;  // bought at the store, not yet taken by the service
    std::optional<QString> cancelSentFor_;     // a cancellation went out for this order

    int inFlight_ = 0;
    std::shared_ptr<detail::Outcome<void>> idle_;

    QString promoText_;
    std::optional<QString> promoCode_;
    std::optional<int> discountPercent_;
    std::optional<QString> promoError_;
    bool promoBusy_ = false;

    QString cardNumber_;
    QString expiry_;
    QString cvc_;
    CardType cardBrand_ = CardType::unknown;
    bool cardNumberValid_ = false;
    bool expiryValid_ = false;
    bool cvcValid_ = false;
};

}  // namespace nimbara
