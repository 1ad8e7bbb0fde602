/*
 * Shows the referral page: a header, a tab bar and one scrolling body per tab, filled from the
 * account holder's data. A tab change goes through selectTab, which rebuilds the page and then
 * loads what the tab needs. News from the holder goes through onHolderChanged, which swaps just
 * the shown body where it can and rebuilds where the page's shape has changed. Loading runs in
 * static coroutines that hold the page by QPointer, as it may be closed while they wait. Old
 * widgets are hidden and deleted later, because a handler of theirs is often what started the
 * change.
 */
#include "app/referral/screens/commissions_screen.h"

#include "app/account/screens/common/fade_slide_effect.h"
#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/screens/earnings_cards.h"
#include "app/referral/screens/network_card.h"
#include "app/referral/screens/referral_links_tab.h"
#include "app/referral/screens/referral_view_kit.h"
#include "app/referral/screens/tier_ladder_view.h"
#include "app/referral/tiers/tier_ladder.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/pull_to_refresh.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <vector>

namespace nimbara {

namespace {

constexpr double kEntranceShift = 30;

// The result is shared, so a caller that keeps it can go on using the texts if the language
// changes. English is loaded once, when first needed.
std::shared_ptr<const AppLocalizations> textsOf(const QWidget* page) {
    if (auto found = AppLocalizations::of(page)) return found;
    static const std::shared_ptr<const AppLocalizations> english = localizationsForLocale(LocaleId::fromTag(u"en"));
    return english;
}

// Null is allowed, so callers need not test for a first build. Hiding comes before setParent so
// that the widget does not linger on screen while it waits for deletion.
void discard(QWidget* widget) {
    if (!widget) return;
    // Out of the tree at once; deleted later, as a control of it may be the caller.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// A horizontal swipe over a tab's body moves to the tab beside it: a touchpad's
// sideways scroll (wheel events with a horizontal delta), a drag of the mouse or of a
// finger. `step` gets +1 for the next tab. One filter watches every body the page
// builds, so a gesture that goes on over the next tab's body still counts once.
class TabSwipe : public QObject {
public:
    // The owner deletes the filter, so it outlives the viewports it watches, which come and go
    // with each rebuild.
    TabSwipe(QObject* owner, std::function<void(int)> step) : QObject(owner), step_(std::move(step)) {}

protected:
    // Returning true swallows the event; false lets the scroll area have it. Wheel moves that are
    // mainly sideways are swallowed, as are mouse releases that end a swipe.
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* surface = static_cast<QWidget*>(watched);
        switch (e->type()) {
        case QEvent::Wheel: {
            const auto* wheel = static_cast<QWheelEvent*>(e);
            // Touchpads tend to report pixels, and plain wheels just angles, so pixels are
            // preferred when there are any.
            const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
            // The start or end of a gesture clears the sum and the spent mark, so what is left of
            // one swipe cannot count towards the next.
            if (wheel->phase() == Qt::ScrollBegin || wheel->phase() == Qt::ScrollEnd) {
                wheelSum_ = 0;
                wheelSpent_ = false;
            }
            // Vertical and exactly diagonal moves, and events with no movement, go on to the
            // scroll area.
            if (std::abs(delta.x()) <= std::abs(delta.y())) return false;
            // One tab per gesture; a wheel without phases counts its notches.
            if (wheelSpent_) return true;
            wheelSum_ += delta.x();
            // Deltas of -50, -50 and -40 add up to -140 and pass the 120 on the third event. The
            // sum goes back to 0 as it is handed on, so a wheel without phases must travel another
            // 120 for the next tab.
            if (std::abs(wheelSum_) >= kWheelDistance) {
                wheelSpent_ = wheel->phase() != Qt::NoScrollPhase;
                swiped(surface, std::exchange(wheelSum_, 0));
            }
            return true;
        }
        case QEvent::TouchEnd: {
            // The page's kinetic scrolling takes the touches; only their end is read.
            const auto* touch = static_cast<QTouchEvent*>(e);
            // Gestures of several fingers, such as a pinch, are left alone.
            if (touch->points().size() != 1) return false;
            const QEventPoint& point = touch->points().front();
            dragged(surface, point.position() - point.pressPosition());
            return false;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(e);
            if (mouse->button() == Qt::LeftButton) pressedAt_ = mouse->position();
            return false;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(e);
            // A release without a remembered press, as when the button went down elsewhere, is no
            // drag.
            if (mouse->button() != Qt::LeftButton || !pressedAt_) return false;
            const QPointF moved = mouse->position() - *pressedAt_;
            pressedAt_.reset();
            // The release is swallowed when it ended a swipe; a shorter move passes on as an
            // ordinary click.
            return dragged(surface, moved);
        }
        default: return false;
        }
    }

private:
    // Qt's angle delta for one notch of a common wheel is 120, so one sideways notch is enough for
    // a step.
    static constexpr int kWheelDistance = 120;
    static constexpr int kDragDistance = 60;

    // A drag must go at least 60 sideways and twice as far sideways as up or down: (80, 30)
    // counts, while (80, 50) does not, as 80 is less than 100.
    bool dragged(const QWidget* surface, QPointF moved) {
        if (std::abs(moved.x()) < kDragDistance || std::abs(moved.x()) < 2 * std::abs(moved.y())) return false;
        swiped(surface, qRound(moved.x()));
        return true;
    }

    // Content moved towards the reading start shows the next tab.
    void swiped(const QWidget* surface, int dx) {
        // A move of -70 means the next tab from left to right and the previous one from right to
        // left.
        const bool towardsStart = surface->isRightToLeft() ? dx > 0 : dx < 0;
        // This can rebuild the page and discard the surface the event came from; the later
        // deletion keeps that widget alive until the filter has returned.
        step_(towardsStart ? 1 : -1);
    }

    std::function<void(int)> step_;
    // Holds a value only between a left press and its release.
    std::optional<QPointF> pressedAt_;
    int wheelSum_ = 0;
    // Set once a gesture with phases has moved a tab; the rest of its sideways movement is then
    // swallowed without effect.
    bool wheelSpent_ = false;
};

}  // namespace

// The entrance, the layout and the swipe filter must exist before the first rebuild, which uses
// them. The filter may ask for a tab before the first or after the last, as selectTab ignores such
// numbers.
CommissionsScreen::CommissionsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("referral-screen"));
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShort, this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    swipe_ = new TabSwipe(this, [this](int step) { selectTab(currentTab_ + step); });
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    rebuild();
}

