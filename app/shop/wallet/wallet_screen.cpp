/*
 * Shows a member's wallet as a balance card and a filtered list of transactions, and carries a
 * withdrawal from the button to the service. load() asks the holder for the wallet and the
 * commission figures, then rebuilds; takeRows() puts the filtered records in shown_, which
 * buildRow() reads by index. The withdraw button leads to requestWithdrawal(), which checks
 * sign-in, payout settings and minimum before it opens the form; the form's submit runs
 * submitWithdrawal(), and a success closes the form and loads again. The flags opening_ and
 * submitting_ and the pointer form_ keep these steps from overlapping, and QPointers are tested
 * after waits because the page may be gone.
 */
#include "app/shop/wallet/wallet_screen.h"

#include "app/account/screens/common/fade_slide_effect.h"
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/wallet_api.h"
#include "app/backend/transport/api_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/shop/withdrawal/withdrawal_form.h"
#include "app/shell/locale/display_currency.h"
#include "app/shell/locale/time_ago_text.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/guarded_call.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/wallet/wallet_transactions.h"

#include <nlohmann/json.hpp>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace nimbara {

namespace {

// Keeps the alpha in the style sheet colour: white with alpha 51 becomes "#33ffffff". The short
// "#rrggbb" form would turn the card's translucent fills opaque.
QString colourCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Null, a value of another kind and an empty object all count as no settings, so callers need one
// test before they read fees or the minimum.
bool hasPayout(const Json& payout) { return payout.is_object() && !payout.empty(); }

// What submitWithdrawal() needs from the reply: code 0 means accepted, any other code is a refusal
// explained by the message. A default-constructed answer also has code 0, so fill it from a real
// reply.
struct WithdrawalAnswer {
    int code = 0;
    QString message;
};

// PUT /wallet on the shared client with the session's token. Sent once: the
// group's request is never resent after it may have reached the service.
QCoro::Task<WithdrawalAnswer> sendWithdrawal(ApiClient* client, QString token, WithdrawalRequest request) {
    // The endpoint has to be known before the request goes out; this waits just when the client
    // has none yet.
    if (!client->hasEndpoint()) co_await client->ensureEndpoint();
    // Set after the wait above, not before it: the client is shared, and other work run during
    // that wait could have put another token on it.
    client->setToken(token);
    client->applyRoomId();
    // This object and the by-value request live in the coroutine's frame, so they last until the
    // reply is in.
    const WalletApi wallet(*client);
    const ApiResponse<Json> answer = co_await wallet.withdraw(request);
    co_return WithdrawalAnswer{answer.code, answer.message};
}

}  // namespace

// rebuild() comes last and from this constructor: virtual calls reach this class's overrides, such
// as chips() and buildRow(), only once the base is fully constructed.
WalletScreen::WalletScreen(QWidget* parent) : HolderListPage(QStringLiteral("wallet"), parent) {
    setObjectName(QStringLiteral("wallet-screen"));
    // The page's column fades in once (500 ms, ease-in-out) as the page appears.
    QWidget* content = column();
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShort, this);
    // Turns the animation's current value into the column's opacity. It keeps no progress of its
    // own, so it can run at any moment and more than once; the empty QPointF means the column
    // fades without sliding.
    auto place = [this, content] {
        static const AnimationInterval fade{0.0, 1.0, Curves::easeInOut()};
        const double t = entrance_->value();
        // At the end the effect is taken off instead of left at full opacity, so the column no
        // longer paints through a graphics effect.
        if (t >= 1.0) {
            FadeSlideEffect::remove(content);
            return;
        }
        // Reuses the effect installed by an earlier tick; otherwise each frame would replace the
        // column's effect with a new one.
        auto* effect = qobject_cast<FadeSlideEffect*>(content->graphicsEffect());
        if (!effect) effect = FadeSlideEffect::install(content);
        effect->set(fade.transform(t), QPointF());
    };
    // Run once by hand so that the column has its starting opacity before the first tick; without
    // it the first paint could show it fully opaque.
    place();
    connect(entrance_, &ScreenEntranceAnimations::ticked, this, place);
    // Covers the end of the animation as well, so removing the effect does not depend on a last
    // tick that reads exactly 1.0.
    connect(entrance_->controller(), &QAbstractAnimation::finished, this, place);
    rebuild();
}

