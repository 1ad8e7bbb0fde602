#include "app/notices/bell/notice_bell.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/bell/notice_popup_flow.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/plugin_registry.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kBellOutlined{IconStyle::regular, 0xF0F3};
constexpr IconGlyph kBellFilled{IconStyle::solid, 0xF0F3};

// Starts the count refresh without waiting; whatever happens to it is ignored.
void startCountRefresh(ApiProvider* holder) {
    try {
        holder->refreshUnreadCount();
    } catch (const std::exception&) {
    }
}

}  // namespace

// The round button: a thin primary ring on a translucent surface, the bell inside.
class NoticeBell::Button : public QAbstractButton {
public:
    explicit Button(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("notice-bell-button"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);  // repainted as the pointer comes and goes
    }
    void setFilled(bool filled) {
        filled_ = filled;
        update();
    }
    bool filled() const { return filled_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.35), 1.2));
        QColor fill = AppTheme::withOpacity(theme.surface, 0.72);
        if (isDown()) fill = AppTheme::blend(theme.surface, theme.primary, 0.16);
        else if (underMouse()) fill = AppTheme::blend(theme.surface, theme.primary, 0.08);
        p.setBrush(fill);
        p.drawEllipse(box);
        const double icon = std::round(width() * 0.5);
        (filled_ ? kBellFilled : kBellOutlined)
            .paint(p, box, icon, filled_ ? theme.primary : AppTheme::withOpacity(theme.onSurfaceVariant, 0.8));
    }

private:
    bool filled_ = false;
};

// The unread badge: the count on the error colour with a thin surface border.
class NoticeBell::Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("notice-unread-badge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        text_ = text;
        const QFontMetricsF fm(labelFont());
        const int w = std::max(18, static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 10);
        setFixedSize(w, 18);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(theme.surface, 1.5));
        p.setBrush(theme.error);
        const double radius = std::min(10.0, box.height() / 2);
        p.drawRoundedRect(box, radius, radius);
        p.setPen(theme.onError);
        p.setFont(labelFont());
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QFont labelFont() const { return AppTheme::of(this).font(AppTheme::TextStyle::labelMedium, 10, 800); }
    QString text_;
};

NoticeBell::NoticeBell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notice-bell"));
    button_ = new Button(this);
    badge_ = new Badge(this);
    badge_->hide();
    connect(button_, &QAbstractButton::clicked, this, [this] { tap(); });
    const auto catalogue = AppLocalizations::of(this);
    const QString label = catalogue ? catalogue->noticeTitle() : QStringLiteral("Notice");
    button_->setToolTip(label);
    button_->setAccessibleName(label);
    refreshTimer_ = Timer::periodic(kRefreshPeriodMs, [this] { refreshLater(); });
    lifecycleConnection_ = connect(&plugin<AppLifecycle>(), &AppLifecycle::stateChanged, this,
                                   [this](AppLifecycleState state) {
                                       if (state == AppLifecycleState::resumed) refreshLater();
                                   });
    relayout();
    rebuild();
    QTimer::singleShot(0, this, [this] { firstFrame(); });
}

NoticeBell::~NoticeBell() {
    refreshTimer_.cancel();
    disconnect(lifecycleConnection_);
    disconnect(holderConnection_);
}

std::optional<qint64>& NoticeBell::lastRefreshMs() {
    static std::optional<qint64> last;
    return last;
}