// Cuts the holder's signal and the pending first load, so neither can call into a page that is
// being torn down.
CommissionsScreen::~CommissionsScreen() {
    disconnect(holderConnection_);
    firstLoad_.cancel();
}

// The holder is looked up again when the page gets a new parent or is shown. A palette change
// needs a full rebuild because colours are written into labels and style sheets when these are
// made. The base class still handles the event afterwards.
bool CommissionsScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

void CommissionsScreen::watchHolder() {
    if (followHolder(this, holder_, holderConnection_, [this] { onHolderChanged(); })) rebuild();
    // The first load waits for a holder and for the page to be visible, and loadStarted_ keeps
    // later shows from starting it again.
    if (holder_ && !loadStarted_ && isVisible()) {
        // After the first frame, as the page's own first load.
        loadStarted_ = true;
        QPointer<CommissionsScreen> self(this);
        firstLoad_ = Timer::singleShot(0, [self] {
            if (self) loadTabOf(self, overviewTab, false);
        });
    }
}

// Numbers outside the tabs are ignored. The rebuild comes before the load, so the tab appears at
// once and fills in as data arrives. Choosing the current tab again skips the rebuild, and the
// load ends early if the tab is already loaded.
void CommissionsScreen::selectTab(int tab) {
    if (tab < 0 || tab >= kTabCount) return;
    if (tab != currentTab_) {
        currentTab_ = tab;
        rebuild();
    }
    loadTabOf(QPointer<CommissionsScreen>(this), tab, false);
}

// Any value other than "year" counts as "month". An unchanged choice returns early and spares a
// rebuild.
void CommissionsScreen::setEarningsPeriod(const QString& period) {
    const QString chosen = period == QLatin1String("year") ? QStringLiteral("year") : QStringLiteral("month");
    if (chosen == earningsPeriod_) return;
    earningsPeriod_ = chosen;
    rebuild();
}

QCoro::Task<> CommissionsScreen::loadTab(int tab, bool force) { return loadTabOf(QPointer<CommissionsScreen>(this), tab, force); }

QCoro::Task<> CommissionsScreen::refresh() { return refreshOf(QPointer<CommissionsScreen>(this)); }