WalletScreen::~WalletScreen() = default;

// Choosing the filter already in force costs no rebuild. The value is not checked here: filtered()
// treats anything but "all" and "credit" as "debit".
void WalletScreen::setFilter(const QString& filter) {
    if (filter_ == filter) return;
    filter_ = filter;
    rebuild();
}

// Copies the matching records in the holder's order. The result is an array in every case, empty
// without a holder or when the transactions are not an array, so its size can serve as the row
// count.
Json WalletScreen::filtered() const {
    Json out = Json::array();
    if (!holder() || !holder()->transactions().is_array()) return out;
    // One comparison serves both directions. Given one credit and one debit, "all" keeps both,
    // "credit" keeps the first (true == true) and "debit" the second (false == false).
    const bool all = filter_ == QLatin1String("all");
    const bool credits = filter_ == QLatin1String("credit");
    for (const Json& record : holder()->transactions())
        if (all || isCreditTransaction(record) == credits) out.push_back(record);
    return out;
}

QCoro::Task<> WalletScreen::loadPage() { return load(); }

QString WalletScreen::title() const { return AppLocalizations::of(this)->walletTitle(); }

bool WalletScreen::loading() const { return holder() && holder()->isLoading(); }

// Asks about the unfiltered transactions: a wallet holding only credits still has entries under
// "debit", although no row matches.
bool WalletScreen::hasEntries() const { return holder() && !holder()->transactions().empty(); }

// Follows the holder's transactions and not the filter, which is why setFilter() calls for a
// rebuild itself. Without a holder it is 0.
quint64 WalletScreen::rowsRevision() const { return holder() ? holder()->transactionsRevision() : 0; }

// rowCount() and buildRow() read shown_, not the holder, so row indexes stay valid between two
// calls even if the holder's transactions change meanwhile.
bool WalletScreen::takeRows() { return replaceRows(shown_, filtered()); }

int WalletScreen::rowCount() const { return int(shown_.size()); }

// Does nothing, and says nothing, without a holder or a signed-in member.
QCoro::Task<> WalletScreen::load() {
    // The page and the holder can both be destroyed during the waits below; these pointers then
    // turn null, where "this" would dangle.
    const QPointer<WalletScreen> self(this);
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder || !holder->isSignedIn()) co_return;
    // Both start at once and run interleaved.
    auto wallet = guardedCall([holder]() -> QCoro::Task<> {
        if (holder) co_await holder->loadWallet();
    }, this, false);
    auto stats = guardedCall([holder]() -> QCoro::Task<> {
        if (holder) co_await holder->loadCommissionStats();
    }, this, false);
    // Awaiting one after the other costs no more than the slower call, since both are already
    // under way: with 300 ms and 800 ms the rebuild comes after about 800 ms.
    co_await std::move(wallet);
    co_await std::move(stats);
    // One rebuild for both results, and none for a page that is gone or hidden by now.
    if (self && self->isVisible()) self->rebuild();
}

