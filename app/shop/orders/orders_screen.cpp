/*
 * Shows the signed-in member's orders as a list page with a summary, filter chips and one card per
 * order. The account holder owns the orders, the filter and the last error; the overrides here
 * read them for the base page. takeRows copies the filtered orders into shown_ and buildSummary
 * refreshes plans_, and buildRow then makes its cards from those two copies. Tapping a card opens
 * the details dialog, whose button can start cancelOrder. Work that waits for the holder keeps
 * QPointers, because the screen may be gone when it resumes.
 */
#include "app/shop/orders/orders_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/motion/staggered_entrance.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/orders/order_presentation.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/product_helper.h"

#include <nlohmann/json.hpp>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace nimbara {

namespace {

// Written as #AARRGGBB, because the default form of name() drops the alpha that the translucent
// backgrounds and borders need.
QString colourCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Strings come out without quotes and other values as their JSON text, so the number 3 gives "3".
// A missing or null field gives an empty string.
QString orderText(const Json& order, const char* key) {
    if (!order.is_object()) return {};
    const auto found = order.find(key);
    if (found == order.end() || found->is_null()) return {};
    return found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString::fromStdString(found->dump());
}

// contains() has to come first: operator[] on a const map must not be given a missing key.
bool hasKey(const Json& order, const char* key) {
    return order.is_object() && order.contains(key) && !order[key].is_null();
}

// Both parameters are taken by value, so they live in the coroutine's own frame. The button
// handler that starts it, with its captures, may be destroyed once cancelOrder closes the dialog.
QCoro::Task<> runCancel(QPointer<OrdersScreen> screen, Json order) {
    if (screen) co_await screen->cancelOrder(std::move(order));
}

}  // namespace

OrdersScreen::OrdersScreen(QWidget* parent)
    : HolderListPage(QStringLiteral("orders"), parent),
      entrance_(new StaggeredEntrance(ResponsiveMetrics::scaled(20), this)) {
    setObjectName(QStringLiteral("orders-screen"));
    // Called here and not left to the base constructor, since only now do virtual calls reach this
    // class's overrides and find entrance_ set.
    rebuild();
}

OrdersScreen::~OrdersScreen() = default;

// Without products the list is empty, and the cards then fall back to each order's own price and
// product name.
Json OrdersScreen::plans() const {
    if (!holder() || !holder()->products().is_array() || holder()->products().empty()) return Json::array();
    return ProductHelper::normalizeProducts(holder()->products());
}

// Both pointers are taken before the wait. Afterwards the screen may have been destroyed or
// hidden, so `self` is tested before anything of it is touched, and a hidden page is not rebuilt.
// Signed out, the call ends without a request.
QCoro::Task<> OrdersScreen::loadOrders() {
    const QPointer<OrdersScreen> self(this);
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder || !holder->isSignedIn()) co_return;
    co_await holder->loadOrders();
    if (self && self->isVisible()) self->rebuild();
}

QCoro::Task<> OrdersScreen::loadPage() { return loadOrders(); }

void OrdersScreen::firstLoadStarts() { entrance_->start(); }

QString OrdersScreen::title() const { return AppLocalizations::of(this)->orderLabel(); }

bool OrdersScreen::loading() const { return holder() && holder()->isLoading(); }

bool OrdersScreen::hasEntries() const { return holder() && !holder()->orders().empty(); }

QString OrdersScreen::chosenFilter() const { return holder() ? holder()->orderFilter() : QString(); }

// The filter is stored in the holder and not here, so chosenFilter() and filteredOrders() both
// follow from this one value.
void OrdersScreen::chooseFilter(const QString& value) {
    if (holder()) holder()->setOrderFilter(value);
}

quint64 OrdersScreen::rowsRevision() const { return holder() ? holder()->ordersRevision() : 0; }

// shown_ is a copy of the holder's filtered list. rowCount and buildRow both index this copy, so a
// change in the holder cannot shift rows until they are taken again. Without a holder an empty
// array takes its place.
bool OrdersScreen::takeRows() { return replaceRows(shown_, holder() ? holder()->filteredOrders() : Json::array()); }

int OrdersScreen::rowCount() const { return int(shown_.size()); }

