/*
 * Builds the shop page from the state in holder_ and runs the purchase and bonus flows that start
 * there. A change of holder, language, palette or open section calls rebuild(), which throws the
 * body away and makes it anew from the build functions, while the scrolling page and the bell are
 * kept. A purchase passes from choosePlan() through buyPlan() to openCheckout(), with purchasing_
 * letting one run at a time. These flows are coroutines, and the page can vanish during a wait, so
 * they check a guarded pointer afterwards before they touch a member.
 */
#include "app/shop/screen/shop_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/page_header.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/views/section_stack.h"
#include "app/shell/ui/views/section_title.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/data/bonus_claim.h"
#include "app/shop/data/shop_reload_policy.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/plan_prices.h"
#include "app/shop/plans/product_helper.h"
#include "app/shop/screen/bonus_card.h"
#include "app/shop/screen/bonus_section.h"
#include "app/shop/screen/bonus_texts.h"
#include "app/shop/screen/membership_card.h"
#include "app/shop/screen/plan_card.h"
#include "app/shop/screen/plan_grid.h"
#include "app/shop/screen/plan_selector.h"
#include "app/shop/screen/shop_view_helpers.h"
#include "platform/seams/app_lifecycle.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {

using shopview::css;

// A header row that toggles its section: the title and an arrow that points up
// while the section is open.
class SectionHeader : public QWidget {
public:
    // The arrow is fixed when the header is made, so toggling needs a rebuild to turn it.
    SectionHeader(const QString& title, bool open, std::function<void()> toggle, QWidget* parent = nullptr)
        : QWidget(parent), toggle_(std::move(toggle)) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SectionTitle(title, this), 1);
        auto* arrow = new TextLabel(open ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"), this);
        arrow->setColor(AppTheme::of(this).onSurfaceVariant);
        row->addWidget(arrow);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the header before release does not toggle.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && toggle_) {
            ViewHaptics::playTap();
            // This rebuilds the page and takes the header out of the tree; it is still alive here
            // because rebuild() defers the delete.
            toggle_();
        }
    }

private:
    std::function<void()> toggle_;
};

// Takes the pointer by value, so the coroutine frame owns its copy and does not lean on the lambda
// or page that started it. With no policy it finishes at once.
QCoro::Task<> runReload(QPointer<ShopReloadPolicy> policy) {
    if (policy) co_await policy->reload();
}

}  // namespace

ShopScreen::ShopScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shop-screen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    openDialog_ = &ShopScreen::showCheckoutDialog;
    QPointer<ShopScreen> self(this);
    // The policy asks for the holder at each call, because none is known yet here and holder_ is
    // filled in later. Its callbacks go through a guarded pointer, so one that runs after the page
    // is gone does nothing.
    policy_ = new ShopReloadPolicy([self]() -> ApiProvider* { return self ? self->holder_.data() : nullptr; },
                                   [self] { return self && self->isVisible(); },
                                   [self] {
                                       if (self) self->rebuild();
                                   },
                                   this);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    connect(&plugin<AppLifecycle>(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed && isVisible()) policy_->reloadOnResume();
    });
    rebuild();
}

// Cuts the holder's connection before the members go, so a change it reports during the teardown
// cannot reach rebuild().
ShopScreen::~ShopScreen() { disconnect(holderConnection_); }

