/*
 * Runs one purchase's checkout as a bottom sheet over the opener's window and hands back the
 * result map once the sheet has closed. Control goes round in a circle: button presses, typed text
 * and dismissals are passed to CheckoutFlow, its changed signal triggers refresh, and refresh
 * redraws title, page and buttons from the flow's state. Stage pages are built at the first visit
 * and then kept in pages_. Closing starts from the flow, whose closeRequested becomes finished,
 * which closes the sheet and lets the waiting open continue. The signals have to be connected
 * before the flow is opened, and a page has to exist before it is updated.
 */
#include "app/shop/checkout/checkout_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/message_dialog.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/checkout/card_form.h"
#include "app/shop/checkout/footer_button.h"
#include "app/shop/checkout/outcome_view.h"
#include "app/shop/checkout/payment_methods_view.h"
#include "app/shop/checkout/promo_section.h"
#include "app/shop/checkout/qr_payment_view.h"
#include "app/shop/checkout/waiting_view.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/plan_prices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

// The stage's numeric value is its slot in pages_, which has 8 slots for the eight stages, so a
// ninth stage needs a larger array. updateBody also relies on selectMethod being slot 0.
int index(PaymentState stage) { return static_cast<int>(stage); }

// A page of the body: its content scrolls when it does not fit.
QScrollArea* scrolling(QWidget* content, bool centred) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so with the horizontal bar off it has to wrap or
    // shrink rather than run sideways.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppScrollBehavior::apply(area);
    // Viewport, area and holder stay unfilled so that the rounded background painted by
    // CheckoutScreen::paintEvent shows through.
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // Centred content gets the stretch and therefore the page's whole height. Other content keeps
    // its own height at the top, and the stretch added below it takes the rest.
    column->addWidget(content, centred ? 1 : 0);
    if (!centred) column->addStretch(1);
    // The area takes ownership of the holder, and with it the content. The layout is filled first
    // because QScrollArea expects the widget's layout to be in place by now.
    area->setWidget(holder);
    return area;
}

}  // namespace

// The handle bar, the stage's title and the amount.
class CheckoutScreen::Header : public QWidget {
public:
    // Builds the labels empty and unstyled: set brings the texts on each refresh, and restyle
    // brings fonts, colours and margins.
    explicit Header(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        title_ = new TextLabel(QString(), this);
        title_->setObjectName(QStringLiteral("checkout-title"));
        title_->setWordWrap(true);
        column->addWidget(title_);
        auto* row = new QHBoxLayout;
        amountLabel_ = new TextLabel(QString(), this);
        amount_ = new TextLabel(QString(), this);
        amount_->setObjectName(QStringLiteral("checkout-amount"));
        row->addWidget(amountLabel_);
        row->addWidget(amount_);
        row->addStretch(1);
        column->addLayout(row);
    }
    void set(const QString& title, const QString& label, const QString& amount) {
        title_->setPlainText(title);
        amountLabel_->setPlainText(label);
        amount_->setPlainText(amount);
    }
    QString title() const { return title_->plainText(); }
    QString amount() const { return amount_->plainText(); }
    void restyle() {
        const AppTheme& theme = AppTheme::of(this);
        // The cast holds because the constructor installs a QVBoxLayout.
        auto* column = static_cast<QVBoxLayout*>(layout());
        const int side = qRound(RM::scaled(20));
        // The top margin leaves room for the painted handle, which is not in the layout. In
        // unscaled units the handle covers 12 to 16 and the title starts at 28, 12 below it.
        column->setContentsMargins(side, qRound(RM::scaled(28)), side, qRound(RM::scaled(8)));
        column->setSpacing(qRound(RM::scaled(6)));
        title_->setFont(theme.font(AppTheme::TextStyle::titleLarge, RM::fontSize(20), QFont::DemiBold));
        title_->setColor(theme.onSurface);
        amountLabel_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
        amountLabel_->setColor(theme.onSurfaceVariant);
        amount_->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(17), QFont::Bold));
        amount_->setColor(theme.primary);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF handle(RM::scaled(40), RM::scaled(4));
        // Centred by hand: at scale 1 in a header 400 wide, the 40 wide handle starts at x = 180.
        // A corner radius of half its height, 2, makes the ends round.
        const QRectF bar(QPointF((width() - handle.width()) / 2, RM::scaled(12)), handle);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.25));
        p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    }