// Needs a holder: it is dereferenced without a test here, in chips() and in emptyMessage(), unlike
// in the short getters above.
QWidget* OrdersScreen::buildSummary() {
    // The cards read the plans too: taken again with every rebuild of the top.
    plans_ = plans();
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("orders-summary"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#orders-summary { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(colourCss(theme.surface), colourCss(AppTheme::withOpacity(theme.outline, 0.3))));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    auto* icon = new IconView(AppIcons::orderIcon, 24, card);
    icon->setColor(theme.primary);
    row->addWidget(icon);
    // Builds one number above its caption. The labels are children of `card`, while the returned
    // layout has no parent until row->addLayout takes it. `theme` is captured by reference, so the
    // lambda must not outlive this call.
    auto figure = [card, &theme](const QString& value, const QString& label, const QString& name, const QColor& colour) {
        auto* box = new QVBoxLayout;
        auto* number = new TextLabel(value, card);
        number->setObjectName(name);
        number->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
        number->setColor(colour);
        number->setAlignment(Qt::AlignCenter);
        box->addWidget(number);
        auto* caption = new TextLabel(label, card);
        caption->setColor(theme.onSurfaceVariant);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        box->addWidget(caption);
        return box;
    };
    // The unfiltered orders, so the figures stay the same whichever chip is chosen. With completed
    // orders of 1999 and 500 cents and a pending one of 1999, the count is 3 but the sum is 2499.
    const Json& orders = holder()->orders();
    row->addLayout(figure(QString::number(orders.size()), texts->totalOrders(), QStringLiteral("orders-total-count"),
                          theme.onSurface),
                   1);
    auto* divider = new QWidget(card);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(colourCss(AppTheme::withOpacity(theme.outline, 0.3))));
    row->addWidget(divider);
    row->addLayout(figure(formatMoney(OrderPresentation::totalSpent(orders, plans_)), texts->totalSpent(),
                          QStringLiteral("orders-total-spent"), QColor::fromRgba(0xFF388E3C)),
                   1);
    return card;
}

// The values "all", "completed" and "pending" are what chooseFilter hands to the holder, and
// emptyMessage tests for "all", so they must be changed together. Counts come from the unfiltered
// orders and do not move with the selection.
std::vector<ListPage::Chip> OrdersScreen::chips() const {
    const auto texts = AppLocalizations::of(this);
    const Json& orders = holder()->orders();
    // A zero count is left off: 3 gives the label followed by "3", 0 gives the bare label.
    const auto chip = [](const char* value, const QString& label, int count) {
        return Chip{QString::fromLatin1(value), count > 0 ? QStringLiteral("%1  %2").arg(label).arg(count) : label};
    };
    return {
        chip("all", texts->filterAll(), int(orders.size())),
        chip("completed", texts->orderStatusCompleted(), OrderPresentation::countWithStatus(orders, "completed")),
        chip("pending", texts->orderStatusPending(), OrderPresentation::countWithStatus(orders, "pending")),
    };
}

ListPage::Message OrdersScreen::emptyMessage() const {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    // With "all" chosen there are no orders to show, so the hint invites shopping; under another
    // filter the text names the status that found nothing.
    const QString filter = holder()->orderFilter();
    return Message{.icon = AppIcons::documentIcon,
                   .iconColor = AppTheme::withOpacity(theme.onSurface, 0.4),
                   .title = texts->noOrdersFound(),
                   .detail = filter == QLatin1String("all")
                                 ? texts->startShoppingHint()
                                 : texts->noOrdersWithStatus(OrderPresentation::statusLabel(*texts, filter)),
                   .detailName = QStringLiteral("orders-message-detail"),
                   .detailColor = theme.onSurfaceVariant};
}

std::optional<ListPage::Message> OrdersScreen::errorMessage() const {
    if (!holder() || !holder()->lastError()) return std::nullopt;
    const AppTheme& theme = AppTheme::of(this);
    // The retry callback may run long after this call, so it holds a QPointer and does nothing
    // once the holder is gone. `this->` is needed because the local variable hides the method of
    // the same name.
    const QPointer<ApiProvider> holder = this->holder();
    return Message{.icon = AppIcons::errorIcon,
                   .iconColor = theme.error,
                   .title = AppLocalizations::of(this)->somethingWentWrong(),
                   .detail = *holder->lastError(),
                   .detailName = QStringLiteral("orders-message-detail"),
                   .detailColor = theme.onSurfaceVariant,
                   .retry = [holder] {
                       // The returned task is dropped on purpose: a QCoro task starts at once and
                       // runs on without being awaited.
                       if (holder) holder->loadOrders();
                   }};
}