// Opens the withdrawal form once every check has passed; each failed check ends with a toast on
// the context. "available" is in cents and is the figure the tapped card was built with. opening_
// blocks a second tap while the payout settings load, form_ while a form is open.
QCoro::Task<> WalletScreen::requestWithdrawal(QWidget* context, qint64 available) {
    const QPointer<WalletScreen> self(this);
    const QPointer<QWidget> view(context);
    // Double taps: one check, one form.
    if (opening_ || form_) co_return;
    const auto texts = AppLocalizations::of(this);
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(context);
    if (!holder || !holder->isSignedIn()) {
        showErrorToast(context, texts->pleaseLoginToContinue());
        co_return;
    }
    // A copy, so settings that arrive later do not show up in it. A load is needed just when the
    // holder has none yet.
    Json payout = holder->payoutSettings();
    if (!hasPayout(payout)) {
        // Set before the wait, so a tap that arrives during it returns at the check at the top.
        opening_ = true;
        auto reload = guardedCall([holder]() -> QCoro::Task<> {
            if (holder) co_await holder->loadCommissionStats();
        }, context, false);
        co_await std::move(reload);
        // Tested before the flag is touched, because writing to a destroyed page would be invalid.
        // The flag is then cleared ahead of the next test: were it the other way round, a vanished
        // context would leave withdrawals blocked on a living page.
        if (!self) co_return;
        self->opening_ = false;
        if (!view || !holder) co_return;
        // Read again, since the copy taken before the load is still the empty one.
        payout = holder->payoutSettings();
    }
    // The load may have failed or brought nothing. Without settings there are no terms to show, so
    // no form opens.
    if (!hasPayout(payout)) {
        showErrorToast(context, texts->withdrawalFeeUnavailable());
        co_return;
    }
    // Both amounts are in cents and the limit itself is enough: with a minimum of 5000, 4999 is
    // refused and 5000 goes on.
    const qint64 minimum = withdrawalMinimum(payout);
    if (available < minimum) {
        showErrorToast(context, texts->minimumWithdrawalBalance() + QStringLiteral(": ") + formatMoney(double(minimum)));
        co_return;
    }
    // The submit callback needs the form, but present() returns it only after taking the callback.
    // Both share this cell, filled right after the call; its QPointer reads null once the form is
    // destroyed.
    auto formRef = std::make_shared<QPointer<WithdrawalForm>>();
    WithdrawalForm* form = WithdrawalForm::present(context, available, payout,
                                                   [self, formRef](WithdrawalRequest request) -> QCoro::Task<> {
        if (self) co_await self->submitWithdrawal(formRef->data(), std::move(request));
    });
    *formRef = form;
    form_ = form;
    form->setObjectName(QStringLiteral("wallet-withdrawal-form"));
}

// Sends one withdrawal and reports how it went. Code 0 closes the form and reloads the wallet; a
// failed call or a refusal leaves the form open with a toast on it, so the member can correct or
// retry.
QCoro::Task<> WalletScreen::submitWithdrawal(QWidget* formContext, WithdrawalRequest request) {
    const QPointer<WalletScreen> self(this);
    const QPointer<QWidget> form(formContext);
    // One request at a time: a second submit while one is out sends nothing.
    if (submitting_) co_return;
    const auto texts = AppLocalizations::of(this);
    // Without a form the early messages appear on the page itself.
    QWidget* messages = formContext ? formContext : this;
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder) {
        showErrorToast(messages, texts->serviceUnavailable());
        co_return;
    }
    // The checks that can return early all come before submitting_ is set, so none of them can
    // leave it stuck.
    const std::optional<QString> token = holder->sessionToken();
    if (!token || token->isEmpty()) {
        showErrorToast(messages, texts->pleaseLoginToContinue());
        co_return;
    }
    // Taken before the wait, so that it stands for the session that sends the request and not for
    // one that began meanwhile.
    const SessionTicket ticket = holder->sessionTicket();
    ApiClient* client = &holder->apiService().client();
    // Set before the call starts and held until it ends; a second submit in between returns at the
    // top.
    submitting_ = true;
    // Waits for the request's end even past the time limit: until then the form
    // cannot send the withdrawal again.
    auto call = guardedCallToTheEnd([client, token = *token, request = std::move(request)]() {
        return sendWithdrawal(client, token, request);
    });
    const ApiResult<WithdrawalAnswer> result = co_await std::move(call);
    if (!self) co_return;
    // Cleared ahead of the returns below, so whatever the outcome, the next submit is possible.
    self->submitting_ = false;
    // Another session by now: the answer is not this member's to show.
    if (!ticket) co_return;
    // The call itself failed, so there is no answer to read; the general text stands in when no
    // error text came with it.
    if (!result.success) {
        if (form) showErrorToast(form, result.error.value_or(texts->somethingWentWrong()));
        co_return;
    }
    const WithdrawalAnswer& answer = *result.data;
    // The member has closed the form, so there is nothing left to report to.
    if (!form) co_return;
    if (answer.code == 0) {
        if (auto* withdrawal = qobject_cast<WithdrawalForm*>(form.data()))
            withdrawal->close();
        else
            ModalSheet::closeTop(form);
        // Shown on the page, since the form has just been closed.
        showSuccessToast(self, texts->withdrawalSubmitted());
        // Fetches the wallet again so that the balance and the list reflect the withdrawal.
        co_await self->load();
        co_return;
    }
    // Any code but 0 is a refusal: the service's own words if it sent some, else the general text.
    showErrorToast(form, answer.message.isEmpty() ? texts->somethingWentWrong() : answer.message);
}