private:
    TextLabel* title_;
    TextLabel* amountLabel_;
    TextLabel* amount_;
};

// Fills the ports from the context's surroundings, before the first suspension, and leaves the
// rest to the overload below.
QCoro::Task<std::optional<QVariantMap>> CheckoutScreen::open(QWidget* context, CheckoutFlow::Inputs purchase) {
    CheckoutFlow::Ports ports;
    ports.holder = lookupApiProvider<ApiProvider>(context);
    ports.l10n = AppLocalizations::of(context);
    auto opened = open(context, std::move(purchase), std::move(ports));
    co_return co_await std::move(opened);
}

// Shows the sheet, suspends until it has closed and turns its result into a map. A null context,
// or a result that is not a map, gives nullopt.
QCoro::Task<std::optional<QVariantMap>> CheckoutScreen::open(QWidget* context, CheckoutFlow::Inputs purchase,
                                                             CheckoutFlow::Ports ports) {
    // The opener can be destroyed while this coroutine is suspended, so it is held weakly and
    // tested again before the notice.
    const QPointer<QWidget> anchor(context);
    if (!anchor) co_return std::nullopt;
    // Has to come before the screen is built, because the constructor already computes scaled
    // sizes.
    ResponsiveMetrics::init(anchor->window());
    if (!ports.l10n) ports.l10n = AppLocalizations::of(anchor);
    // Kept separately because ports is moved into the screen, while the notice needs the texts
    // after the sheet has closed.
    const std::shared_ptr<const AppLocalizations> texts = ports.l10n ? ports.l10n : AppLocalizations::current();
    auto* screen = new CheckoutScreen(std::move(purchase), std::move(ports));
    // Shared between the signal handler and this coroutine, which reads it after the wait without
    // touching the screen.
    auto unavailable = std::make_shared<bool>(false);
    connect(&screen->flow(), &CheckoutFlow::methodUnavailable, screen, [unavailable] { *unavailable = true; });
    // The height follows the window: 900 pixels give a sheet of 720.
    ModalSheet* sheet = ModalSheet::present(anchor, screen, [](QSize window) { return qRound(window.height() * kHeightFactor); });
    const QPointer<CheckoutScreen> guard(screen);
    // A dismissal does not close the sheet directly. It asks the flow to leave, and the sheet goes
    // when the flow reports that it has closed. The weak pointer covers a dismissal that arrives
    // after the screen is gone.
    sheet->setDismissHandler([guard] {
        if (guard) guard->leave();
    });
    connect(screen, &CheckoutScreen::finished, sheet, [sheet](const QVariant& result) { sheet->closeWith(result); });
    // The screen sits inside the opener's window by now, so there is a window to watch. A repeated
    // call for the same window does nothing.
    screen->watchWindow();
    // Comes after the connections above, so a signal sent while the flow opens is not lost.
    screen->flow().open();
    ModalSheet::ResultAwaiter closed = sheet->result();
    const QVariant result = co_await closed;
    // The notice waits until the sheet has gone and is anchored to the opener, so it is skipped if
    // the opener no longer exists.
    if (*unavailable && anchor) {
        auto notice = showMessageDialog(anchor, texts->paymentMethodComingSoon(), texts->paymentMethodNotYetAvailable(),
                                        texts->okButton());
        co_await std::move(notice);
    }
    if (result.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
    co_return result.toMap();
}

// Builds the screen around a flow that is not opened yet, so the caller can connect its own
// handlers before calling flow().open().
CheckoutScreen::CheckoutScreen(CheckoutFlow::Inputs purchase, CheckoutFlow::Ports ports, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("checkout"));
    if (!ports.l10n) ports.l10n = AppLocalizations::current();
    // Copied before ports is moved into the flow on the next line.
    texts_ = ports.l10n;
    flow_ = std::make_unique<CheckoutFlow>(std::move(purchase), std::move(ports));
    connect(flow_.get(), &CheckoutFlow::changed, this, &CheckoutScreen::refresh);
    connect(flow_.get(), &CheckoutFlow::closeRequested, this, &CheckoutScreen::onFlowClosed);
    connect(flow_.get(), &CheckoutFlow::errorToast, this, [this](const QString& text) { showErrorToast(this, text); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new Header(this);
    column->addWidget(header_);
    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("checkout-footer"));
    auto* bar = new QHBoxLayout(footer_);
    secondary_ = new FooterButton(FooterButton::Kind::outlined, [this] { leave(); }, FooterButton::kHeight, footer_);
    secondary_->setObjectName(QStringLiteral("checkout-secondary"));
    primary_ = new FooterButton(FooterButton::Kind::filled, [this] {
        // Read before primaryAction, which may move the flow to another stage. The tap feedback
        // belongs to the two stages where the user chooses or types.
        const PaymentState stage = flow_->stage();
        if (stage == PaymentState::selectMethod || stage == PaymentState::cardInput) ViewHaptics::playTap();
        flow_->primaryAction();
    }, FooterButton::kHeight, footer_);
    primary_->setObjectName(QStringLiteral("checkout-primary"));
    bar->addWidget(secondary_, 1);
    // The stretches share the width 1 to 2: of 300 free pixels the secondary button gets about 100
    // and the primary about 200.
    bar->addWidget(primary_, 2);
    column->addWidget(footer_);

    // No page exists yet, so this styles header and footer. refresh then builds the first page,
    // and page styles it.
    restyle();
    refresh();
}

// The child widgets are deleted later, by the QWidget base, so card_ still points to a live form
// here. window_ has become null by itself if the window went first.
CheckoutScreen::~CheckoutScreen() {
    if (window_) window_->removeEventFilter(this);
    // Nothing typed into the card form outlives the sheet.
    if (card_) card_->clear();
}

// Moves the event filter to the window the screen is in now. Without a parent, window() returns
// the screen itself, which is not watched.
void CheckoutScreen::watchWindow() {
    QWidget* top = window();
    if (top == window_ || top == this) return;
    if (window_) window_->removeEventFilter(this);
    window_ = top;
    windowSize_ = top->size();
    top->installEventFilter(this);
}

// Shared by the secondary button and the sheet's dismissal. Once the flow has closed or the
// payment has succeeded, the request is dropped and the flow's own closing decides the result.
void CheckoutScreen::leave() {
    if (flow_->isClosed() || flow_->stage() == PaymentState::success) return;
    flow_->leave();
}

// Empties the card form and stops the window timer before announcing the result. Members are read
// again after the emit, so a receiver must not delete the screen on the spot.
void CheckoutScreen::onFlowClosed(const QVariant& result) {
    if (card_) card_->clear();
    windowWait_.cancel();
    emit finished(result);
    if (closeWindowAfter_ && window_) {
        const QPointer<QWidget> top = window_;
        // Queued so that the handlers of finished return before the window closes. The window is
        // the call's context and the lambda holds no screen pointer, so the screen may be gone by
        // then.
        QMetaObject::invokeMethod(top, [top] {
            if (top) top->close();
        }, Qt::QueuedConnection);
    }
}

// Delays the window's closing while the flow holds an order, and passes a changed window size on
// to the views. Without an order the close event goes through as usual.
bool CheckoutScreen::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window_ && e->type() == QEvent::Close && flow_->holdsOrder()) {
        // The window waits for the unpaid order's cancellation (a bounded while), then closes.
        e->ignore();
        // Further close attempts during the wait are swallowed too, but they neither start a
        // second leave nor restart the timer.
        if (!closeWindowAfter_) {
            // Set before leaveForGood, because onFlowClosed reads it and the flow may close during
            // that call.
            closeWindowAfter_ = true;
            flow_->leaveForGood();
            const QPointer<CheckoutScreen> self(this);
            // After 5000 ms the flow is abandoned unless it has closed meanwhile. The isClosed
            // test also covers a flow that closed before this timer was even started.
            windowWait_ = Timer::singleShot(kWindowCloseWaitMs, [self] {
                if (self && !self->flow_->isClosed()) self->flow_->abandon();
            });
        }
        // Stops the event from reaching the window. The ignore above is needed as well, since Qt
        // takes a close event that is still accepted as leave to close.
        return true;
    }
    if (watched == window_ && e->type() == QEvent::Resize && window_->size() != windowSize_) {
        windowSize_ = window_->size();
        // The metrics are recomputed before the notification, so views that restyle in response
        // read the new scale.
        ResponsiveMetrics::init(window_);
        notifyMetricsChanged(this);
    }
    return QWidget::eventFilter(watched, e);
}