std::optional<ListPage::Message> OrdersScreen::unavailableMessage() const {
    return Message{.icon = AppIcons::errorIcon,
                   .iconColor = AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.3),
                   .detail = AppLocalizations::of(this)->serviceUnavailable(),
                   .detailName = QStringLiteral("orders-unavailable"),
                   .wrapDetail = false,
                   .iconSize = 48};
}

// Works from both forms of the order: the parsed one gives status, id and creation time, the raw
// map feeds the title and amount helpers, which look up the plan. plans_ must be current, which
// buildSummary sees to.
QWidget* OrdersScreen::buildRow(int index) {
    if (index < 0 || index >= int(shown_.size())) return new QWidget;
    const Json& order = shown_[std::size_t(index)];
    const std::optional<Order> parsed = OrderPresentation::tryParseOrder(order);
    // An order the model refuses still gets a widget, of no height, so that row numbers keep
    // matching the positions in shown_.
    if (!parsed) {
        auto* nothing = new QWidget;
        nothing->setFixedHeight(0);
        return nothing;
    }
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    // One colour marks the status throughout the card: the icon and status text use it in full,
    // their backgrounds at 5 and 10 percent.
    const QColor colour = OrderPresentation::statusColor(parsed->status, theme.onSurface);
    const QPointer<OrdersScreen> self(this);
    auto* card = new QWidget;
    // The order is captured by value, since shown_ may be replaced while the card is still on
    // screen; a reference into it would then dangle.
    QWidget* row = cardRow(card, [self, order] {
        if (self) self->showOrderDetails(order);
    }, 10, QStringLiteral("order-card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* tile = new IconView(OrderPresentation::statusIcon(parsed->status), 22, card);
    tile->setColor(colour);
    tile->setFixedSize(48, 48);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(colourCss(AppTheme::withOpacity(colour, 0.05))));
    top->addWidget(tile, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    auto* titleRow = new QHBoxLayout;
    auto* title = new TextLabel(OrderPresentation::orderTitle(*texts, order, plans_), card);
    title->setObjectName(QStringLiteral("order-card-title"));
    title->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::Bold));
    title->setWordWrap(true);
    // Caps the wrapped title at two lines plus 2 pixels: a line spacing of 18 gives 38.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    titleRow->addWidget(title, 1);
    auto* age = new TextLabel(QStringLiteral("• ") + OrderPresentation::orderTimeAgo(parsed->createdAt, *texts), card);
    age->setColor(theme.onSurfaceVariant);
    titleRow->addWidget(age, 0, Qt::AlignTop);
    words->addLayout(titleRow);
    auto* id = new TextLabel(parsed->id, card);
    id->setObjectName(QStringLiteral("order-card-id"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    id->setFont(mono);
    id->setWordWrap(true);
    id->setColor(theme.onSurfaceVariant);
    // The tag in the icon font: the text font has no such glyph.
    auto* tag = new IconView(AppIcons::tagIcon, id->fontMetrics().ascent(), card);
    tag->setColor(theme.onSurfaceVariant);
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(qRound(ResponsiveMetrics::scaled(4)));
    idRow->addWidget(tag, 0, Qt::AlignTop);
    idRow->addWidget(id, 1);
    words->addLayout(idRow);
    top->addLayout(words, 1);
    column->addLayout(top);
    auto* line = new QWidget(card);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colourCss(AppTheme::withOpacity(theme.outline, 0.2))));
    column->addWidget(line);
    auto* bottom = new QHBoxLayout;
    auto* chip = new TextLabel(OrderPresentation::statusLabel(*texts, parsed->status), card);
    chip->setObjectName(QStringLiteral("order-card-status"));
    chip->setColor(colour);
    chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 2px 8px;")
                            .arg(colourCss(AppTheme::withOpacity(colour, 0.1))));
    bottom->addWidget(chip);
    bottom->addStretch(1);
    auto* amount = new TextLabel(formatMoney(OrderPresentation::orderAmount(order, plans_)), card);
    amount->setObjectName(QStringLiteral("order-card-amount"));
    amount->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::Bold));
    bottom->addWidget(amount);
    auto* chevron = new IconView(AppIcons::chevronRightIcon, 16, card);
    chevron->setColor(theme.onSurfaceVariant);
    bottom->addWidget(chevron);
    column->addLayout(bottom);
    // The outer row is attached, as that is the widget handed to the list; `card` only holds the
    // contents.
    entrance_->attach(row, index);
    return row;
}