bool ShopScreen::event(QEvent* e) {
    // The holders are made on first use: a page built out of sight asks for none.
    if (e->type() == QEvent::Show || (e->type() == QEvent::ParentChange && isVisible())) watchHolder();
    // Checked after watchHolder(), which may have just started the first load; until that has
    // happened a show reports no route.
    if (e->type() == QEvent::Show && firstLoadStarted_) {
        if (AppNavigator* navigator = AppNavigator::instance()) policy_->onRouteChanged(navigator->location());
    }
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

void ShopScreen::watchHolder() {
    // followHolder() gets holder_ to fill and a callback for later changes; when it answers true
    // the page is drawn again at once.
    if (followHolder(this, holder_, holderConnection_, [this] { rebuild(); })) rebuild();
    if (holder_ && !firstLoadStarted_ && isVisible()) {
        // Set before the load starts, so a nested call cannot start it twice. The first load needs
        // a holder and a visible page, and runs once in the page's life.
        firstLoadStarted_ = true;
        policy_->firstFrameLoad();
        if (AppNavigator* navigator = AppNavigator::instance()) policy_->onRouteChanged(navigator->location());
    }
}

QCoro::Task<> ShopScreen::reload() { return runReload(policy_); }

void ShopScreen::setPlansExpanded(bool open) {
    plansExpanded_ = open;
    rebuild();
}

void ShopScreen::setBonusesExpanded(bool open) {
    bonusesExpanded_ = open;
    rebuild();
}

// Ends in one of two states: without a holder, content_ holds a spinner and page_ is null; with
// one, page_ holds a fresh body_ and content_ is null.
void ShopScreen::rebuild() {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    // Out of the tree at once; deleted later, as a button of it may be the caller.
    auto discard = [](QWidget*& widget) {
        // The pointer comes by reference, so the member is null afterwards and a second call does
        // nothing.
        if (!widget) return;
        if (widget->parentWidget() && widget->parentWidget()->layout()) widget->parentWidget()->layout()->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    };
    // The one bell outlives the rebuilds: a new one would refresh the count, which
    // notifies the holder, which rebuilds the page again.
    if (bell_) {
        bell_->hide();
        // Moved out before discard(body_), since the bell sits in the old header and would be
        // deleted with it.
        bell_->setParent(this);
    }
    // These point into body_, so they are cleared before it goes; the build functions set them
    // again as far as their widgets exist.
    card_ = nullptr;
    grid_ = nullptr;
    bonuses_ = nullptr;
    discard(body_);
    if (!holder_) {
        // host_ is the layout inside page_, so it must not outlive the page discarded here.
        host_ = nullptr;
        QWidget* page = page_;
        page_ = nullptr;
        discard(page);
        if (content_) return;
        content_ = new QWidget(this);
        auto* column = new QVBoxLayout(content_);
        auto* spinner = new LoadingSpinner(24, std::nullopt, 2.5, content_);
        spinner->setObjectName(QStringLiteral("shop-spinner"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
        layout_->addWidget(content_);
        return;
    }
    discard(content_);
    QPointer<ShopScreen> self(this);
    if (!page_) {
        // Kept across rebuilds, with its scroll position and pull.
        auto* host = new QWidget;
        host_ = new QVBoxLayout(host);
        host_->setContentsMargins(0, 0, 0, 0);
        // The lambda is a plain function that hands its pointer to runReload(), so nothing depends
        // on the captures while the reload waits.
        page_ = new RefreshablePage(new GapColumn({host}, 0), [self]() -> QCoro::Task<> {
            return runReload(self ? QPointer<ShopReloadPolicy>(self->policy_) : QPointer<ShopReloadPolicy>());
        }, this);
        page_->setObjectName(QStringLiteral("shop-page"));
        layout_->addWidget(page_);
    }
    if (!bell_ && PagePlugins::instance().noticeBell) {
        bell_ = PagePlugins::instance().noticeBell();
        bell_->setParent(this);
    }
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("shop-refresh"));
    refresh->setToolTip(texts->refreshButton());
    refresh->setAccessibleName(texts->refreshButton());
    refresh->setAutoRaise(true);
    refresh->setFont(AppIcons::refreshIcon.font(20));
    refresh->setText(AppIcons::refreshIcon.text());
    refresh->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(theme.primary)));
    connect(refresh, &QToolButton::clicked, this, [this] { reload(); });
    QList<QWidget*> trailing{refresh};
    if (bell_) trailing.prepend(bell_.data());
    auto* header = new PageHeader(texts->navShop(), {}, trailing);
    // The hide() above stays in force across a change of parent, so the kept bell must be shown
    // again.
    if (bell_) bell_->show();
    QWidget* bonusContent = buildBonuses();
    auto* stack = new SectionStack(
        buildMembership(),
        buildSection(texts->oneTimePayment(), buildPlans(), plansExpanded_, QStringLiteral("shop-plans-section"),
                     [self] {
                         // Reads the flag at click time, so the toggle does not rely on the value
                         // this section was built with.
                         if (self) self->setPlansExpanded(!self->plansExpanded_);
                     }),
        buildSection(texts->bonusSectionTitle(), bonusContent, bonusesExpanded_, QStringLiteral("shop-bonus-section"),
                     [self] {
                         if (self) self->setBonusesExpanded(!self->bonusesExpanded_);
                     }));
    body_ = new GapColumn({header, stack}, 16);
    body_->setObjectName(QStringLiteral("shop-body"));
    host_->addWidget(body_);
}