bool CheckoutScreen::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    // Being put into the sheet can change the top-level window, so the filter has to follow.
    if (e->type() == QEvent::ParentChange) watchWindow();
    return QWidget::event(e);
}

void CheckoutScreen::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BoxPainter::topRoundedBox(p, QRectF(rect()), RM::scaled(24), theme.background);
    // The action bar's thin top border.
    p.setPen(QPen(AppTheme::withOpacity(theme.onSurface, 0.1), 1));
    // The half pixel centres the 1 pixel pen on one pixel row: with the footer at 600, the line at
    // 600.5 fills row 600 instead of blurring over two.
    const double y = footer_->geometry().top() + 0.5;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

// Recomputes the scaled spacing, which does not follow the metrics by itself. It runs at
// construction, on restyle events and after a page is built.
void CheckoutScreen::restyle() {
    header_->restyle();
    auto* bar = static_cast<QHBoxLayout*>(footer_->layout());
    const int side = qRound(RM::scaled(20));
    bar->setContentsMargins(side, qRound(RM::scaled(12)), side, qRound(RM::scaled(20)));
    bar->setSpacing(qRound(RM::scaled(12)));
    for (QWidget* built : pages_) {
        // Slots of stages not visited yet are null. The waiting page can sit in two slots and then
        // simply gets the same margins twice.
        if (!built) continue;
        const int pad = qRound(RM::scaled(20));
        // The casts rely on pages_ holding nothing but what scrolling returned: a QScrollArea
        // whose widget has a layout.
        static_cast<QScrollArea*>(built)->widget()->layout()->setContentsMargins(pad, qRound(RM::scaled(8)), pad, pad);
    }
    update();
}

