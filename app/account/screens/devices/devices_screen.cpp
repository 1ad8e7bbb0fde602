/*
 * Shows the account's devices as a list built on demand and opens a detail dialog for each.
 * watchHolder() finds the ApiProvider, follows it and starts the first load; rebuild() reads the
 * holder and settles how many items the list has, and the list calls buildItem() for the ones it
 * needs. Refresh, retry, pull and removal only start coroutines; the page itself changes when
 * rebuild() reads the holder again. Two animations, one for the whole page and one for the cards,
 * meet in placeEntrances(), which sets or removes the fade and shift effects.
 */
#include "app/account/screens/devices/devices_screen.h"

#include "app/account/actions/account_actions.h"
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/account/screens/devices/device_presentation.h"
#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/surface_card.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

namespace {

// A value that is not an object, a missing key or a value of another type gives an empty string,
// so an odd entry draws a blank instead of making get() throw. Nothing is converted: the number 17
// comes out empty too.
QString textOf(const Json& device, const char* key) {
    if (!device.is_object()) return {};
    const auto found = device.find(key);
    if (found == device.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

// Only a JSON true counts. A missing key, 1 or the string "true" gives false, and the entry then
// gets no badge and is offered for removal in openDetails().
bool isCurrent(const Json& device) {
    if (!device.is_object()) return false;
    const auto found = device.find("is_current");
    return found != device.end() && found->is_boolean() && found->get<bool>();
}

// HexArgb keeps the alpha that withOpacity() sets; name() without it gives six digits and would
// turn a 12 % tint into a solid colour.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// A QLabel left to itself guesses whether its text is rich text. The fixed format shows any markup
// in a text from the service as the characters it is made of.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Around the page and between its parts; between two cards.
constexpr int kPadding = 16;
constexpr int kGap = 16;
constexpr int kCardSpacing = 12;
// The header and the slots in use come before the cards.
constexpr int kFirstCard = 2;

// A list item of `inner` below a transparent gap, inside the page's sides.
QWidget* inRow(QWidget* inner, int gap) {
    // The row starts without a parent and is handed to the list by buildItem(). Adding `inner` to
    // the row's layout makes the row its parent, so both are deleted together.
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(kPadding, gap, kPadding, 0);
    column->setSpacing(0);
    column->addWidget(inner);
    return row;
}

// A list item at least as tall as the list's view less `padding`; it follows the
// view's height (a change of width remeasures every item already).
class ViewFillingItem : public QWidget {
public:
    // `padding` has to match the bottom margin given to the list in rebuild(), or the page would
    // be taller than the view and scroll for no reason.
    explicit ViewFillingItem(int padding) : padding_(padding) {}

    // Stated outright because QWidget answers from its layout, which may say no, and the least
    // height below is given only through heightForWidth().
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // QWidget returns -1 when the layout has no height for a width; the size hint stands in
        // then. With a parent 600 high and a padding of 16, contents of 300 give 584 and contents
        // of 700 stay 700 and scroll. Without a parent `view` is 0 and the contents decide.
        int own = QWidget::heightForWidth(width);
        if (own < 0) own = sizeHint().height();
        const int view = parentWidget() ? parentWidget()->height() - padding_ : 0;
        return std::max(own, view);
    }

protected:
    bool event(QEvent* event) override {
        // ParentAboutToChange comes while parentWidget() is still the old parent, ParentChange
        // when it is already the new one. Handling both moves the filter along with the item, so a
        // former parent no longer reports its resizes here.
        if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
        if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
        return QWidget::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // Tells the list, which measures its items again.
            if (resize->size().height() != resize->oldSize().height()) updateGeometry();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    int padding_;
};

// A QCoro task starts at once and runs on when the returned object is dropped, as the callers of
// this one do. The pointer is taken by value because a reference could dangle after the first
// suspension; a holder already gone means that nothing is loaded.
QCoro::Task<> runLoad(QPointer<ApiProvider> holder) {
    if (holder) co_await holder->loadDevices();
}

// Unlike runLoad(), this task is returned to PullToRefresh. holder_ is private to the screen, so
// the holder is looked up from the screen instead. The screen is tested again after the wait, as
// it may be closed during the load; update() only repaints, while new cards come through
// rebuild().
QCoro::Task<> runRefresh(QPointer<DevicesScreen> screen) {
    QPointer<ApiProvider> holder = screen ? lookupApiProvider<ApiProvider>(screen.data()) : nullptr;
    if (holder) co_await holder->loadDevices();
    if (screen) screen->update();
}

// `device` is the coroutine's own copy, so it lasts through the wait whatever becomes of the
// dialog it came from.
QCoro::Task<> runRemoval(QPointer<DevicesScreen> screen, Json device) {
    co_await AccountActions::removeDevice(screen, std::move(device));
}

}  // namespace

DevicesScreen::DevicesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("devices-screen"));
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShortFadeSlide, this);
    connect(entrance_, &ScreenEntranceAnimations::ticked, this, [this] { placeEntrances(); });
    // During the last tick an animation can still count as running, and placeEntrances() would
    // leave the page's effect on. By the time finished is emitted the state has changed, and that
    // call takes the effect off.
    connect(entrance_->controller(), &QAbstractAnimation::finished, this, [this] { placeEntrances(); });
    // This is the clock for the cards. It keeps Qt's linear default because cardProgress() eases
    // each card by itself, and it stands at 0 until watchHolder() starts it.
    run_ = new QVariantAnimation(this);
    run_->setStartValue(0.0);
    run_->setEndValue(1.0);
    run_->setDuration(kListEntranceMs);
    connect(run_, &QVariantAnimation::valueChanged, this, [this] { placeEntrances(); });
    connect(run_, &QAbstractAnimation::finished, this, [this] { placeEntrances(); });
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    // holder_ is still null here, so this first call puts up the "unavailable" page; it stays
    // until watchHolder() finds a holder.
    rebuild();
}