// Static, with the page in a QPointer, so that closing the page during a load leaves a null to
// test and not a dangling `this`. Without a page, a holder or a signed-in user it does nothing,
// and the tab is not marked as loaded.
QCoro::Task<> CommissionsScreen::loadTabOf(QPointer<CommissionsScreen> screen, int tab, bool force) {
    if (!screen) co_return;
    QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(screen.data());
    if (!holder || !holder->isSignedIn()) co_return;
    // A tab that has been loaded is loaded again only by force, which refreshOf uses.
    if (!force && screen->loadedTabs_.count(tab)) co_return;
    // The loads start together (tasks run from their call) and are waited for in turn.
    std::vector<QCoro::Task<>> loads;
    switch (tab) {
    case overviewTab:
        loads.push_back(holder->loadAffiliateInfo());
        loads.push_back(holder->loadShortDomains());
        break;
    case rewardsTab:
        // The rewards figures draw on data of other tabs too. Data those tabs have loaded is not
        // asked for again; what is missing is loaded here and its tab marked at once, so a later
        // visit there starts no second load.
        if (!screen->loadedTabs_.count(overviewTab)) {
            loads.push_back(holder->loadAffiliateInfo());
            loads.push_back(holder->loadShortDomains());
            screen->loadedTabs_.insert(overviewTab);
        }
        loads.push_back(holder->loadCommissionStats());
        if (!screen->loadedTabs_.count(networkTab)) {
            loads.push_back(holder->loadDownline());
            screen->loadedTabs_.insert(networkTab);
        }
        break;
    case networkTab: loads.push_back(holder->loadDownline()); break;
    // The history alone is told about the force.
    case earningsTab: loads.push_back(holder->loadCommissionHistory(force)); break;
    default: break;
    }
    // A co_await takes the task as an rvalue, hence the move. The page can be closed during any of
    // these waits, so it is tested again before its set is touched.
    for (auto& load : loads) co_await std::move(load);
    if (!screen) co_return;
    screen->loadedTabs_.insert(tab);
}

// Clearing the set first makes the other tabs load afresh on their next visit, while the shown one
// is loaded now. The last call brings the body up to date even if the holder sent no signal.
QCoro::Task<> CommissionsScreen::refreshOf(QPointer<CommissionsScreen> screen) {
    if (!screen) co_return;
    screen->loadedTabs_.clear();
    co_await loadTabOf(screen, screen->currentTab_, true);
    if (screen) screen->onHolderChanged();
}

// Has an effect only while the entrance is running, so a body built later appears at rest. Calling
// place() once by hand gives the body its starting look before the first tick.
void CommissionsScreen::followEntrance(QWidget* view) {
    if (entrance_->controller()->state() != QAbstractAnimation::Running) return;
    // Opacity over the first 60 % (ease-out), 30 down to 0 over the whole run.
    static const AnimationInterval fade{0.0, 0.6, QEasingCurve(QEasingCurve::OutQuad)};
    static const AnimationInterval slide{0.0, 1.0, Curves::easeOutCubic()};
    QPointer<QWidget> target(view);
    auto place = [target, this] {
        if (!target) return;
        const double t = entrance_->value();
        // At the end the effect is taken off, as a widget with a graphics effect is drawn through
        // an extra pixmap on each repaint.
        if (t >= 1.0) {
            FadeSlideEffect::remove(target);
            return;
        }
        // The effect is installed on the first call and reused on later ticks.
        auto* effect = qobject_cast<FadeSlideEffect*>(target->graphicsEffect());
        if (!effect) effect = FadeSlideEffect::install(target);
        effect->set(fade.transform(t), QPointF(0, referral_kit::sc(kEntranceShift) * (1.0 - slide.transform(t))));
    };
    place();
    // With the view as context, both connections end when that body is deleted.
    connect(entrance_, &ScreenEntranceAnimations::ticked, view, place);
    connect(entrance_->controller(), &QAbstractAnimation::finished, view, place);
}

