#pragma once

#include "app/shop/checkout/checkout_flow.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace nimbara {

class CardForm;
class FooterButton;
class OutcomeView;
class PaymentMethodsView;
class QrPaymentView;
class TextLabel;
class WaitingView;

// The checkout sheet of one purchase. The shop opens it for a plan and waits for
// its result:
//
//     CheckoutFlow::Inputs purchase{planEntry,            // the plan entry with "quantity"
//                                   unitCents * quantity, // the total price, in cents
//                                   availableBalanceCents, // none counts as 0
//                                   quantity};            // 1 to 12
//     const std::optional<QVariantMap> paid = co_await CheckoutScreen::open(this, purchase);
//     if (paid) ... // {"success": true, "order_id", "payment_id" (none after an in-app
//                   //  purchase), "payment_method", "cashback_credited"}
//
// The result is there only after a completed payment; every other way out (Cancel,
// Close, Escape, a tap beside the sheet, dragging it down, the back key or button,
// signing out, closing the window) gives none, and each of them first runs the
// flow's leave, which cancels the unpaid order at the service. The opener then
// refreshes the membership, orders and wallet, and goes to "/wallet" when
// "cashback_credited" is true. Waits on `context`'s window; the sheet finds the
// account holder and the catalogue from there.
//
// The sheet is a header (stage title, amount), the body of the current stage and an
// action bar; it draws the flow's state and calls the flow's operations, and
// rebuilds whenever the flow changes.
class CheckoutScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightFactor = 0.8;
    // How long closing the window waits for the unpaid order's cancellation.
    static constexpr qint64 kWindowCloseWaitMs = 5'000;

    static QCoro::Task<std::optional<QVariantMap>> open(QWidget* context, CheckoutFlow::Inputs purchase);
    // The same with the flow's ports given (tests, the store build's client).
    static QCoro::Task<std::optional<QVariantMap>> open(QWidget* context, CheckoutFlow::Inputs purchase,
                                                        CheckoutFlow::Ports ports);

    CheckoutScreen(CheckoutFlow::Inputs purchase, CheckoutFlow::Ports ports, QWidget* parent = nullptr);
    ~CheckoutScreen() override;

    CheckoutFlow& flow() const { return *flow_; }
    // Every way out but the window's and the session's end: the flow's leave (nothing
    // while the payment has succeeded; the sheet closes by itself then).
    void leave();

    QString stageTitle() const;
    QString amountText() const;
    QString titleText() const;
    // The body shown now, and the stages' bodies once built.
    QWidget* stageBody() const;
    PaymentMethodsView* methodsView() const { return methods_; }
    CardForm* cardForm() const { return card_; }
    QrPaymentView* qrView() const { return qr_; }
    WaitingView* waitingView() const { return waiting_; }
    WaitingView* processingView() const { return processing_; }
    OutcomeView* successView() const { return success_; }
    OutcomeView* errorView() const { return error_; }
    FooterButton* secondaryButton() const { return secondary_; }
    FooterButton* primaryButton() const { return primary_; }

signals:
    // The flow closed: the sheet goes with `result` (the result map, or invalid).
    void finished(const QVariant& result);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Header;
    void refresh();
    void restyle();
    QWidget* page(PaymentState stage);
    QWidget* buildPaymentMethods();
    QWidget* buildProcessingView();
    QWidget* buildCardForm();
    QWidget* buildQrCodeView();
    QWidget* buildWaitingView();
    QWidget* buildSuccessView();
    QWidget* buildErrorView();
    void updateBody();
    void updateFooter();
    void onFlowClosed(const QVariant& result);
    void watchWindow();

    std::shared_ptr<const AppLocalizations> texts_;
    std::unique_ptr<CheckoutFlow> flow_;
    Header* header_;
    QStackedWidget* body_;
    std::array<QWidget*, 8> pages_{};
    PaymentMethodsView* methods_ = nullptr;
    CardForm* card_ = nullptr;
    QrPaymentView* qr_ = nullptr;
    WaitingView* waiting_ = nullptr;
    WaitingView* processing_ = nullptr;
    OutcomeView* success_ = nullptr;
    OutcomeView* error_ = nullptr;
    QWidget* footer_;
    FooterButton* secondary_;
    FooterButton* primary_;
    QPointer<QWidget> window_;
    QSize windowSize_;
    std::optional<QString> shownPromoError_;
    std::optional<QString> shownPromoCode_;
    bool closeWindowAfter_ = false;
    Timer windowWait_;
};

}  // namespace nimbara