// The holder may outlive the page, so its connection is cut here, and a first load still waiting
// on the timer is called off. A load already under way goes on, as runLoad() refers to the holder
// and not to the screen.
DevicesScreen::~DevicesScreen() {
    disconnect(holderConnection_);
    firstLoad_.cancel();
}

// Where the screen hangs in the widget tree decides which holder it finds, hence ParentChange.
// Show is needed as well, because the first load waits until the screen is visible. Colours are
// written into style sheets as text, so a new palette takes effect only through a rebuild.
bool DevicesScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

// Runs on each change of parent and each show. loadStarted_ is set once and not cleared, so the
// load and the cards' run start a single time however often the page is hidden and shown.
void DevicesScreen::watchHolder() {
    if (followHolder(this, holder_, holderConnection_, [this] { rebuild(); })) rebuild();
    if (holder_ && !loadStarted_ && isVisible()) {
        // After the first frame: the load clears an error left by another page.
        loadStarted_ = true;
        // The timer's lambda captures these two guarded pointers and not `this`: whichever object
        // is gone by then is skipped.
        QPointer<ApiProvider> holder(holder_);
        QPointer<QVariantAnimation> run(run_);
        // The run does not wait for the load: runLoad() returns at its first suspension and
        // start() follows. A list that arrives after 600 of the 1200 ms finds t at 0.5, where card
        // 0 (0 to 0.3) is already in place and card 4 (0.32 to 0.62) is still moving.
        firstLoad_ = Timer::singleShot(0, [holder, run] {
            runLoad(holder);
            if (run) run->start();
        });
    }
}

void DevicesScreen::refresh() { runLoad(holder_); }

// Card 2 moves from 0.16 to 0.46 and card 11 from 0.88 to 1.0, its end of 1.18 being cut. The
// limit on the start keeps later intervals from turning round: card 13 would otherwise start at
// 1.04, after its own end.
double DevicesScreen::cardProgress(int index, double t) {
    const double start = std::min(0.08 * index, 0.9);
    const double end = std::min(start + 0.3, 1.0);
    return AnimationInterval{start, end, Curves::easeOutCubic()}.transform(t);
}

double DevicesScreen::runProgress() const {
    // The cards' run happens once; cards built after it stand in place.
    const bool running = run_->state() == QAbstractAnimation::Running;
    // A stopped animation has either not begun (time 0) or finished (time 1200 of 1200), and only
    // the time tells them apart.
    const bool ran = !running && run_->currentTime() >= run_->duration();
    return running ? run_->currentValue().toDouble() : ran ? 1.0 : 0.0;
}