// Builds the card from the holder's values at this moment, so new figures need a rebuild. The
// large amount is balance(), whereas the withdraw button passes on availableBalance(); without a
// holder both are 0. The card has no parent yet, so the caller has to place it.
QWidget* WalletScreen::buildSummary() {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const QColor onCard(Qt::white);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("wallet-card"));
    // Makes a plain QWidget paint its style sheet background. The sheet selects by object name, so
    // the name must stay "wallet-card" for the gradient to apply, and the children do not inherit
    // it.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#wallet-card { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2E7D32, "
                                       "stop:1 #66BB6A); border-radius: 20px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* icon = new IconView(AppIcons::walletIcon, 18, card);
    icon->setColor(onCard);
    // A radius of 18 on a 36-pixel square gives a full circle; change the two together.
    icon->setFixedSize(36, 36);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(colourCss(AppTheme::withOpacity(onCard, 0.2))));
    top->addWidget(icon);
    const QString walletId = holder() ? holder()->walletId() : QString();
    if (!walletId.isEmpty()) {
        auto* id = new ElidedLabel(walletId, card);
        id->setObjectName(QStringLiteral("wallet-id"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QFont small = theme.font(AppTheme::TextStyle::labelMedium);
        // A QFont has its size in pixels or in points and returns -1 for the other, so both are
        // tried. With neither, the fixed-width font keeps its own size.
        if (small.pixelSize() > 0)
            mono.setPixelSize(small.pixelSize());
        else if (small.pointSizeF() > 0)
            mono.setPointSizeF(small.pointSizeF());
        id->setFont(mono);
        id->setColor(AppTheme::withOpacity(onCard, 0.8));
        top->addWidget(id, 1);
    } else {
        // Takes the place of the id's stretch, so the currency label stays at the far end of the
        // row.
        top->addStretch(1);
    }
    auto* code = new TextLabel(audCurrencyLabel(), card);
    code->setObjectName(QStringLiteral("wallet-currency"));
    code->setColor(onCard);
    code->setFont(theme.font(AppTheme::TextStyle::labelLarge, 0, QFont::DemiBold));
    top->addWidget(code);
    column->addLayout(top);

    auto* caption = new TextLabel(texts->currentBalance(), card);
    caption->setColor(AppTheme::withOpacity(onCard, 0.85));
    column->addWidget(caption);
    auto* amount = new ElidedLabel(formatMoney(double(holder() ? holder()->balance() : 0)), card);
    amount->setObjectName(QStringLiteral("wallet-balance"));
    amount->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    amount->setColor(onCard);
    column->addWidget(amount);

    // Shown just while some money is still clearing. The holder test matters too, because
    // buildBreakdown() uses the holder without testing it.
    if (holder() && holder()->clearingBalance() > 0) column->addWidget(buildBreakdown());

    auto* withdraw = new IconTextButton(texts->withdrawButton(), card);
    withdraw->setIcon(AppIcons::arrowUpIcon.icon(14, Qt::white));
    withdraw->setObjectName(QStringLiteral("wallet-withdraw"));
    withdraw->setCursor(Qt::PointingHandCursor);
    withdraw->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1.5px solid %1;"
                                           " border-radius: 12px; padding: 10px; font-weight: 600; }"
                                           "QPushButton:hover { background: %2; }")
                                .arg(colourCss(AppTheme::withOpacity(onCard, 0.8)), colourCss(AppTheme::withOpacity(onCard, 0.12))));
    const QPointer<WalletScreen> self(this);
    // Fixed at build time: the click passes this amount until the next rebuild makes a new button.
    const qint64 available = holder() ? holder()->availableBalance() : 0;
    connect(withdraw, &QPushButton::clicked, this, [self, available] {
        ViewHaptics::playTap();
        if (self) self->requestWithdrawal(self, available);
    });
    column->addWidget(withdraw);
    return card;
}