bool NoticeBell::refreshThrottled(ApiProvider* holder) {
    try {
        if (!holder || !holder->isSignedIn()) return false;
        const qint64 now = TimeSource::instance().monotonicMs();
        if (lastRefreshMs() && now - *lastRefreshMs() < kThrottleMs) return false;
        lastRefreshMs() = now;
        startCountRefresh(holder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QAbstractButton* NoticeBell::button() const { return button_; }
QWidget* NoticeBell::badge() const { return badge_; }
QString NoticeBell::badgeText() const { return badge_->isHidden() ? QString() : badge_->text(); }
bool NoticeBell::filledIcon() const { return button_->filled(); }

QString NoticeBell::badgeTextFor(qint64 count) {
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void NoticeBell::tap() {
    ViewHaptics::playTap();
    attach();
    pushLocation(signedIn_ ? QStringLiteral("/notices") : QStringLiteral("/login"));
}

void NoticeBell::firstFrame() {
    framed_ = true;
    attach();
    if (holder_ && holder_->isSignedIn()) {
        startCountRefresh(holder_);
        lastRefreshMs() = TimeSource::instance().monotonicMs();
    }
}

void NoticeBell::refreshLater() { refreshThrottled(lookupApiProvider<ApiProvider>(this)); }

// The holder above the bell, looked up again as the bell moves, is shown, rebuilds
// or is tapped. A look-up that finds none keeps the holder it has: a header moves
// the bell through containers that join the window only later, and nothing tells
// the bell when they do.
bool NoticeBell::lookUpHolder() {
    ApiProvider* found = lookupApiProvider<ApiProvider>(this);
    if (!found || (found == holder_ && holderConnection_)) return false;
    disconnect(holderConnection_);
    holder_ = found;
    holderConnection_ = connect(found, &ChangeNotifier::changed, this, [this] { rebuild(); });
    return true;
}

void NoticeBell::attach() {
    if (lookUpHolder()) rebuild();
}

void NoticeBell::rebuild() {
    lookUpHolder();
    bool signedIn = false;
    qint64 count = 0;
    qint64 noticeCount = 0;
    if (ApiProvider* holder = holder_) {
        try {
            signedIn = holder->isSignedIn();
            count = holder->unreadNoticeCount();
            noticeCount = static_cast<qint64>(holder->notices().size());
        } catch (const std::exception&) {
            signedIn = false;
            count = 0;
        }
    }
    signedIn_ = signedIn;
    count_ = count;
    button_->setFilled(count >= 1);
    badge_->setVisible(count >= 1);
    if (count >= 1) badge_->setText(badgeTextFor(count));
    button_->setAccessibleDescription(count >= 1 ? QString::number(count) : QString());
    relayout();

    const std::optional<qint64> previousCount = previousCount_;
    const std::optional<qint64> previousNotices = previousNoticeCount_;
    if (!holder_) return;
    previousCount_ = count;
    previousNoticeCount_ = noticeCount;
    const bool rose = !previousCount || count > *previousCount || (previousNotices && noticeCount > *previousNotices);
    if (!signedIn || count <= 0 || !rose) return;
    QPointer<ApiProvider> holder = holder_;
    QTimer::singleShot(0, this, [this, holder] {
        if (holder) showNoticePopupIfNeeded(this, holder);
    });
}

void NoticeBell::relayout() {
    const int d = std::max(24, static_cast<int>(std::lround(RM::scaled(kDiameter))));
    setFixedSize(d + 2 * kBadgeOutset, d + 2 * kBadgeOutset);
    button_->setGeometry(kBadgeOutset, kBadgeOutset, d, d);
    badge_->move(kBadgeOutset + d + kBadgeOutset - badge_->width(), 0);
    badge_->raise();
}

bool NoticeBell::event(QEvent* e) {
    if ((e->type() == QEvent::ParentChange && framed_) || e->type() == QEvent::Show) attach();
    if (isRestyleEvent(e)) {
        relayout();
        update();
    }
    if (e->type() == QEvent::LanguageChange) {
        const auto catalogue = AppLocalizations::of(this);
        const QString label = catalogue ? catalogue->noticeTitle() : QStringLiteral("Notice");
        button_->setToolTip(label);
        button_->setAccessibleName(label);
    }
    return QWidget::event(e);
}

void NoticeBell::install() {
    PagePlugins::instance().noticeBell = [] { return static_cast<QWidget*>(new NoticeBell); };
}

}  // namespace nimbara