void DevicesScreen::placeCard(int item, QWidget* row, double t) {
    // On the row, which holds the gap above its card: a card moved down is not cut
    // off at its row's bottom.
    if (t >= 1.0) {
        // The effect is removed, not left at full opacity, because a widget with a graphics effect
        // is drawn through it at every repaint.
        FadeSlideEffect::remove(row);
        return;
    }
    // The cast gives null when the row has no effect or one of another class. Otherwise the same
    // effect is used from tick to tick and only its values change.
    auto* effect = qobject_cast<FadeSlideEffect*>(row->graphicsEffect());
    if (!effect) effect = FadeSlideEffect::install(row);
    // List item 2 is card 0. At p = 0.25 the row is a quarter faded in and 15 units low before
    // scaling (20 × 0.75); at p = 1 the shift is 0.
    const double p = cardProgress(item - kFirstCard, t);
    effect->set(p, QPointF(0, ResponsiveMetrics::scaled(kCardShift) * (1 - p)));
}

// Called by every tick, at the end of either animation and after each rebuild. pull_ is null while
// the "unavailable" page is up, which therefore appears without an entrance.
void DevicesScreen::placeEntrances() {
    const bool entering = entrance_->controller()->state() == QAbstractAnimation::Running;
    if (pull_) {
        if (entering) {
            auto* effect = qobject_cast<FadeSlideEffect*>(pull_->graphicsEffect());
            if (!effect) effect = FadeSlideEffect::install(pull_);
            // The page's offset is a fraction of its own height, unlike the fixed shift of the
            // cards: 0.1 on a page 600 high is 60.
            effect->set(entrance_->opacity(), QPointF(0, entrance_->slideOffset().y() * pull_->height()));
        } else {
            FadeSlideEffect::remove(pull_);
        }
    }
    // Only the cards built now: the others get their place as they are built.
    const double t = runProgress();
    // A deleted row has left a null pointer, and a row the list has replaced is no longer the
    // widget of its index; both entries are dropped. erase() gives the next iterator, so the loop
    // steps forward by itself only when an entry stays.
    for (auto it = cardRows_.begin(); it != cardRows_.end();) {
        QWidget* row = it->second;
        if (!row || !list_ || list_->itemWidget(it->first) != row) {
            it = cardRows_.erase(it);
            continue;
        }
        placeCard(it->first, row, t);
        ++it;
    }
}