QWidget* ShopScreen::buildSection(const QString& title, QWidget* content, bool open, const QString& name,
                                  std::function<void()> toggle) {
    auto* section = new QWidget;
    section->setObjectName(name);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(title, open, std::move(toggle), section));
    content->setParent(section);
    column->addWidget(content);
    // Comes after the widget has its parent: shown without one, it would open as a window of its
    // own. A closed section is still built in full and merely hidden.
    content->setVisible(open);
    return section;
}

QWidget* ShopScreen::buildMembership() {
    using Card = MembershipFigures::Card;
    // One reading of the clock serves both the choice of card and its contents, so the two agree
    // even when the membership runs out at this moment.
    const QDateTime now = nowUtc();
    const Card state =
        MembershipFigures::cardFor(holder_->isSignedIn(), holder_->membershipLoading(), holder_->membership(), now);
    QPointer<ShopScreen> self(this);
    MembershipCard::Actions actions;
    actions.signIn = [] { pushLocation(QStringLiteral("/login")); };
    actions.renew = [self] {
        if (self) self->renewMembership();
    };
    actions.upgrade = [self] {
        if (self) self->upgradeMembership();
    };
    const Json membership = holder_->membership().value_or(Json());
    card_ = new MembershipCard(state, membership, now, std::move(actions));
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("shop-membership-section"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    card_->setParent(section);
    column->addWidget(card_);
    return section;
}

QWidget* ShopScreen::buildPlans() {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    // Loading comes first: plans already held are replaced by a spinner while the holder loads.
    // Here and with no plans, grid_ stays null.
    if (holder_->isLoading()) {
        auto* spinner = new LoadingSpinner(24, std::nullopt, 2.5);
        spinner->setObjectName(QStringLiteral("shop-plans-spinner"));
        return spinner;
    }
    const Json plans = ProductHelper::normalizeProducts(holder_->products());
    if (plans.empty()) {
        auto* box = new TextLabel(texts->noProductsAvailable());
        box->setObjectName(QStringLiteral("shop-no-products"));
        box->setAlignment(Qt::AlignCenter);
        box->setMinimumHeight(80);
        box->setColor(theme.onSurfaceVariant);
        box->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 16px;")
                               .arg(css(AppTheme::withOpacity(theme.outline, 0.3))));
        return box;
    }
    QList<QWidget*> cards;
    QPointer<ShopScreen> self(this);
    for (const Json& plan : plans) {
        const Json entry = shopCardEntry(plan);
        QList<PlanCard::PriceLine> prices;
        // The order is fixed: USD original, USD price, original, price. The first three depend on
        // the plan and the last is there in any case, so a card has one to four lines.
        if (const std::optional<QString> usdList = formatUsdOriginalPrice(entry)) prices << PlanCard::PriceLine{*usdList, true};
        if (const std::optional<double> usd = shopview::number(entry, "displayPriceUsd"))
            prices << PlanCard::PriceLine{formatUsd(*usd), false, true};
        if (hasDiscount(entry)) prices << PlanCard::PriceLine{formatOriginalPrice(entry), true};
        prices << PlanCard::PriceLine{formatDisplayPrice(entry), false, true};
        // contains() has to come first: on a const JSON object, operator[] may not be used with a
        // missing key.
        const auto badge = entry.contains("badge") && entry["badge"].is_string()
                               ? std::optional<QString>(QString::fromStdString(entry["badge"].get<std::string>()))
                               : std::nullopt;
        auto* card = new PlanCard(ProductHelper::getProductName(*texts, shopview::text(entry, "name")),
                                  ProductHelper::getDurationLabel(*texts, shopview::number(entry, "period").value_or(30.0)),
                                  prices, texts->purchaseLabel(), ProductHelper::getBadgeLabel(*texts, badge),
                                  [self, entry] {
                                      // The lambda holds its own copy of the entry, so a tap buys
                                      // the plan as drawn, whatever the product list has become
                                      // since.
                                      if (self) self->onPlanCardTap(entry);
                                  });
        card->setObjectName(QStringLiteral("shop-product-") + shopview::text(entry, "id"));
        cards << card;
    }
    grid_ = new PlanGrid(cards);
    grid_->setObjectName(QStringLiteral("shop-plan-grid"));
    return grid_;
}

