#include "app/shop/orders/orders_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/motion/staggered_entrance.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/filter_chip.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/list_page_header.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/orders/order_presentation.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/product_helper.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace nimbara {

namespace {

QString colourCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

QString orderText(const Json& order, const char* key) {
    if (!order.is_object()) return {};
    const auto found = order.find(key);
    if (found == order.end() || found->is_null()) return {};
    return found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString::fromStdString(found->dump());
}

bool hasKey(const Json& order, const char* key) {
    return order.is_object() && order.contains(key) && !order[key].is_null();
}

QCoro::Task<> runLoad(QPointer<OrdersScreen> screen) {
    if (screen) co_await screen->loadOrders();
}

QCoro::Task<> runCancel(QPointer<OrdersScreen> screen, Json order) {
    if (screen) co_await screen->cancelOrder(std::move(order));
}

}  // namespace

OrdersScreen::OrdersScreen(QWidget* parent)
    : QWidget(parent), entrance_(new StaggeredEntrance(ResponsiveMetrics::scaled(20), this)) {
    setObjectName(QStringLiteral("orders-screen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 12, 16, 0);
    layout_->setSpacing(12);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    rebuild();
}

OrdersScreen::~OrdersScreen() { disconnect(holderConnection_); }

bool OrdersScreen::event(QEvent* e) {
    // The holders are made on first use: a page built out of sight asks for none.
    if (e->type() == QEvent::Show || (e->type() == QEvent::ParentChange && isVisible())) watchHolder();
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

void OrdersScreen::watchHolder() {
    if (followHolder(this, holder_, holderConnection_, [this] { rebuild(); })) rebuild();
    if (holder_ && !loadStarted_ && isVisible()) {
        loadStarted_ = true;
        entrance_->start();
        runLoad(this);
    }
}

Json OrdersScreen::plans() const {
    if (!holder_ || !holder_->products().is_array() || holder_->products().empty()) return Json::array();
    return ProductHelper::normalizeProducts(holder_->products());
}

QCoro::Task<> OrdersScreen::loadOrders() {
    const QPointer<OrdersScreen> self(this);
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder || !holder->isSignedIn()) co_return;
    co_await holder->loadOrders();
    if (self && self->isVisible()) self->rebuild();
}

void OrdersScreen::rebuild() {
    const auto texts = AppLocalizations::of(this);
    auto discard = [this](QWidget*& widget) {
        if (!widget) return;
        // Out of the tree at once; deleted later, as a button of it may be the caller.
        layout_->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    };
    discard(top_);
    discard(message_);
    if (!holder_) {
        if (pull_) {
            QWidget* pull = pull_;
            pull_ = nullptr;
            list_ = nullptr;
            discard(pull);
        }
        message_ = new QWidget(this);
        auto* column = new QVBoxLayout(message_);
        column->addStretch(1);
        auto* icon = new IconView(AppIcons::errorIcon, 48, message_);
        icon->setColor(AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.3));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new TextLabel(texts->serviceUnavailable(), message_);
        text->setObjectName(QStringLiteral("orders-unavailable"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        layout_->addWidget(message_, 1);
        return;
    }
    plans_ = plans();
    top_ = new QWidget(this);
    auto* column = new QVBoxLayout(top_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(buildSummary());
    column->addWidget(buildFilters());
    layout_->insertWidget(0, top_);

    listStale_ = takeOrders() || listStale_;
    if (holder_->isLoading() && holder_->orders().empty()) {
        message_ = new QWidget(this);
        auto* box = new QVBoxLayout(message_);
        box->addWidget(new LoadingSpinner(24, std::nullopt, 2.5, message_), 0, Qt::AlignCenter);
    } else if (holder_->lastError()) {
        message_ = buildMessage(true);
    } else if (shown_.empty()) {
        message_ = buildMessage(false);
    }
    if (message_) {
        if (pull_) pull_->hide();
        layout_->addWidget(message_, 1);
        return;
    }
    if (!pull_) {
        const QPointer<OrdersScreen> self(this);
        list_ = new LazyScrollList([this](int index) { return buildCard(index); }, 0, QMargins(0, 0, 0, 24));
        list_->setObjectName(QStringLiteral("orders-list"));
        pull_ = new PullToRefresh(list_, [self]() -> QCoro::Task<> { return runLoad(self); },
                                  QStringLiteral("assets/logo.png"), this);
        layout_->addWidget(pull_, 1);
    }
    pull_->show();
    // The same orders keep their built cards and the scroll position.
    if (listStale_ || list_->itemCount() != int(shown_.size())) {
        listStale_ = false;
        list_->setItemCount(int(shown_.size()));
    }
}

bool OrdersScreen::takeOrders() {
    // Rebuilds come with every notification of the holder: the list is taken and
    // compared again only once the holder has another one or the filter changed.
    const Source source{holder_.data(), holder_->ordersRevision(), holder_->orderFilter()};
    if (shownSource_ == source) return false;
    shownSource_ = source;
    Json filtered = holder_->filteredOrders();
    if (filtered == shown_) return false;
    shown_ = std::move(filtered);
    return true;
}

QWidget* OrdersScreen::buildHeader() {
    const auto texts = AppLocalizations::of(this);
    const QPointer<OrdersScreen> self(this);
    return new ListPageHeader(QStringLiteral("orders"), texts->orderLabel(), texts->refreshButton(), holder_->isLoading(),
                              AppTheme::of(this),
                              {[] {
                                   if (AppNavigator* navigator = AppNavigator::instance(); navigator && navigator->canPop())
                                       navigator->pop();
                               },
                               [self] { runLoad(self); }});
}

QWidget* OrdersScreen::buildSummary() {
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
    const Json& orders = holder_->orders();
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

QWidget* OrdersScreen::buildFilters() {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const Json& orders = holder_->orders();
    struct Chip {
        const char* value;
        QString label;
        int count;
    };
    const Chip chips[] = {
        {"all", texts->filterAll(), int(orders.size())},
        {"completed", texts->orderStatusCompleted(), OrderPresentation::countWithStatus(orders, "completed")},
        {"pending", texts->orderStatusPending(), OrderPresentation::countWithStatus(orders, "pending")},
    };
    const QPointer<ApiProvider> holder = holder_;
    for (const Chip& chip : chips) {
        const bool selected = holder_->orderFilter() == QLatin1String(chip.value);
        auto* button = new FilterChip(chip.count > 0 ? QStringLiteral("%1  %2").arg(chip.label).arg(chip.count) : chip.label, selected,
                                      theme, bar);
        button->setObjectName(QStringLiteral("orders-filter-") + QLatin1String(chip.value));
        const QString value = QString::fromLatin1(chip.value);
        connect(button, &QPushButton::clicked, this, [holder, value] {
            ViewHaptics::playTap();
            if (holder) holder->setOrderFilter(value);
        });
        row->addWidget(button);
    }
    row->addStretch(1);
    return bar;
}

QWidget* OrdersScreen::buildMessage(bool error) {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* box = new QWidget(this);
    box->setObjectName(error ? QStringLiteral("orders-error") : QStringLiteral("orders-empty"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new IconView(error ? AppIcons::errorIcon : AppIcons::documentIcon, 40, box);
    icon->setColor(error ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.4));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new TextLabel(error ? texts->somethingWentWrong() : texts->noOrdersFound(), box);
    title->setObjectName(QStringLiteral("orders-message-title"));
    title->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    const QString filter = holder_->orderFilter();
    const QString detail = error ? holder_->lastError().value_or(QString())
                           : filter == QLatin1String("all")
                               ? texts->startShoppingHint()
                               : texts->noOrdersWithStatus(OrderPresentation::statusLabel(*texts, filter));
    auto* text = new TextLabel(detail, box);
    text->setObjectName(QStringLiteral("orders-message-detail"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setColor(theme.onSurfaceVariant);
    column->addWidget(text);
    if (error) {
        auto* retry = new IconTextButton(texts->retryButton(), box);
        retry->setIcon(AppIcons::refreshIcon.icon(14, theme.onSurface));
        retry->setObjectName(QStringLiteral("orders-retry"));
        const QPointer<ApiProvider> holder = holder_;
        connect(retry, &QPushButton::clicked, this, [holder] {
            if (holder) holder->loadOrders();
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

QWidget* OrdersScreen::buildCard(int index) {
    if (index < 0 || index >= int(shown_.size())) return new QWidget;
    const Json& order = shown_[std::size_t(index)];
    const std::optional<Order> parsed = OrderPresentation::tryParseOrder(order);
    if (!parsed) {
        auto* nothing = new QWidget;
        nothing->setFixedHeight(0);
        return nothing;
    }
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const QColor colour = OrderPresentation::statusColor(parsed->status, theme.onSurface);
    const QPointer<OrdersScreen> self(this);
    auto* holderBox = new QWidget;
    auto* outer = new QVBoxLayout(holderBox);
    outer->setContentsMargins(0, 0, 0, 10);
    auto* card = new QWidget;
    // The kit's card: tapping it plays the tap haptic, then opens the details.
    auto* surface = new SurfaceCard(card, [self, order] {
        if (self) self->showOrderDetails(order);
    }, QMargins(0, 0, 0, 0), holderBox);
    surface->setObjectName(QStringLiteral("order-card"));
    outer->addWidget(surface);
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
    entrance_->attach(holderBox, index);
    return holderBox;
}

void OrdersScreen::showOrderDetails(const Json& order) {
    const auto texts = AppLocalizations::of(this);
    const QString status = orderText(order, "status");
    QList<QWidget*> information{
        new InfoRow(texts->orderIdLabel(), orderText(order, "id")),
        new InfoRow(texts->statusLabel(), OrderPresentation::statusLabel(*texts, status)),
        new InfoRow(texts->quantityLabel(), hasKey(order, "amount") ? orderText(order, "amount") : QStringLiteral("1")),
    };
    if (hasKey(order, "created_at")) {
        const std::optional<Order> parsed = OrderPresentation::tryParseOrder(order);
        information << new InfoRow(texts->createdAtLabel(),
                                   OrderPresentation::orderTimeAgo(parsed ? parsed->createdAt : std::nullopt, *texts));
    }
    QList<QWidget*> product{
        new InfoRow(texts->productLabel(), OrderPresentation::orderTitle(*texts, order, plans_)),
        new InfoRow(texts->productIdLabel(), orderText(order, "product_id")),
    };
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionCard(texts->orderInformation(), information));
    column->addWidget(new SectionCard(texts->productDetails(), product));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("order-details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    const QPointer<OrdersScreen> self(this);
    DialogAction* action = nullptr;
    // Exactly "pending": another spelling is shown as pending but is not offered a cancel.
    if (status == QLatin1String("pending")) {
        // The dialog takes taps while it slides away: one dialog, one cancel.
        auto started = std::make_shared<bool>(false);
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

QCoro::Task<> OrdersScreen::cancelOrder(Json order) {
    const QPointer<OrdersScreen> self(this);
    // The dialog goes first, so one dialog starts one cancel.
    ModalSheet::closeTop(this);
    const QPointer<ApiProvider> holder = holder_;
    if (!holder) co_return;
    const bool cancelled = co_await holder->cancelOrder(orderText(order, "id"));
    if (!self) co_return;
    const auto texts = AppLocalizations::of(self);
    if (cancelled)
        showSuccessToast(self, texts->orderCancelledSuccess());
    else
        showErrorToast(self, holder && holder->lastError() ? *holder->lastError() : texts->somethingWentWrong());
}

}  // namespace nimbara