// ------------------------------------------------------------------ texts

QString CheckoutScreen::stageTitle() const {
    const AppLocalizations& t = *texts_;
    switch (flow_->stage()) {
    case PaymentState::selectMethod:
        return t.selectPaymentMethod();
    case PaymentState::processing:
        return t.processingLabel();
    case PaymentState::cardInput:
        return t.enterCardDetails();
    case PaymentState::qrCode:
        return t.scanToPay();
    case PaymentState::redirecting:
        return t.redirectingToPayment();
    case PaymentState::polling:
        return t.confirmingPaymentLabel();
    case PaymentState::success:
        return t.paymentSuccessfulTitle();
    case PaymentState::error:
        return t.paymentFailedTitle();
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new stage is not handled.
    return {};
}

QString CheckoutScreen::titleText() const { return header_->title(); }
QString CheckoutScreen::amountText() const { return header_->amount(); }

// Builds nothing, so it gives null for a stage whose page does not exist yet. The result is the
// scroll area, not the view inside it.
QWidget* CheckoutScreen::stageBody() const { return pages_[std::size_t(index(flow_->stage()))]; }

// ------------------------------------------------------------------ stage bodies

QWidget* CheckoutScreen::buildPaymentMethods() {
    // The promo box reports to the flow, and what it should show comes back through setPromo in
    // updateBody, so the flow's copy is the one that counts.
    PromoSection::Actions promo;
    promo.textChanged = [this](const QString& text) { flow_->setPromoText(text); };
    promo.apply = [this] { flow_->applyPromoCode(); };
    promo.remove = [this] {
        ViewHaptics::playTap();
        flow_->removePromoCode();
    };
    methods_ = new PaymentMethodsView(texts_, [this](const QString& id) { flow_->selectMethod(id); }, std::move(promo));
    return methods_;
}

QWidget* CheckoutScreen::buildProcessingView() {
    // The same class as the waiting page but a separate instance. The object names tell the two
    // apart.
    processing_ = new WaitingView;
    processing_->setObjectName(QStringLiteral("checkout-processing"));
    return processing_;
}

QWidget* CheckoutScreen::buildCardForm() {
    CardForm::Listeners listeners;
    // Number and expiry hand the flow's answer back to the form, whereas the security code is only
    // reported.
    listeners.numberChanged = [this](const QString& text) { return flow_->onCardNumberChanged(text); };
    listeners.expiryChanged = [this](const QString& text) { return flow_->onExpiryChanged(text); };
    listeners.cvcChanged = [this](const QString& text) { flow_->onCvcChanged(text); };
    card_ = new CardForm(texts_, std::move(listeners));
    // A second visit shows what was typed before.
    card_->restore(flow_->cardNumberText(), flow_->expiryText(), flow_->cvcText());
    return card_;
}

QWidget* CheckoutScreen::buildQrCodeView() {
    qr_ = new QrPaymentView;
    return qr_;
}

QWidget* CheckoutScreen::buildWaitingView() {
    waiting_ = new WaitingView;
    waiting_->setObjectName(QStringLiteral("checkout-waiting"));
    return waiting_;
}

QWidget* CheckoutScreen::buildSuccessView() {
    success_ = new OutcomeView(OutcomeView::Kind::success);
    return success_;
}

QWidget* CheckoutScreen::buildErrorView() {
    error_ = new OutcomeView(OutcomeView::Kind::error);
    return error_;
}

// Returns the stage's page, building it at the first request. built refers to the slot itself, so
// assigning to it stores the page for later calls.
QWidget* CheckoutScreen::page(PaymentState stage) {
    QWidget*& built = pages_[std::size_t(index(stage))];
    if (built) return built;
    // redirecting and polling share the waiting body.
    if (stage == PaymentState::redirecting || stage == PaymentState::polling) {
        const PaymentState other = stage == PaymentState::polling ? PaymentState::redirecting : PaymentState::polling;
        // If redirecting built the page, polling gets the same pointer in its own slot. waiting_
        // stays valid, and refresh sees no page change between the two stages.
        if (QWidget* shared = pages_[std::size_t(index(other))]) return built = shared;
    }
    QWidget* content = nullptr;
    bool centred = true;
    switch (stage) {
    case PaymentState::selectMethod:
        content = buildPaymentMethods();
        centred = false;
        break;
    case PaymentState::processing:
        content = buildProcessingView();
        break;
    case PaymentState::cardInput:
        content = buildCardForm();
        centred = false;
        break;
    case PaymentState::qrCode:
        content = buildQrCodeView();
        break;
    case PaymentState::redirecting:
    case PaymentState::polling:
        content = buildWaitingView();
        break;
    case PaymentState::success:
        content = buildSuccessView();
        break;
    case PaymentState::error:
        content = buildErrorView();
        break;
    }
    built = scrolling(content, centred);
    // The stack becomes the page's owner. The slots in pages_ merely point to it, which is why two
    // of them may hold the same page.
    body_->addWidget(built);
    // Gives the new page its margins, which scrolling left at zero.
    restyle();
    return built;
}

// Copies the flow's state into the current stage's view. That view's pointer is used unchecked, so
// page has to run first, as refresh does.
void CheckoutScreen::updateBody() {
    const AppLocalizations& t = *texts_;
    const CheckoutFlow& f = *flow_;
    switch (f.stage()) {
    case PaymentState::selectMethod: {
        const bool dark = AppTheme::of(this).isDark();
        methods_->setTiles(paymentMethodTiles(t, f.paymentMethods(), isAppStoreBuild(), dark, f.balanceIsEnough(),
                                              formatMoney(f.inputs().balance.value_or(0))),
                           f.selectedMethod());
        methods_->setPromo({f.promoCode(), f.discountPercent(), f.promoError(), f.promoBusy(), f.promoText()});
        // A check's outcome (an error line, the applied code) is brought into view.
        if (f.promoError() != shownPromoError_ || f.promoCode() != shownPromoCode_) {
            // Remembering what was shown limits the scrolling to real changes. A refresh with the
            // same error and code leaves the user's scroll position alone.
            shownPromoError_ = f.promoError();
            shownPromoCode_ = f.promoCode();
            // Once the box has its new height.
            const QPointer<QScrollArea> area = qobject_cast<QScrollArea*>(pages_[0]);
            const QPointer<PromoSection> promo = methods_->promo();
            // Runs in a later pass of the event loop. The page may be gone by then, hence the weak
            // pointers.
            QMetaObject::invokeMethod(this, [area, promo] {
                if (area && promo) area->ensureWidgetVisible(promo, 0, 0);
            }, Qt::QueuedConnection);
        }
        break;
    }
    case PaymentState::processing:
        processing_->setLines(t.pleaseWait());
        break;
    case PaymentState::cardInput:
        card_->setState(f.cardBrand(), f.expiryValid());
        break;
    case PaymentState::qrCode: {
        const int discount = f.discountPercent().value_or(0);
        QString cashback;
        // Only 1 to 99 percent with a code gives a cashback line. A price of 1999 cents at 15
        // percent is 299.85, shown as 300 cents. The amount in the header stays the full price.
        if (f.promoCode() && discount > 0 && discount < 100)
            cashback = t.promoCashbackAmount(formatMoney(std::round(f.inputs().price * discount / 100.0)));
        const bool wechat = f.selectedMethod() == QStringLiteral("wechat_pay");
        qr_->setContent(f.redirectUrl().value_or(QString()), wechat ? t.wechatScanToPayHint() : t.scanToPayHint(), cashback,
                        t.waitingForPayment());
        break;
    }
    case PaymentState::redirecting:
    case PaymentState::polling:
        // Both stages use one view and differ in the first line. The countdown moves on whenever
        // the flow reports a change.
        waiting_->setLines(f.stage() == PaymentState::redirecting ? t.completePaymentInBrowser() : t.confirmingPayment(),
                           t.mayTakeAMoment(), t.nextCheckIn(f.secondsToNextCheck()));
        break;
    case PaymentState::success:
        success_->setText(t.paymentSuccessfulTitle());
        break;
    case PaymentState::error:
        // A general text stands in when the flow gives no reason.
        error_->setText(f.errorText().value_or(t.somethingWentWrong()));
        break;
    }
}

// The flow decides what may be pressed and how the primary button is labelled. Here only the
// secondary label depends on the stage.
void CheckoutScreen::updateFooter() {
    const CheckoutFlow& f = *flow_;
    secondary_->setLabel(f.stage() == PaymentState::error ? texts_->closeButton() : texts_->cancelButton());
    secondary_->setBusy(f.leaving());
    secondary_->setEnabled(f.secondaryEnabled());
    primary_->setLabel(f.primaryLabel());
    primary_->setEnabled(f.primaryEnabled());
}

// Brings the screen in line with the flow after each change. The page is built, then filled, then
// shown, so it does not appear with old content.
void CheckoutScreen::refresh() {
    header_->set(stageTitle(), texts_->amountLabel() + QStringLiteral(":"), formatMoney(flow_->inputs().price));
    QWidget* shown = page(flow_->stage());
    updateBody();
    // Runs only when the page really changes. Otherwise each refresh while the user types could
    // pull the focus back to the number field.
    if (body_->currentWidget() != shown) {
        body_->setCurrentWidget(shown);
        // The card form opens ready for the number (or where the user left it).
        if (flow_->stage() == PaymentState::cardInput && !card_->isAncestorOf(QApplication::focusWidget()))
            card_->numberField()->setFocus(Qt::OtherFocusReason);
    }
    updateFooter();
}

}  // namespace nimbara
