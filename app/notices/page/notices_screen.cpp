/*
 * Shows the signed-in user's notices and passes their taps, refreshes and new notices on to the
 * account holder. watchHolder() follows the holder, and its notifications, like a change of
 * language or palette, lead to rebuild(). That chooses between an unavailable page and a lazy
 * list, whose items buildItem() makes on demand from the holder's current data. The actions are
 * coroutines that await the holder; each keeps guarded pointers, because the screen or the holder
 * may be gone when the call returns. Changes to notices reach the cards through the holder, not
 * from the actions directly.
 */
#include "app/notices/page/notices_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/notices/common/notice_when_text.h"
#include "app/notices/page/compose_notice_dialog.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/text_label.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kBellOutlined{IconStyle::regular, 0xF0F3};
constexpr IconGlyph kBellFilled{IconStyle::solid, 0xF0F3};
constexpr IconGlyph kPlusGlyph{IconStyle::solid, 0xF067};
constexpr IconGlyph kDoubleCheck{IconStyle::solid, 0xF560};

// HexArgb keeps the alpha, which the default name() format drops: black with alpha 128 becomes
// "#80000000", a form Qt style sheets read.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

std::shared_ptr<const AppLocalizations> textsOf(const QWidget* view) { return AppLocalizations::ofOrEnglish(view); }

// A round header button showing one glyph, or the bell with a plus for the composer.
class HeaderIconButton : public QToolButton {
public:
    HeaderIconButton(IconGlyph glyph, bool withPlus, QWidget* parent) : QToolButton(parent), glyph_(glyph), plus_(withPlus) {
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        setFixedSize(40, 40);
        // Makes Qt repaint the button when the pointer enters or leaves, so the hover test in
        // paintEvent() shows at once.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One pixel in on each side, from 1 to 39 in the 40 pixel button, so the outline and its
        // smoothed edge are not cut off.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.25), 1));
        // The pressed state is tested first, as a pressed button is normally under the pointer
        // too.
        p.setBrush(AppTheme::withOpacity(theme.primary, isDown() ? 0.18 : underMouse() ? 0.12 : 0.06));
        p.drawEllipse(box);
        const double size = 18;
        // With a plus the glyph's box loses 3 in width and 2 in height, which moves its centre 1.5
        // left and 1 up, away from the badge.
        glyph_.paint(p, box.adjusted(0, 0, plus_ ? -3 : 0, plus_ ? -2 : 0), size, theme.primary);
        if (plus_) {
            // The box ends at 39, so the badge runs from 22 to 34 both ways and stays inside the
            // circle's bounding box.
            const QRectF badge(box.right() - 17, box.bottom() - 17, 12, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.primary);
            p.drawEllipse(badge);
            kPlusGlyph.paint(p, badge, 8, theme.onPrimary);
        }
    }

private:
    IconGlyph glyph_;
    bool plus_;
};

// The title's short accent bar, two colours across.
class AccentBar : public QWidget {
public:
    explicit AccentBar(QWidget* parent) : QWidget(parent) { setFixedSize(34, 3); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, theme.primary);
        gradient.setColorAt(1, theme.tertiary);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // The radius is half the height of 3, which makes both ends fully round.
        p.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }
};

// A card that takes a tap over its whole area; an unread one is drawn stronger, with
// a primary border.
class NoticeCard : public QWidget {
public:
    // onTap may be empty, as it is for the empty state; a release then only clears the pressed
    // look.
    NoticeCard(bool unread, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), unread_(unread), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in, so that a one pixel outline centred on this edge stays within the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor fill = unread_ ? AppTheme::blend(theme.surface, theme.primary, theme.isDark() ? 0.10 : 0.05)
                                    : AppTheme::withOpacity(theme.surface, 0.7);
        const QColor border = unread_ ? AppTheme::withOpacity(theme.primary, 0.55) : AppTheme::withOpacity(theme.outline, 0.15);
        BoxPainter::box(p, box, RM::scaled(16), fill, border);
        if (pressed_) BoxPainter::box(p, box, RM::scaled(16), AppTheme::withOpacity(theme.onSurface, 0.05));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons leave pressed_ alone, so pressing one does not start a tap.
        if (event->button() != Qt::LeftButton) return;
        pressed_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the card cancels the tap, so a press can be taken back by moving away
        // first.
        const bool tapped = pressed_ && rect().contains(event->position().toPoint());
        pressed_ = false;
        update();
        // Called last: the tap can lead to a rebuild that replaces this card, so its own state is
        // settled before.
        if (tapped && onTap_) onTap_();
    }