// Ends in one of three ways: without a holder the "unavailable" page is built; with a holder but
// no list, the list is created; otherwise pull_ and list_ stay and just their items change, which
// keeps the scroll position over a reload.
void DevicesScreen::rebuild() {
    const auto t = AccountActions::texts(this);
    const AppTheme& theme = AppTheme::of(this);
    auto discard = [](QWidget* widget) {
        if (!widget) return;
        // Out of the tree at once; deleted later, as a button of it may be the caller.
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    if (!holder_) {
        if (content_) layout_->removeWidget(content_);
        discard(content_);
        // content_ may have been pull_ itself, so the pointers into it are cleared along with it.
        // The null pull_ is also what makes a later call create a new list once there is a holder
        // again.
        pull_ = nullptr;
        list_ = nullptr;
        cardRows_.clear();
        content_ = new QWidget(this);
        layout_->addWidget(content_);
        auto* page = new QVBoxLayout(content_);
        page->addStretch(1);
        auto* glyph = new IconView(AppIcons::errorIcon, 48, content_);
        glyph->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
        glyph->setFixedSize(56, 56);
        page->addWidget(glyph, 0, Qt::AlignHCenter);
        auto* text = plain(t->serviceUnavailable(), content_);
        text->setObjectName(QStringLiteral("devices-unavailable"));
        text->setAlignment(Qt::AlignHCenter);
        page->addWidget(text);
        page->addStretch(1);
        return;
    }
    if (!pull_) {
        if (content_) layout_->removeWidget(content_);
        discard(content_);
        // No item until the body is known, below. The sides and the top are the
        // items' own (see buildHeader).
        list_ = new LazyScrollList([this](int index) { return buildItem(index); }, 0, QMargins(0, 0, 0, kPadding),
                                   ScrollPhysics::alwaysScrollable);
        list_->setObjectName(QStringLiteral("devices-list"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPointer<DevicesScreen> self(this);
        // The lambda is not a coroutine itself. It passes the guarded pointer by value to
        // runRefresh(), so nothing that is awaited depends on the lambda's captures.
        pull_ = new PullToRefresh(list_, [self]() -> QCoro::Task<> { return runRefresh(self); },
                                  QStringLiteral("assets/logo.png"), this);
        pull_->setObjectName(QStringLiteral("devices-pull"));
        content_ = pull_;
        layout_->addWidget(pull_);
    }
    // Only the items within reach are built again, from the holder's list as it is
    // now; the others are built from it when they come into reach.
    const Json& devices = holder_->devices();
    const int count = devices.is_array() ? int(devices.size()) : 0;
    // An error wins over devices still held: after a failed reload the message replaces the cards.
    // Otherwise three devices make five items (header, usage, three cards), and no devices make
    // the single message item.
    const Body body = lastLoadFailed() || count == 0 ? Body::message : Body::cards;
    const int items = body == Body::cards ? kFirstCard + count : 1;
    // A new list has 0 items and the page needs at least one, so the first pass takes this branch.
    if (body != body_ || items != list_->itemCount()) {
        // Set before the count, because buildItem() reads body_ to choose between the message page
        // and the cards.
        body_ = body;
        // The position is put back in case the new count moved it. The scroll bar limits the value
        // to its range, so a shorter list ends up at its bottom.
        const int scrolled = list_->verticalScrollBar()->value();
        list_->setItemCount(items);
        list_->verticalScrollBar()->setValue(scrolled);
    } else {
        list_->rebuildItems();
    }
    // Once both animations are over no further tick comes, so whatever was just built has to be
    // brought to its place here.
    placeEntrances();
}

bool DevicesScreen::lastLoadFailed() const { return holder_ && holder_->lastError() && !holder_->lastError()->isEmpty(); }

QWidget* DevicesScreen::buildItem(int index) {
    // The list may ask for an item at a later time than rebuild(), when the holder may already be
    // gone. The build methods called below rely on this test and use holder_ without one of their
    // own.
    if (!holder_) return nullptr;
    const auto t = AccountActions::texts(this);
    if (body_ == Body::message) {
        // The whole page in one item as tall as the view: the message stands in the
        // middle of what the header and the figures leave.
        auto* page = new ViewFillingItem(kPadding);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(buildHeader(*t));
        auto* body = new QVBoxLayout;
        body->setContentsMargins(kPadding, 0, kPadding, 0);
        body->setSpacing(kGap);
        body->addWidget(buildUsage(*t));
        // The stretch, here and on `body`, gives the message all the height that ViewFillingItem
        // adds beyond the header and the figures.
        body->addWidget(buildMessageView(lastLoadFailed(), *t), 1);
        column->addLayout(body, 1);
        return page;
    }
    if (index == 0) return buildHeader(*t);
    if (index == 1) return inRow(buildUsage(*t), 0);
    const Json& devices = holder_->devices();
    // Item 2 is device 0. The bounds are tested against the list as it is now, since it may have
    // changed after rebuild() set the item count.
    const int device = index - kFirstCard;
    if (!devices.is_array() || device < 0 || device >= int(devices.size())) return nullptr;
    QWidget* row = inRow(buildCard(devices[std::size_t(device)], *t), device == 0 ? kGap : kCardSpacing);
    cardRows_[index] = row;
    // Placed directly, not through placeEntrances(): the list has not received the row yet, so
    // itemWidget() would not return it and its entry would be dropped.
    placeCard(index, row, runProgress());
    return row;
}

QWidget* DevicesScreen::buildHeader(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    // Back, title, then the spinner while busy or the refresh button. The page's
    // top and sides and the gap below are the header's own: the back button's
    // shadow reaches beyond it, and a view is drawn only within its parent.
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, kPadding, kPadding, kGap);
    row->setSpacing(12);
    // With a page below, back returns to it; when this page is the bottom one there is nothing to
    // pop, and the profile page is opened instead.
    auto* back = new FloatingBackButton([] {
        AppNavigator* navigator = AppNavigator::instance();
        if (navigator && navigator->canPop())
            navigator->pop();
        else
            navigateTo(QStringLiteral("/profile"));
    }, header);
    row->addWidget(back);
    auto* title = plain(t.devicesTitle(), header);
    title->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.onSurface)));
    row->addWidget(title, 1);
    // Read once, as the header is built. The spinner and the button change places when rebuild()
    // has the list build its items again.
    if (holder_->busy()) {
        auto* spinner = new LoadingSpinner(16, theme.primary, 2, header);
        spinner->setObjectName(QStringLiteral("devices-busy"));
        row->addWidget(spinner);
    } else {
        auto* refresh = new QToolButton(header);
        refresh->setObjectName(QStringLiteral("devices-refresh"));
        refresh->setToolTip(t.refreshButton());
        refresh->setAccessibleName(t.refreshButton());
        refresh->setAutoRaise(true);
        refresh->setFont(AppIcons::refreshIcon.font(18));
        refresh->setText(AppIcons::refreshIcon.text());
        refresh->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(theme.primary)));
        // `this->` is needed because the local button `refresh` hides the method of the same name.
        connect(refresh, &QToolButton::clicked, this, [this] { this->refresh(); });
        row->addWidget(refresh);
    }
    return header;
}