// Needs a holder, which buildSummary() has tested. The whole box is one button, so a tap anywhere
// on it opens the explanation; its lines are labels laid out inside.
QWidget* WalletScreen::buildBreakdown() {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const QColor onCard(Qt::white);
    auto* box = new QPushButton;
    box->setObjectName(QStringLiteral("wallet-breakdown"));
    box->setCursor(Qt::PointingHandCursor);
    // The button's style sheet reaches its labels: their colours are set here.
    box->setStyleSheet(QStringLiteral("#wallet-breakdown { background: %1; border: none; border-radius: 12px; }"
                                      "#wallet-breakdown QLabel { color: %2; background: transparent; }"
                                      "#wallet-breakdown QLabel[emphasised=\"true\"] { color: white; }")
                           .arg(colourCss(AppTheme::withOpacity(Qt::black, 0.15)), colourCss(AppTheme::withOpacity(onCard, 0.8))));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* title = new TextLabel(texts->commissionBalance(), box);
    // The style sheet's [emphasised="true"] selector reads this property. It is set before the
    // label is first styled; a later change would need the style applied again.
    title->setProperty("emphasised", true);
    title->setFont(theme.font(AppTheme::TextStyle::labelLarge, 0, QFont::DemiBold));
    // Lets the click through to the button beneath; the icon and the figures below do the same.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(title, 1);
    auto* info = new IconView(AppIcons::infoIcon, 14, box);
    info->setColor(AppTheme::withOpacity(onCard, 0.85));
    info->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(info);
    column->addLayout(titleRow);
    // Adds one label and amount pair, with the amount in cents. An emphasised line is white
    // through the style sheet and has a bold figure. It captures locals by reference, so it must
    // not outlive this method.
    auto line = [&](const QString& label, qint64 cents, const char* name, bool emphasised) {
        auto* row = new QHBoxLayout;
        auto* words = new TextLabel(label, box);
        words->setProperty("emphasised", emphasised);
        words->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(words, 1);
        auto* figure = new TextLabel(formatMoney(double(cents)), box);
        figure->setObjectName(QString::fromLatin1(name));
        figure->setProperty("emphasised", emphasised);
        if (emphasised) figure->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 0, QFont::Bold));
        figure->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(figure);
        column->addLayout(row);
    };
    line(texts->balanceTotal(), holder()->balance(), "wallet-breakdown-total", false);
    line(texts->balanceClearing(), holder()->clearingBalance(), "wallet-breakdown-clearing", false);
    line(texts->balanceAvailable(), holder()->availableBalance(), "wallet-breakdown-available", true);
    // A QPushButton derives its size from its own text and icon, not from a layout inside it, so
    // without this height the lines would be squeezed.
    box->setMinimumHeight(column->sizeHint().height());
    const QPointer<WalletScreen> self(this);
    connect(box, &QPushButton::clicked, this, [self] {
        ViewHaptics::playTap();
        if (self) self->showBalanceInfo();
    });
    return box;
}