private:
    bool unread_;
    std::function<void()> onTap_;
    bool pressed_ = false;
};

// The publisher behind the composer. A missing page, a missing holder, an exception and a refusal
// all come out as false, which leaves the composer open with its text. The title and message are
// taken by value so that they live in the coroutine across the wait. The toast is shown before the
// result is returned, and so before submit() closes the dialog.
QCoro::Task<bool> publishFrom(QPointer<NoticesScreen> page, QString title, QString message) {
    ApiProvider* found = page ? lookupApiProvider<ApiProvider>(page.data()) : nullptr;
    QPointer<ApiProvider> api(found);
    bool sent = false;
    if (api) {
        try {
            auto call = api->publishNotice(title, message);
            sent = co_await std::move(call);
        } catch (const std::exception&) {
            sent = false;
        }
    }
    // Said only while the page is there.
    if (page) {
        const auto t = textsOf(page);
        if (sent)
            showSuccessToast(page, t->noticeSentToAllUsers());
        else
            showErrorToast(page, t->noticeSendFailed());
    }
    co_return sent;
}

}  // namespace

// The layout has to be set before rebuild(), which adds the content to it. No holder is known yet,
// so this first pass builds the unavailable page, and watchHolder() replaces it when a holder is
// found.
NoticesScreen::NoticesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notices-screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    rebuild();
}

// The holder can outlive the screen, so its link to rebuild() is cut before the members go.
NoticesScreen::~NoticesScreen() { disconnect(holderConnection_); }

bool NoticesScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    // watchHolder() runs first because this test needs holder_. The flag is set only when a holder
    // was there, so a screen shown without one tries again at its next show, and a screen that has
    // queued its load does not queue another.
    if (e->type() == QEvent::Show && !firstLoadQueued_ && holder_) {
        // After the first frame; a failure then is silent.
        firstLoadQueued_ = true;
        QPointer<NoticesScreen> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->refresh(false);
            },
            Qt::QueuedConnection);
    }
    // Colours are copied into the labels and style sheets when they are built, so a new palette
    // needs new items.
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

// When followHolder() returns true the page is rebuilt at once, without waiting for the callback,
// so it can switch between the unavailable page and the list.
void NoticesScreen::watchHolder() {
    if (!followHolder(this, holder_, holderConnection_, [this] { rebuild(); })) return;
    rebuild();
}

// Asks the holder to load and handles only the failure; new notices arrive on the page through
// rebuild(). A missing holder counts as a failure, just like false or an exception. The first load
// passes false for showError and stays quiet, while a pull passes true. After the wait only locals
// and the guarded pointer are used, as the screen may be gone.
QCoro::Task<> NoticesScreen::refresh(bool showError) {
    QPointer<NoticesScreen> self(this);
    QPointer<ApiProvider> holder(holder_);
    bool loaded = false;
    if (holder) {
        try {
            auto call = holder->loadNotices();
            loaded = co_await std::move(call);
        } catch (const std::exception&) {
            loaded = false;
        }
    }
    if (!loaded && showError && self) showErrorToast(self, textsOf(self)->noticesRefreshFailed());
}

// The tap is felt even on a notice that is already read, but only an unread one is sent. The id is
// taken by value because the coroutine can outlive the card that passed it.
QCoro::Task<> NoticesScreen::tapNotice(QString noticeId) {
    ViewHaptics::playTap();
    QPointer<ApiProvider> holder(holder_);
    if (!holder) co_return;
    // Stays false when the id is no longer in the holder's list, so a tap on a notice that has
    // since gone sends nothing. The loop ends before the wait, so no reference into the list is
    // held across it.
    bool unread = false;
    for (const Notice& notice : holder->notices())
        if (notice.id == noticeId) unread = !notice.isRead;
    if (!unread) co_return;
    try {
        auto call = holder->markNoticeRead(noticeId);
        co_await std::move(call);  // the card follows the holder; a failure leaves it unread
    } catch (const std::exception&) {
    }
}