QWidget* ShopScreen::buildBonuses() {
    QPointer<ShopScreen> self(this);
    bonuses_ = new BonusSection(holder_->isSignedIn(), holder_->isLoadingBonuses(), holder_->bonuses(),
                                [self](const Json& bonus) {
                                    if (self) self->onBonusCardTap(bonus);
                                });
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shop-bonus-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bonuses_);
    return content;
}

void ShopScreen::onBonusCardTap(const Json& bonus) {
    const QString name = BonusFields::of(bonus).name;
    if (!holder_) return;
    const bool signedIn = holder_->isSignedIn();
    // Tested before the throttle, so a tap on a card that cannot be used does not spend its slot.
    if (BonusCard::stateOf(bonus, signedIn) == BonusCard::State::claimed ||
        BonusCard::stateOf(bonus, signedIn) == BonusCard::State::unavailable)
        return;
    if (!throttleTap(TapKeys::bonusCard(name))) return;
    ViewHaptics::playTap();
    if (!signedIn) {
        // Signed out, a usable card leads here whatever its bonus, the share bonus included.
        pushLocation(QStringLiteral("/register"));
        return;
    }
    if (name == QLatin1String("share_bonus"))
        openShareDialog(bonus);
    else
        claimBonus(name);
}

// The name comes by value because the card that held it may be rebuilt while the claim waits.
QCoro::Task<> ShopScreen::claimBonus(QString name) {
    const QPointer<ShopScreen> self(this);
    const QPointer<ApiProvider> holder = holder_;
    if (!holder) co_return;
    const BonusClaim::Outcome outcome = co_await BonusClaim::claim(holder, name);
    if (!self || !self->isVisible()) co_return;
    const auto texts = AppLocalizations::of(self);
    switch (outcome) {
    case BonusClaim::Outcome::claimed:
        ViewHaptics::playTap();
        showSuccessToast(self, texts->bonusClaimedSuccess());
        break;
    case BonusClaim::Outcome::refused: showErrorToast(self, texts->claimBonusFailed()); break;
    case BonusClaim::Outcome::dropped: break;
    }
}

QCoro::Task<> ShopScreen::openShareDialog(Json bonus) {
    const QPointer<ShopScreen> self(this);
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const BonusFields fields = BonusFields::of(bonus);
    const QColor accent = bonusAccentColor(theme, fields.name);
    constexpr IconGlyph shareIcon{IconStyle::solid, 0xF14D};

    auto* details = new SectionCard(texts->packageDetailsTitle(),
                                    {new InfoRow(texts->priceLabel(), texts->freeBonusTag()),
                                     new InfoRow(texts->durationLabel(), bonusDurationText(*texts, fields.days))},
                                    AppIcons::infoIcon);
    details->setObjectName(QStringLiteral("share-bonus-details"));
    QList<QWidget*> lines;
    for (const QString& feature : {texts->featureUnlimitedBandwidth(), texts->featurePremiumServers(),
                                   texts->featurePrioritySupport(), texts->featureNoSpeedLimits(),
                                   texts->featureMultipleDevices(), texts->featureAdvancedSecurity()}) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        auto* check = new IconView(AppIcons::checkIcon, 14, line);
        check->setColor(accent);
        row->addWidget(check);
        auto* text = new TextLabel(feature, line);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        lines << line;
    }
    auto* features = new SectionCard(texts->featuresLabel(), lines, AppIcons::successIcon);
    auto* body = new DialogBody(new GapColumn({details, features}, 16));
    auto* share = new DialogAction(texts->shareButton(), [self] {
        if (!self) return;
        ViewHaptics::playTap();
        // The true passed here is the answer tested after the wait, and without it nothing is
        // opened.
        ModalSheet::closeTop(self, true);
    }, DialogAction::Style{accent, true, false, false,
                           fields.name == QLatin1String("refer_bonus") ? theme.onSecondary : theme.onPrimary});
    const QVariant answer =
        co_await showAppDialog(this, bonusDisplayName(*texts, fields.name), shareIcon, body, share, accent);
    if (!self || answer.toBool() != true) co_return;
    // Without a registered share page the flow ends here. The bonus is moved, as nothing reads it
    // afterwards.
    if (const auto& open = PagePlugins::instance().openShareBonus) open(self, std::move(bonus));
}