// Throws away all the content and builds it again in one of three forms: a notice without a
// holder, a header and tab bar with a spinner, or the full tabs. A null stack_ marks the first two
// and tells onHolderChanged that there is no body to swap.
void CommissionsScreen::rebuild() {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    // Each tab keeps where it was scrolled to across rebuilds.
    std::vector<int> scrolled(kTabCount, 0);
    if (content_)
        for (int i = 0; i < kTabCount; ++i)
            if (auto* area = content_->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(i)))
                scrolled[static_cast<std::size_t>(i)] = area->verticalScrollBar()->value();
    if (content_) layout_->removeWidget(content_);
    discard(content_);
    content_ = new QWidget(this);
    layout_->addWidget(content_);
    auto* page = new QVBoxLayout(content_);
    stack_ = nullptr;
    if (!holder_) {
        page->addStretch(1);
        auto* glyph = new IconView(AppIcons::errorIcon, 48, content_);
        glyph->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
        glyph->setFixedSize(56, 56);
        page->addWidget(glyph, 0, Qt::AlignHCenter);
        page->addSpacing(16);
        auto* text = referral_kit::label(t->serviceUnavailable(), content_, 14, 400, AppTheme::withOpacity(theme.onSurface, 0.5));
        text->setObjectName(QStringLiteral("referral-unavailable"));
        page->addWidget(text, 0, Qt::AlignHCenter);
        page->addStretch(1);
        return;
    }
    page->setContentsMargins(referral_kit::sc(16), referral_kit::sc(12), referral_kit::sc(16), 0);
    page->setSpacing(referral_kit::sc(12));
    page->addWidget(buildHeader());
    page->addWidget(buildTabBar());
    stack_ = nullptr;
    // Kept so that onHolderChanged can tell when the spinner has to come or go.
    spinnerShown_ = showsSpinner();
    if (spinnerShown_) {
        auto* spinner = new LoadingSpinner(24, std::nullopt, 2.5, content_);
        spinner->setObjectName(QStringLiteral("referral-spinner"));
        page->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    stack_ = new QStackedWidget(content_);
    stack_->setObjectName(QStringLiteral("referral-tabs"));
    for (int i = 0; i < kTabCount; ++i) {
        auto* area = new QScrollArea;
        area->setObjectName(QStringLiteral("referral-tab-scroll-%1").arg(i));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        AppScrollBehavior::apply(area, ScrollPhysics::alwaysScrollable);
        // A placeholder until placeBody puts in the real body.
        area->setWidget(new QWidget);
        QPointer<CommissionsScreen> self(this);
        // The filter sits on the viewport, which stays when placeBody changes the body inside it.
        area->viewport()->installEventFilter(swipe_);
        auto* pull = new PullToRefresh(area, [self]() -> QCoro::Task<> { return refreshOf(self); },
                                       QStringLiteral("assets/logo.png"));
        pull->setObjectName(QStringLiteral("referral-pull-%1").arg(i));
        stack_->addWidget(pull);
    }
    stack_->setCurrentIndex(currentTab_);
    page->addWidget(stack_, 1);
    // The body goes in before the scroll position is set, because a scroll bar limits a value to
    // its present range.
    placeBody(currentTab_);
    auto* area = stack_->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(currentTab_));
    area->verticalScrollBar()->setValue(scrolled[static_cast<std::size_t>(currentTab_)]);
}

// Just a load without a referral code yet hides the tabs; a later refresh leaves the known data on
// screen.
bool CommissionsScreen::showsSpinner() const { return holder_ && holder_->isLoading() && holder_->referralCode().isEmpty(); }

// The lighter way to update: while the tabs stay, only the shown body is replaced, and its scroll
// position is read before and put back after. Without tabs, or when the spinner has to change, the
// page is rebuilt.
void CommissionsScreen::onHolderChanged() {
    if (!stack_ || showsSpinner() != spinnerShown_) {
        rebuild();
        return;
    }
    auto* area = stack_->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(currentTab_));
    const int scrolled = area ? area->verticalScrollBar()->value() : 0;
    placeBody(currentTab_);
    if (area) area->verticalScrollBar()->setValue(scrolled);
}

// Only the shown tab has a body; the others are built when they are shown.
void CommissionsScreen::placeBody(int tab) {
    if (!stack_) return;
    auto* area = stack_->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(tab));
    if (!area) return;
    // setWidget would delete the old body at once, perhaps while one of its buttons is still in
    // its click handler. Taking it out first hands it to discard, which deletes it later.
    if (QWidget* old = area->takeWidget()) discard(old);
    QWidget* body = tabBody(tab);
    area->setWidget(body);
    // The other two tabs appear without the entrance.
    if (tab == overviewTab || tab == rewardsTab) followEntrance(body);
}