// Explains clearing in a dialog. The text sits in a scroll area, so a long translation or a low
// window does not cut it off.
void WalletScreen::showBalanceInfo() {
    const auto texts = AppLocalizations::of(this);
    auto* text = new TextLabel(texts->commissionClearingInfo());
    text->setObjectName(QStringLiteral("wallet-info-text"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    text->setContentsMargins(4, 0, 4, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("wallet-info"));
    // Gives the label the width of the viewport, which word wrap needs; the top alignment keeps a
    // short text from floating in the middle.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(text);
    const QPointer<WalletScreen> self(this);
    // The dialog's action can be pressed after the page has gone, so it tests the page first.
    auto* close = new DialogAction(texts->closeButton(), [self] {
        if (self) ModalSheet::closeTop(self);
    }, DialogActionStyle{std::nullopt, false, false, false});
    close->setObjectName(QStringLiteral("wallet-info-close"));
    showAppDialog(this, texts->commissionBalance(), AppIcons::infoIcon, scroll, close);
}

// The first value of each chip is the filter's key and must match the words filtered() compares
// with; the second is the translated label.
std::vector<ListPage::Chip> WalletScreen::chips() const {
    const auto texts = AppLocalizations::of(this);
    return {
        {QStringLiteral("all"), texts->filterAll()},
        {QStringLiteral("credit"), texts->walletFilterIncome()},
        {QStringLiteral("debit"), texts->walletFilterExpense()},
    };
}

ListPage::Message WalletScreen::emptyMessage() const {
    const AppTheme& theme = AppTheme::of(this);
    return Message{.icon = AppIcons::walletOtherIcon,
                   .iconColor = AppTheme::withOpacity(theme.onSurface, 0.4),
                   .detail = AppLocalizations::of(this)->noTransactionsFound(),
                   .detailName = QStringLiteral("wallet-empty-text"),
                   .detailColor = theme.onSurfaceVariant,
                   .wrapDetail = false};
}

// An index outside shown_ gives an empty widget, not null, so the caller can place the result
// either way.
QWidget* WalletScreen::buildRow(int index) {
    if (index < 0 || index >= int(shown_.size())) return new QWidget;
    const Json& record = shown_[std::size_t(index)];
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const QColor colour = transactionColor(record);
    const QPointer<WalletScreen> self(this);
    auto* content = new QWidget;
    // The handler keeps its own copy of the record: shown_ may be replaced before the tap, and the
    // reference above would then dangle.
    QWidget* holderBox = cardRow(content, [self, record] {
        if (self) self->showTransactionDetails(record);
    }, 8, QStringLiteral("wallet-row"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 10, 14, 10);
    row->setSpacing(12);
    auto* icon = new IconView(transactionIcon(record), 18, content);
    icon->setColor(colour);
    icon->setFixedSize(40, 40);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(colourCss(AppTheme::withOpacity(colour, 0.12))));
    row->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    // The products let the title be worked out from the plans; without a holder an empty array
    // stands in.
    auto* title = new TextLabel(transactionTitle(*texts, record, holder() ? holder()->products() : Json::array()), content);
    title->setObjectName(QStringLiteral("wallet-row-title"));
    title->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    title->setWordWrap(true);
    words->addWidget(title);
    auto* age = new ElidedLabel(timeAgoText(transactionField(record, "created_at"), *texts), content);
    age->setColor(theme.onSurfaceVariant);
    age->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    words->addWidget(age);
    // The words take the spare width and wrap, while the amount keeps its natural width.
    row->addLayout(words, 1);
    auto* amount = new TextLabel(transactionAmountText(record), content);
    amount->setObjectName(QStringLiteral("wallet-row-amount"));
    amount->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::Bold));
    amount->setColor(colour);
    row->addWidget(amount);
    return holderBox;
}

// Works from the record it is given, not from an index, so a list that has changed since the tap
// does not matter.
void WalletScreen::showTransactionDetails(const Json& record) {
    const auto texts = AppLocalizations::of(this);
    const Json plans = holder() ? holder()->products() : Json::array();
    QList<QWidget*> details{
        new InfoRow(texts->transactionId(), transactionField(record, "id")),
        new InfoRow(texts->transactionType(), transactionTypeLabel(*texts, transactionField(record, "reason"))),
        new InfoRow(texts->statusLabel(), texts->orderStatusCompleted()),
        new InfoRow(texts->createdAtLabel(), transactionField(record, "created_at")),
    };
    // Shown without its sign: -2500 appears as the formatted 2500. The direction shows in the
    // dialog's accent colour.
    QList<QWidget*> payment{
        new InfoRow(texts->amountLabel(), formatMoney(double(std::abs(signedTransactionAmount(record))))),
        new InfoRow(texts->transactionReason(), transactionTitle(*texts, record, plans)),
    };
    QWidget* scroll = detailsBody({new SectionCard(texts->transactionDetailsTitle(), details),
                                   new SectionCard(texts->paymentSectionTitle(), payment)},
                                  QStringLiteral("wallet-details"));
    const QPointer<WalletScreen> self(this);
    auto* close = new DialogAction(texts->closeButton(), [self] {
        if (self) ModalSheet::closeTop(self);
    }, DialogActionStyle{std::nullopt, true, false, false});
    close->setObjectName(QStringLiteral("wallet-details-close"));
    // An amount above zero gives green, anything else red, so +2500 is green while -2500 and 0 are
    // red. The values are in ARGB order with full alpha, as fromRgba() reads them.
    const QColor accent = QColor::fromRgba(signedTransactionAmount(record) > 0 ? 0xFF4CAF50 : 0xFFF44336);
    showAppDialog(this, texts->transactionDetailsTitle(), AppIcons::walletOtherIcon, scroll, close, accent);
}

}  // namespace nimbara