// An exception is the sign of failure here and gives a toast while the screen is still there. On
// success nothing is said: the cards and the header button change when the page is rebuilt from
// the holder.
QCoro::Task<> NoticesScreen::markAllRead() {
    QPointer<NoticesScreen> self(this);
    QPointer<ApiProvider> holder(holder_);
    if (!holder) co_return;
    try {
        auto call = holder->markAllNoticesRead();
        co_await std::move(call);
    } catch (const std::exception&) {
        if (self) showErrorToast(self, textsOf(self)->noticesRefreshFailed());
    }
}

QCoro::Task<> NoticesScreen::compose() {
    // The role is checked again on the click, because the button was built from the role as it was
    // at the last rebuild.
    if (!holder_ || !holder_->isAdmin()) co_return;
    QPointer<NoticesScreen> self(this);
    // The guarded pointer lets the composer outlast the page: publishFrom() then finds no page and
    // returns false. The result of open() is not needed, as publishFrom() has already shown the
    // toast.
    auto open = ComposeNoticeDialog::open(this, [self](QString title, QString message) {
        return publishFrom(self, std::move(title), std::move(message));
    });
    co_await std::move(open);
}

// Brings the page in line with the holder. Without a holder it puts up the unavailable page. With
// one it builds the list and its pull once, keeps them on later calls so that the scroll position
// survives, and renews only the items.
void NoticesScreen::rebuild() {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    auto discard = [](QWidget* widget) {
        if (!widget) return;
        // Out of the tree at once; deleted later, as a view of it may be the caller.
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    if (!holder_) {
        if (content_) layout()->removeWidget(content_);
        discard(content_);
        // Both belong to the content just discarded. A null pull_ also tells the next call with a
        // holder that the list has to be built again.
        pull_ = nullptr;
        list_ = nullptr;
        auto* column = new QWidget;
        auto* page = new QVBoxLayout(column);
        page->addStretch(1);
        auto* text = new TextLabel(t->serviceUnavailable(), column);
        text->setObjectName(QStringLiteral("notice-unavailable"));
        text->setAlignment(Qt::AlignCenter);
        text->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
        page->addWidget(text);
        page->addStretch(1);
        content_ = new PageScaffold(column);
        layout()->addWidget(content_);
        return;
    }
    if (!pull_) {
        if (content_) layout()->removeWidget(content_);
        discard(content_);
        list_ = new LazyScrollList([this](int index) { return buildItem(index); }, 0, QMargins(0, 16, 0, 24),
                                   ScrollPhysics::alwaysScrollable);
        list_->setObjectName(QStringLiteral("notice-list"));
        QPointer<NoticesScreen> self(this);
        pull_ = new PullToRefresh(list_, [self]() -> QCoro::Task<> {
            // The pull awaits the refresh, so its own task ends only when the load has.
            if (self) co_await self->refresh(true);
        }, QStringLiteral("assets/logo.png"));
        pull_->setObjectName(QStringLiteral("notice-pull"));
        content_ = new PageScaffold(pull_);
        layout()->addWidget(content_);
    }
    // Only the items within reach are built again, from the holder's list as it is
    // now; the others are built from it when they come into reach.
    const std::vector<Notice>& notices = holder_->notices();
    // Cards come before loading, so a reload keeps the notices on show; the spinner appears only
    // while the list is empty and loading.
    const Body body = !notices.empty() ? Body::cards : holder_->noticesLoading() ? Body::loading : Body::empty;
    // One item for the header, then the cards or a single placeholder: 3 notices give 4 items,
    // none gives 2.
    const int count = 1 + (body == Body::cards ? int(notices.size()) : 1);
    // The count is at least 2, so a new list without items takes the first branch. Marking one
    // notice read changes neither the body nor the count, and so only renews the items in reach.
    if (body != body_ || count != list_->itemCount()) {
        // Set before the count, as buildItem() reads body_ to decide what stands below the header.
        body_ = body;
        // Read before the items change and put back after. The scroll bar limits the value to its
        // range, so a list that became shorter ends at its bottom instead of past it.
        const int scrolled = list_->verticalScrollBar()->value();
        list_->setItemCount(count);
        list_->verticalScrollBar()->setValue(scrolled);
    } else {
        list_->rebuildItems();
    }
}

// Makes the widget for one place in the list: index 0 is the header, index 1 the first notice or
// the placeholder. It reads the holder afresh on each call, so an item built late shows the
// current data. It returns null when the holder is gone or the index has no notice.
QWidget* NoticesScreen::buildItem(int index) {
    if (!holder_) return nullptr;
    const std::vector<Notice>& notices = holder_->notices();
    QWidget* inner = nullptr;
    int gap = 0;
    if (index == 0) {
        inner = buildHeader(holder_->isAdmin(), holder_->unreadNoticeCount());
    } else if (body_ == Body::cards) {
        // The holder's list can shrink before the next rebuild() tells the view its new count, so
        // the index is checked against the list itself. Index 1 maps to notices[0].
        if (index - 1 >= int(notices.size())) return nullptr;
        inner = buildCard(notices[std::size_t(index - 1)]);
        // The space above the card: 20 under the header, 12 between cards.
        gap = index == 1 ? 20 : 12;
    } else if (body_ == Body::empty) {
        inner = buildEmptyState();
        gap = 20;
    } else {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 80, 0, 0);
        auto* spinner = new LoadingSpinner(24, std::nullopt, 2.5, box);
        spinner->setObjectName(QStringLiteral("notice-loading"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        inner = box;
        gap = 20;
    }
    // At most 860 wide, centred on wide windows: by stretches, not an alignment,
    // which would lay a long notice out at a height measured for another width.
    const int side = width() >= 760 ? 28 : 16;
    auto* item = new QWidget;
    item->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(item);
    // The gap is a top margin of the item itself, so each item carries its own distance from the
    // one above.
    row->setContentsMargins(side, gap, side, 0);
    row->setSpacing(0);
    // In a row 1200 wide with sides of 28, 1144 remain; the item takes 860 and the stretches 142
    // each. In a narrower row the factor of 1000 against 1 and 1 gives it nearly the whole width.
    inner->setMaximumWidth(860);
    inner->setSizePolicy(QSizePolicy::Expanding, inner->sizePolicy().verticalPolicy());
    row->addStretch(1);
    row->addWidget(inner, 1000);
    row->addStretch(1);
    return item;
}

// Built again with the list's items, so the buttons follow the role and the unread count passed
// in. The title column takes the stretch, which keeps the buttons at the right edge.
QWidget* NoticesScreen::buildHeader(bool admin, qint64 unread) {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* back = new FloatingBackButton([] {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) return;
        // With nothing to go back to, pop() returns false and the button leads to the dashboard
        // instead. The callback captures nothing, so it does not depend on this screen.
        if (!navigator->pop()) navigator->go(QStringLiteral("/dashboard"));
    }, header);
    back->setObjectName(QStringLiteral("notice-back-button"));
    row->addWidget(back, 0, Qt::AlignTop);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* title = new TextLabel(t->noticeTitle(), header);
    title->setObjectName(QStringLiteral("notice-title"));
    title->setFont(theme.font(AppTheme::TextStyle::headlineSmall, RM::headlineFontSize(), 800));
    title->setColor(theme.onSurface);
    titles->addWidget(title);
    titles->addWidget(new AccentBar(header));
    auto* subtitle = new TextLabel(t->noticesSubtitle(), header);
    subtitle->setObjectName(QStringLiteral("notice-subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    subtitle->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);

    QPointer<NoticesScreen> self(this);
    if (admin) {
        auto* composeButton = new HeaderIconButton(kBellOutlined, true, header);
        composeButton->setObjectName(QStringLiteral("notice-compose-button"));
        composeButton->setToolTip(t->newNoticeTitle());
        composeButton->setAccessibleName(t->newNoticeTitle());
        connect(composeButton, &QToolButton::clicked, this, [self] {
            // The returned task is dropped: a QCoro task starts at once and runs on without its
            // handle.
            if (self) self->compose();
        });
        row->addWidget(composeButton, 0, Qt::AlignTop);
    }
    if (unread > 0) {
        auto* markAll = new HeaderIconButton(kDoubleCheck, false, header);
        markAll->setObjectName(QStringLiteral("notice-mark-all-read"));
        markAll->setToolTip(t->markAllAsRead());
        markAll->setAccessibleName(t->markAllAsRead());
        connect(markAll, &QToolButton::clicked, this, [self] {
            if (self) self->markAllRead();
        });
        row->addWidget(markAll, 0, Qt::AlignTop);
    }
    return header;
}

QWidget* NoticesScreen::buildEmptyState() {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    // Borrows the look of a read card. The callback is empty, and the hand cursor set by the
    // card's constructor is replaced below, as there is nothing to open.
    auto* card = new NoticeCard(false, {}, nullptr);
    card->setObjectName(QStringLiteral("notice-empty-state"));
    card->setCursor(Qt::ArrowCursor);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(10);
    auto* circle = new QWidget(card);
    circle->setObjectName(QStringLiteral("notice-empty-circle"));
    circle->setFixedSize(64, 64);
    // The radius of 32 is half of 64 and makes a full circle. The selector by name keeps the
    // background off the bell inside.
    circle->setStyleSheet(QStringLiteral("#notice-empty-circle { background: %1; border-radius: 32px; }")
                              .arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    auto* bell = new IconView(kBellOutlined, 28, circle);
    bell->setColor(theme.primary);
    circleLayout->addWidget(bell, 0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto* heading = new TextLabel(t->noNotices(), card);
    heading->setObjectName(QStringLiteral("notice-empty-title"));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(17), QFont::DemiBold));
    heading->setColor(theme.onSurface);
    column->addWidget(heading);
    auto* hint = new TextLabel(t->noNoticesHint(), card);
    hint->setObjectName(QStringLiteral("notice-empty-hint"));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    hint->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    hint->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
    column->addWidget(hint);
    return card;
}

// Makes one card from the notice as it is now; a change to the notice shows through a new card,
// not by altering this one. Unread sets the fill, border, bell, weights and colours together, so
// the two states differ throughout.
QWidget* NoticesScreen::buildCard(const Notice& notice) {
    const auto t = textsOf(this);
    const AppTheme& theme = AppTheme::of(this);
    const bool unread = !notice.isRead;
    QPointer<NoticesScreen> self(this);
    // Copied for the callback, because the reference points into the holder's list, which may
    // change before the tap.
    const QString id = notice.id;
    auto* card = new NoticeCard(unread, [self, id] {
        if (self) self->tapNotice(id);
    }, nullptr);
    card->setObjectName(QStringLiteral("notice-card-") + notice.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    // The bell in a tinted box (a plain widget draws its style sheet's background).
    auto* box = new QWidget(card);
    box->setObjectName(QStringLiteral("notice-card-icon-box"));
    box->setFixedSize(40, 40);
    box->setStyleSheet(QStringLiteral("#notice-card-icon-box { background: %1; border-radius: 12px; }")
                           .arg(css(AppTheme::withOpacity(unread ? theme.primary : theme.onSurface, unread ? 0.12 : 0.06))));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new IconView(unread ? kBellFilled : kBellOutlined, 18, box);
    icon->setObjectName(QStringLiteral("notice-card-icon"));
    icon->setColor(unread ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.45));
    boxLayout->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(box, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // Service text: plain, never markup.
    auto* title = new TextLabel(notice.title, card);
    title->setObjectName(QStringLiteral("notice-card-title"));
    title->setWordWrap(true);
    title->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(16), unread ? 800 : 600));
    title->setColor(unread ? theme.onSurface : AppTheme::withOpacity(theme.onSurface, 0.75));
    top->addWidget(title, 1);
    // The pill is left out for a read notice rather than hidden, so the title gets the full width.
    if (unread) {
        auto* pill = new TextLabel(t->unreadLabel(), card);
        pill->setObjectName(QStringLiteral("notice-unread-") + notice.id);
        pill->setFont(theme.font(AppTheme::TextStyle::labelMedium, RM::fontSize(11), QFont::DemiBold));
        pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                                .arg(css(theme.primary), css(AppTheme::withOpacity(theme.primary, 0.12))));
        top->addWidget(pill, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* content = new TextLabel(notice.content, card);
    content->setObjectName(QStringLiteral("notice-card-content"));
    content->setWordWrap(true);
    content->setLineHeight(1.45);
    content->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    content->setColor(unread ? theme.onSurface : AppTheme::withOpacity(theme.onSurface, 0.7));
    column->addWidget(content);
    // The formatter gets a plain pointer to the texts, which the shared pointer above keeps alive
    // during the call.
    auto* when = new TextLabel(noticeWhenText(notice.createdAt, t.get()), card);
    when->setObjectName(QStringLiteral("notice-card-time"));
    when->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    when->setColor(AppTheme::withOpacity(theme.onSurface, 0.45));
    column->addWidget(when);
    row->addLayout(column, 1);
    return card;
}

}  // namespace nimbara