QWidget* DevicesScreen::buildUsage(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    // Slots in use.
    const Json& devices = holder_->devices();
    const int count = devices.is_array() ? int(devices.size()) : 0;
    auto* usage = new QWidget;
    auto* usageRow = new QHBoxLayout(usage);
    usageRow->setContentsMargins(4, 4, 4, 4);
    auto* phone = new IconView(AppIcons::deviceOtherIcon, 22, usage);
    phone->setColor(theme.primary);
    phone->setFixedSize(44, 44);
    phone->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
    usageRow->addWidget(phone);
    auto* figures = new QVBoxLayout;
    // Two devices and a limit of five read "2 / 5". The first figure is counted from the list, the
    // second comes from the holder.
    auto* used = plain(QStringLiteral("%1 / %2").arg(count).arg(holder_->deviceLimit()), usage);
    used->setObjectName(QStringLiteral("devices-usage"));
    used->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
    used->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.primary)));
    figures->addWidget(used);
    auto* total = plain(t.totalDevices(), usage);
    total->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.onSurface, 0.6))));
    figures->addWidget(total);
    usageRow->addLayout(figures, 1);
    return new SurfaceCard(usage);
}

QWidget* DevicesScreen::buildMessageView(bool error, const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    auto* view = new QWidget;
    view->setObjectName(error ? QStringLiteral("devices-error") : QStringLiteral("devices-empty"));
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* glyph = new IconView(error ? AppIcons::errorIcon : AppIcons::deviceIosIcon, 36, view);
    glyph->setFixedSize(80, 80);
    glyph->setColor(error ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.4));
    glyph->setStyleSheet(QStringLiteral("background: %1; border-radius: 40px;")
                             .arg(css(AppTheme::withOpacity(error ? theme.error : theme.onSurface, 0.08))));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* heading = plain(error ? t.somethingWentWrong() : t.noDevicesFound(), view);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.onSurface)));
    column->addWidget(heading);
    // Service text is shown as plain text.
    auto* detail = plain(error ? holder_->lastError().value_or(QString()) : t.noDevicesConnected(), view);
    detail->setObjectName(QStringLiteral("devices-message"));
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    detail->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.onSurface, 0.6))));
    column->addWidget(detail);
    // Only an error gets a button here; an empty list can still be reloaded from the header or by
    // pulling the page down.
    if (error) {
        auto* retry = new QToolButton(view);
        retry->setObjectName(QStringLiteral("devices-retry"));
        retry->setText(t.retryButton());
        retry->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 10px; "
                                            "padding: 6px 16px; }")
                                 .arg(css(theme.primary)));
        connect(retry, &QToolButton::clicked, this, [this] { runLoad(holder_); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    // One part of the spare height goes above and two below: of 300 spare pixels 100 are on top,
    // so the message sits a little above the middle.
    column->addStretch(2);
    return view;
}

QWidget* DevicesScreen::buildCard(const Json& device, const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    const QString system = textOf(device, "system");
    const QString label = DevicePresentation::platformLabel(system, t);
    const bool current = isCurrent(device);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    auto* glyph = new IconView(DevicePresentation::platformGlyph(system), 20, body);
    glyph->setFixedSize(40, 40);
    glyph->setColor(theme.primary);
    glyph->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
    top->addWidget(glyph);
    auto* names = new QVBoxLayout;
    auto* name = new ElidedLabel(textOf(device, "name"), body);
    name->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    name->setColor(theme.onSurface);
    names->addWidget(name);
    auto* platform = new ElidedLabel(label, body);
    platform->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
    names->addWidget(platform);
    top->addLayout(names, 1);
    if (current) {
        auto* badge = plain(t.currentDeviceBadge(), body);
        badge->setObjectName(QStringLiteral("devices-current-badge"));
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                                 .arg(css(theme.primary), css(AppTheme::withOpacity(theme.primary, 0.12))));
        top->addWidget(badge, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.outline, 0.2))));
    column->addWidget(divider);
    auto* bottom = new QHBoxLayout;
    auto* platformAgain = plain(label, body);
    platformAgain->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.onSurface, 0.6))));
    bottom->addWidget(platformAgain, 1);
    auto* chevron = new IconView(AppIcons::chevronRightIcon, 14, body);
    chevron->setFixedSize(18, 18);
    chevron->setColor(AppTheme::withOpacity(theme.onSurface, 0.4));
    bottom->addWidget(chevron);
    column->addLayout(bottom);

    // `device` is captured as a copy. The parameter refers into the holder's list, which a later
    // load may replace while this card is still on screen.
    auto* card = new SurfaceCard(body, [this, device] { openDetails(device); });
    card->setObjectName(QStringLiteral("devices-card-") + textOf(device, "serial"));
    card->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 16px; }")
                            .arg(card->objectName(),
                                 css(current ? AppTheme::withOpacity(theme.primary, 0.3)
                                             : AppTheme::withOpacity(theme.outline, 0.1))));
    return card;
}