QWidget* CommissionsScreen::buildHeader() {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* header = new QWidget(content_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(referral_kit::sc(12));
    // A page opened directly has nothing beneath it to go back to, so it leads to the profile
    // page.
    auto* back = new FloatingBackButton([] {
        AppNavigator* navigator = AppNavigator::instance();
        if (navigator && navigator->canPop())
            navigator->pop();
        else
            navigateTo(QStringLiteral("/profile"));
    }, header);
    back->setObjectName(QStringLiteral("referral-back"));
    row->addWidget(back, 0, Qt::AlignVCenter);
    auto* title = referral_kit::label(t->referralTitle(), header, 22, 700, theme.onSurface);
    title->setObjectName(QStringLiteral("referral-title"));
    row->addWidget(title, 1);
    auto* refreshButton = new QToolButton(header);
    refreshButton->setObjectName(QStringLiteral("referral-refresh"));
    refreshButton->setToolTip(t->refreshButton());
    refreshButton->setAccessibleName(t->refreshButton());
    refreshButton->setAutoRaise(true);
    refreshButton->setCursor(Qt::PointingHandCursor);
    auto* glyph = new IconView(AppIcons::refreshIcon, referral_kit::sc(18), refreshButton);
    glyph->setColor(theme.onSurface);
    // Without this the glyph, which covers the whole button, would take the clicks.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = qRound(referral_kit::sc(40));
    refreshButton->setFixedSize(side, side);
    glyph->setGeometry(0, 0, side, side);
    QPointer<CommissionsScreen> self(this);
    // The returned task is dropped; the coroutine goes on by itself and checks `self` after its
    // waits.
    connect(refreshButton, &QToolButton::clicked, this, [self] { refreshOf(self); });
    row->addWidget(refreshButton, 0, Qt::AlignVCenter);
    return header;
}

// The buttons sit in a scroll area without visible bars, so a narrow window can still reach them
// all. It is built anew with each rebuild, which is how the highlight follows currentTab_.
QWidget* CommissionsScreen::buildTabBar() {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* bar = new QScrollArea(content_);
    bar->setObjectName(QStringLiteral("referral-tab-bar"));
    bar->setFrameShape(QFrame::NoFrame);
    bar->setWidgetResizable(true);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(referral_kit::sc(8));
    // The position here is the tab number given to selectTab and tabBody, so the order must match
    // the tab constants.
    const QString labels[kTabCount] = {t->overviewTab(), t->rewardsTitle(), t->networkTab(), t->earningsTitle()};
    for (int i = 0; i < kTabCount; ++i) {
        auto* tab = new QPushButton(labels[i], strip);
        tab->setObjectName(QStringLiteral("referral-tab-%1").arg(i));
        tab->setCheckable(true);
        tab->setChecked(i == currentTab_);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFlat(true);
        const bool selected = i == currentTab_;
        // Each arg call fills the lowest placeholders still open, so the calls must keep the order
        // from %1 to %7.
        tab->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; padding: %2px %3px; "
                                          "background: %4; color: %5; font-weight: %6; font-size: %7px; }")
                               .arg(qRound(referral_kit::sc(10)))
                               .arg(qRound(referral_kit::sc(8)))
                               .arg(qRound(referral_kit::sc(16)))
                               .arg(selected ? referral_kit::css(theme.primary) : QStringLiteral("transparent"),
                                    selected ? QStringLiteral("white") : referral_kit::css(AppTheme::withOpacity(theme.onSurface, 0.7)))
                               .arg(selected ? 700 : 500)
                               .arg(qRound(ResponsiveMetrics::fontSize(14))));
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        row->addWidget(tab);
    }
    row->addStretch(1);
    bar->setWidget(strip);
    // A scroll area would otherwise claim more height than the one row of buttons needs.
    bar->setFixedHeight(strip->sizeHint().height());
    // The chosen tab in view on a narrow window.
    if (auto* chosen = strip->findChild<QPushButton*>(QStringLiteral("referral-tab-%1").arg(currentTab_)))
        bar->ensureWidgetVisible(chosen, 0, 0);
    return bar;
}

// Builds the body from what the holder has at this moment; later changes come in through a new
// body, not through updates. It dereferences holder_, which rebuild makes sure of before it
// creates the stack.
QWidget* CommissionsScreen::tabBody(int tab) {
    const auto t = textsOf(this);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("referral-tab-body-%1").arg(tab));
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(referral_kit::sc(4), referral_kit::sc(8), referral_kit::sc(4), referral_kit::sc(20));
    column->setSpacing(referral_kit::sc(16));
    switch (tab) {
    case overviewTab: column->addWidget(new ReferralLinksTab(*t, *holder_, body)); break;
    case rewardsTab:
        column->addWidget(new TierLadderView(*t, TierLadder::build(*t, TierLadder::Figures::of(*holder_)), body));
        break;
    case networkTab: column->addWidget(NetworkCard::build(*t, holder_->downlineData(), body)); break;
    case earningsTab: {
        // Choosing a period rebuilds the page and so discards the card that made the call; the
        // QPointer covers a callback that comes after the page has gone.
        QPointer<CommissionsScreen> self(this);
        column->addWidget(EarningsCards::earningsCard(*t, holder_->commissionStats(), earningsPeriod_,
                                                      [self](const QString& period) {
                                                          if (self) self->setEarningsPeriod(period);
                                                      },
                                                      body));
        column->addWidget(EarningsCards::historyCard(*t, holder_->commissionHistory(), body));
        break;
    }
    default: break;
    }
    // Takes up the spare height, so that short content stays at the top and is not stretched.
    column->addStretch(1);
    return body;
}

}  // namespace nimbara