void ShopScreen::onPlanCardTap(const Json& cardEntry) {
    if (!throttleTap(TapKeys::productCard(shopview::text(cardEntry, "id")))) return;
    ViewHaptics::playTap();
    // choosePlan() takes its own copy, so the flow survives a rebuild that deletes the tapped
    // card.
    choosePlan(cardEntry);
}

QCoro::Task<bool> ShopScreen::choosePlan(Json plan) {
    if (isAppStoreBuild()) co_return co_await buyPlan(std::move(plan), 1);
    // One selector and one checkout at a time, whatever the throttle let through.
    if (purchasing_) co_return false;
    purchasing_ = true;
    const QPointer<ShopScreen> self(this);
    auto* selector = new PlanSelector(plan, [self](int quantity) {
        if (!self) return;
        // The selector does not close itself, so the sheet is closed here, and the quantity
        // becomes the value awaited below.
        if (ModalSheet* sheet = ModalSheet::top(self)) sheet->closeWith(quantity);
    });
    // 85 percent of the window height, cut to whole pixels: 805 gives 684.
    ModalSheet* sheet = ModalSheet::present(this, selector, [](QSize window) { return int(window.height() * 0.85); });
    const QVariant chosen = co_await sheet->result();
    if (!self) co_return false;
    // Has to be cleared before buyPlan(), which refuses while the flag is set and then sets it for
    // itself. The check for self comes first because the flag lives in the page.
    purchasing_ = false;
    if (!chosen.isValid()) co_return false;
    co_return co_await buyPlan(std::move(plan), chosen.toInt());
}

QCoro::Task<bool> ShopScreen::buyPlan(Json plan, int quantity) {
    // Throttled before the sign-in check, so quick repeats do not stack up toasts. The key is per
    // plan and separate from the card's.
    if (!throttleTap(TapKeys::purchaseMembership(shopview::text(plan, "id")))) co_return false;
    if (!holder_) co_return false;
    if (purchasing_) co_return false;
    const auto texts = AppLocalizations::of(this);
    if (!holder_->isSignedIn()) {
        showInfoToast(this, texts->loginToPurchasePackages());
        co_return false;
    }
    const QPointer<ShopScreen> self(this);
    // Set after the early exits, so none of those has to clear it; the returns below clear it as
    // long as the page still exists.
    purchasing_ = true;
    if (holder_->isGuest()) {
        const bool passed = co_await passGuestGate();
        if (!self) co_return false;
        if (!passed) {
            purchasing_ = false;
            co_return false;
        }
    }
    const bool bought = co_await openCheckout(std::move(plan), quantity);
    if (self) purchasing_ = false;
    co_return bought;
}