// Reads the raw map, so fields appear as the service sent them and missing ones stay blank.
// `order` may refer into shown_, which is why the cancel handler below keeps its own copy.
void OrdersScreen::showOrderDetails(const Json& order) {
    const auto texts = AppLocalizations::of(this);
    const QString status = orderText(order, "status");
    // A missing amount is shown as 1, the same default orderAmount multiplies by.
    QList<QWidget*> information{
        new InfoRow(texts->orderIdLabel(), orderText(order, "id")),
        new InfoRow(texts->statusLabel(), OrderPresentation::statusLabel(*texts, status)),
        new InfoRow(texts->quantityLabel(), hasKey(order, "amount") ? orderText(order, "amount") : QStringLiteral("1")),
    };
    if (hasKey(order, "created_at")) {
        // If the order cannot be parsed, the row stays but its time is empty, because orderTimeAgo
        // returns no text for nullopt.
        const std::optional<Order> parsed = OrderPresentation::tryParseOrder(order);
        information << new InfoRow(texts->createdAtLabel(),
                                   OrderPresentation::orderTimeAgo(parsed ? parsed->createdAt : std::nullopt, *texts));
    }
    QList<QWidget*> product{
        new InfoRow(texts->productLabel(), OrderPresentation::orderTitle(*texts, order, plans_)),
        new InfoRow(texts->productIdLabel(), orderText(order, "product_id")),
    };
    QWidget* scroll = detailsBody({new SectionCard(texts->orderInformation(), information),
                                   new SectionCard(texts->productDetails(), product)},
                                  QStringLiteral("order-details"));
    const QPointer<OrdersScreen> self(this);
    DialogAction* action = nullptr;
    // Exactly "pending": another spelling is shown as pending but is not offered a cancel.
    if (status == QLatin1String("pending")) {
        // The dialog takes taps while it slides away: one dialog, one cancel.
        auto started = std::make_shared<bool>(false);
        // The flag sits behind a shared_ptr so that copies of this handler share it. std::exchange
        // returns the old value: the first tap gets false and goes on, a second gets true and
        // returns.
        action = new DialogAction(texts->cancelOrder(), [self, order, started] {
            if (std::exchange(*started, true)) return;
            runCancel(self, order);
        },
                                  DialogActionStyle{std::nullopt, false, true, false});
        action->setObjectName(QStringLiteral("order-details-cancel"));
    } else {
        action = new DialogAction(texts->closeButton(), [self] {
            if (self) ModalSheet::closeTop(self);
        }, DialogActionStyle{std::nullopt, true, false, false});
        action->setObjectName(QStringLiteral("order-details-close"));
    }
    showAppDialog(this, texts->orderDetailsTitle(), AppIcons::documentIcon, scroll, action);
}

// `order` is taken by value because the coroutine outlives its caller: closing the dialog can
// destroy the handler that held the original.
QCoro::Task<> OrdersScreen::cancelOrder(Json order) {
    const QPointer<OrdersScreen> self(this);
    // The dialog goes first, so one dialog starts one cancel.
    ModalSheet::closeTop(this);
    const QPointer<ApiProvider> holder = this->holder();
    if (!holder) co_return;
    const bool cancelled = co_await holder->cancelOrder(orderText(order, "id"));
    // The service may answer after the screen has gone; then there is nowhere to show a toast and
    // the result is dropped.
    if (!self) co_return;
    const auto texts = AppLocalizations::of(self);
    // On failure the holder's own error text is preferred; the general message covers a holder
    // that vanished during the wait or left no error.
    if (cancelled)
        showSuccessToast(self, texts->orderCancelledSuccess());
    else
        showErrorToast(self, holder && holder->lastError() ? *holder->lastError() : texts->somethingWentWrong());
}

}  // namespace nimbara