void DevicesScreen::openDetails(const Json& device) {
    const auto t = AccountActions::texts(this);
    const QString system = textOf(device, "system");
    const QString serial = textOf(device, "serial");

    auto* serialView = new QWidget;
    auto* serialRow = new QHBoxLayout(serialView);
    serialRow->setContentsMargins(0, 0, 0, 0);
    // Only the label is masked; the copy button below takes the whole serial.
    auto* masked = plain(DevicePresentation::maskedSerial(serial), serialView);
    masked->setObjectName(QStringLiteral("devices-serial"));
    masked->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    masked->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    serialRow->addWidget(masked, 1);
    auto* copy = new QToolButton(serialView);
    copy->setObjectName(QStringLiteral("devices-copy-serial"));
    copy->setAccessibleName(t->copyButton());
    copy->setAutoRaise(true);
    copy->setFont(AppIcons::copyIcon.font(14));
    copy->setText(AppIcons::copyIcon.text());
    QPointer<DevicesScreen> self(this);
    // serialView is the context, so the connection ends with the dialog's row. The page is tested
    // separately, as it may have gone while the dialog was open.
    connect(copy, &QToolButton::clicked, serialView, [self, serial] {
        if (self) AccountActions::copyText(self, serial, AccountActions::texts(self)->copiedToClipboard());
    });
    serialRow->addWidget(copy);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SectionCard(t->deviceInformation(),
                                      {new InfoRow(t->deviceName(), textOf(device, "name")),
                                       new InfoRow(t->deviceSystem(), DevicePresentation::platformLabel(system, *t)),
                                       new InfoRow(t->serialNumberLabel(), QString(), serialView)}));
    column->addWidget(new SectionCard(t->deviceActivityHistory(),
                                      {new InfoRow(t->createdAtLabel(), textOf(device, "created_at")),
                                       new InfoRow(t->updatedAtLabel(), textOf(device, "updated_at"))}));

    DialogAction* action = nullptr;
    if (isCurrent(device)) {
        action = new DialogAction(t->closeButton(), [self] {
            if (self) ModalSheet::closeTop(self);
        }, DialogActionStyle{std::nullopt, true, false});
    } else {
        // The action carries its own copy of the entry, because the card that opened the dialog
        // may be rebuilt while the dialog is up.
        action = new DialogAction(t->removeDevice(), [self, device] {
            if (self) self->removeSelectedDevice(device);
        }, DialogActionStyle{std::nullopt, false, true});
    }
    action->setObjectName(QStringLiteral("devices-dialog-action"));
    showAppDialog(this, t->deviceDetails(), DevicePresentation::platformGlyph(system), content, action);
}

// closeTop() closes whichever sheet is on top, so it comes first, while that is the detail dialog.
// No card is taken away here: it goes when the holder's list has changed and rebuild() runs.
void DevicesScreen::removeSelectedDevice(const Json& device) {
    ModalSheet::closeTop(this);
    runRemoval(QPointer<DevicesScreen>(this), device);
}

}  // namespace nimbara