QCoro::Task<bool> ShopScreen::passGuestGate() {
    const auto texts = AppLocalizations::of(this);
    const QPointer<ShopScreen> self(this);
    auto* text = new TextLabel(texts->guestDataWarning() + QStringLiteral("\n\n") + texts->guestLinkAccountBeforePayment());
    text->setWordWrap(true);
    auto* body = new DialogBody(text);
    DialogAction::Style filled{std::nullopt, true, false, false};
    auto* create = new DialogAction(texts->createAccountNow(), [self] {
        if (self) ModalSheet::closeTop(self, true);
    }, filled);
    auto* cancel = new DialogAction(texts->cancelButton(), [self] {
        if (self) ModalSheet::closeTop(self, false);
    }, DialogAction::Style{std::nullopt, false, false, true});
    const QVariant answer = co_await showAppDialog(this, texts->guestAccountNotice(), AppIcons::warningIcon, body,
                                                   create, std::nullopt, cancel);
    if (!self || answer.toBool() != true) co_return false;
    co_await pushLocation(QStringLiteral("/register?from=purchase"));
    // Asks the holder and not the route: the user may have come back without registering, and must
    // now be signed in and no longer a guest.
    if (!self || !self->holder_ || !self->holder_->isSignedIn() || self->holder_->isGuest()) co_return false;
    co_return true;
}

QCoro::Task<bool> ShopScreen::openCheckout(Json plan, int quantity) {
    const QPointer<ShopScreen> self(this);
    const double unit = PlanSelector::unitCents(plan);
    // Writes into this coroutine's own copy; the card's entry keeps no quantity.
    plan["quantity"] = quantity;
    std::optional<QVariantMap> result;
    try {
        // The total is computed as in PlanSelector::amountText(), so 999 cents times 3 gives the
        // same 2997. An exception leads to the toast; closing the checkout without success ends
        // quietly below.
        result = co_await openDialog_(this, plan, unit * quantity, quantity);
    } catch (const std::exception&) {
        if (self) showErrorToast(self, AppLocalizations::of(self)->purchaseFailed());
        co_return false;
    }
    if (!self || !result || result->value(QStringLiteral("success")).toBool() != true) co_return false;
    // Copied to a guarded pointer, since either the page or the holder may go during the three
    // waits; each step tests it again.
    const QPointer<ApiProvider> holder = holder_;
    // Each refresh on its own; a failure leaves the purchase a success.
    if (holder) co_await holder->refreshMembership();
    if (holder) co_await holder->loadOrders();
    if (holder) co_await holder->loadWallet();
    // The purchase stands even when the page is gone, so the answer is true and just the message
    // and the navigation are skipped.
    if (!self) co_return true;
    showSuccessToast(self, AppLocalizations::of(self)->purchaseSuccessful());
    if (result->value(QStringLiteral("cashback_credited")).toBool()) navigateTo(QStringLiteral("/wallet"));
    co_return true;
}

QCoro::Task<std::optional<QVariantMap>> ShopScreen::showCheckoutDialog(QWidget* context, Json plan, double totalCents,
                                                                       int quantity) {
    // Uses nothing of the page but the widget passed in, and looks the holder up from there;
    // without one the balance starts at 0.
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(context);
    const double balance = holder ? double(holder->availableBalance()) : 0.0;
    // The balance tile follows the wallet's figures, loaded now unless fresh.
    if (holder) holder->loadWalletIfStale();
    CheckoutFlow::Inputs inputs{std::move(plan), totalCents, balance, quantity};
    // The balance above was read before the wallet load was started, so the checkout must follow
    // later figures.
    inputs.followHolderBalance = true;
    // Not a coroutine itself: the inputs are moved and the task is handed straight to the caller.
    return CheckoutScreen::open(context, std::move(inputs));
}

void ShopScreen::renewMembership() {
    // Renew and upgrade have separate throttle keys, so a tap on one does not hold back the other.
    if (!throttleTap(TapKeys::renewMembershipButton())) return;
    ViewHaptics::playTap();
    startFromCard(false);
}

void ShopScreen::upgradeMembership() {
    if (!throttleTap(TapKeys::trialUpgradeButton())) return;
    ViewHaptics::playTap();
    startFromCard(true);
}

// Renew and upgrade both offer the plan dearestPlan() picks; they differ when there is none, where
// upgrade shows a message and renew does nothing.
void ShopScreen::startFromCard(bool upgrade) {
    if (!holder_) return;
    const std::optional<Json> plan = dearestPlan(holder_->products());
    if (!plan) {
        if (upgrade) showInfoToast(this, AppLocalizations::of(this)->noUpgradePackages());
        return;
    }
    choosePlan(*plan);
}

}  // namespace nimbara
