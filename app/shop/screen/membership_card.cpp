/*
 * Shows the shop's membership section in one state, picked by the caller and fixed for the
 * widget's life. The constructor works out the figures once, then builds only the children that
 * state needs and returns early for the simpler states. Label and button pointers therefore stay
 * null where a state has no such child, and the text getters answer with an empty string for
 * those. paintEvent draws the frame behind the children from the stored state and the theme at
 * that moment. The texts and figures do not follow the clock, so a later time shows only in a new
 * card.
 */
#include "app/shop/screen/membership_card.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/screen/card_shape.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {

constexpr double kMembershipRadius = 16;
using shopview::css;

// The progress bar: 3 high, rounded, the share left in the primary colour.
class ProgressBar : public QWidget {
public:
    // The value is used as a plain factor on the width without a clamp, so it has to be in 0 to 1,
    // as membershipProgress returns it.
    ProgressBar(double value, QWidget* parent) : QWidget(parent), value_(value) { setFixedHeight(3); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(theme.primary, 0.15));
        painter.drawRoundedRect(rect(), 1.5, 1.5);
        // The fill starts as the full track and is then narrowed: a bar 200 wide at 0.25 gets a
        // fill 50 wide, and at 0 the fill has no width.
        QRectF filled(rect());
        filled.setWidth(filled.width() * value_);
        // QRect::right() is left + width - 1, so the + 1 gives the real edge. In a right-to-left
        // layout a bar 200 wide at 0.25 is filled from 150 to 200, keeping its width.
        if (layoutDirection() == Qt::RightToLeft) filled.moveRight(rect().right() + 1);
        painter.setBrush(theme.primary);
        painter.drawRoundedRect(filled, 1.5, 1.5);
    }

private:
    double value_;
};

}  // namespace

// The limits are inclusive and work on whole days already cut down: 7 days and 23 hours left is
// still 7 and takes the error colour, while 8 full days are needed for orange.
QColor MembershipCard::urgencyColour(qint64 daysLeft, const QColor& error, const QColor& primary) {
    if (daysLeft <= 7) return error;
    if (daysLeft <= 14) return QColor::fromRgba(0xFFFF9800);
    return primary;
}

// The parameter is moved into actions_ before the body runs, so everything below has to use the
// member; the parameter no longer holds the callbacks.
MembershipCard::MembershipCard(MembershipFigures::Card state, const Json& membership, const QDateTime& now,
                               Actions actions, QWidget* parent)
    : QWidget(parent), state_(state), figures_(MembershipFigures::of(membership, now)), actions_(std::move(actions)) {
    using Card = MembershipFigures::Card;
    const auto texts = AppLocalizations::of(this);
    const AppLocalizations& t = *texts;
    const AppTheme& theme = AppTheme::of(this);
    setObjectName(state == Card::signedOut ? QStringLiteral("shop-membership-signed-out-state")
                  : state == Card::empty   ? QStringLiteral("shop-membership-empty-state")
                  : state == Card::loading ? QStringLiteral("shop-membership-loading-state")
                                           : QStringLiteral("shop-membership-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    // Loading and empty end here with one child each: no title, subtitle, date or button is
    // created, and their pointers stay null.
    if (state == Card::loading) {
        column->addWidget(new LoadingSpinner(20, std::nullopt, 2.5, this), 0, Qt::AlignCenter);
        return;
    }
    if (state == Card::empty) {
        auto* text = new TextLabel(t.chooseMembershipPackage(), this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setColor(theme.onSurfaceVariant);
        column->addWidget(text);
        return;
    }
    // Captures the theme by reference, which is fine only because the lambda is called inside this
    // constructor. The click handler outlives it and therefore takes nothing but its own copy of
    // the callback.
    auto makeButton = [this, &theme](const QString& label, const QString& name, std::function<void()> run) {
        auto* button = new QPushButton(label, this);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " font-weight: 600; padding: 6px 8px; }")
                                  .arg(css(theme.primary)));
        // An empty callback leaves the button visible, but a click does nothing.
        connect(button, &QPushButton::clicked, this, [run = std::move(run)] {
            if (run) run();
        });
        return button;
    };
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    title_ = new TextLabel({}, this);
    title_->setObjectName(QStringLiteral("shop-membership-title"));
    title_->setWordWrap(true);
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::Bold));
    subtitle_ = new TextLabel({}, this);
    subtitle_->setObjectName(QStringLiteral("shop-membership-subtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setColor(theme.onSurfaceVariant);
    words->addWidget(title_);
    words->addWidget(subtitle_);
    // Signed out uses fixed texts and never looks at the membership map, so the map may hold
    // anything in this state.
    if (state == Card::signedOut) {
        auto* icon = new IconView(AppIcons::membershipActiveIcon, 20, this);
        icon->setColor(theme.primary);
        icon->setFixedSize(36, 36);
        top->addWidget(icon, 0, Qt::AlignTop);
        title_->setPlainText(t.authRequiredForFullAccess());
        subtitle_->setPlainText(t.pleaseLoginToContinue());
        top->addLayout(words, 1);
        // The button keeps its own copy of signIn, while renew and upgrade are looked up in
        // actions_ on each click. Nothing changes actions_ after construction, so both ways run
        // the callback that was passed in.
        action_ = makeButton(t.signInButton(), QStringLiteral("shop-membership-sign-in"), actions_.signIn);
        top->addWidget(action_, 0, Qt::AlignVCenter);
        column->addLayout(top);
        return;
    }
    title_->setPlainText(membershipStatusTitle(t, membership));
    if (state == Card::expired) {
        auto* icon = new IconView(AppIcons::membershipExpiredIcon, 20, this);
        icon->setColor(theme.error);
        icon->setFixedSize(36, 36);
        top->addWidget(icon, 0, Qt::AlignTop);
        // An end that could not be read also counts as expired but has no date. The plain status
        // text is used then, because membershipDateText would print 1/1/1970.
        subtitle_->setPlainText(figures_.expiry ? t.expiredOnDate(membershipDateText(figures_.expiry))
                                                : t.expiredStatus());
        top->addLayout(words, 1);
        // The tap feedback comes first and plays even when no renew callback was given.
        action_ = makeButton(t.renewMembership(), QStringLiteral("shop-membership-renew"), [this] {
            ViewHaptics::playTap();
            if (actions_.renew) actions_.renew();
        });
        top->addWidget(action_, 0, Qt::AlignVCenter);
        column->addLayout(top);
        return;
    }
    const bool trial = state == Card::trial;
    // Leaves room for about two lines: a line spacing of 20 gives a limit of 44. The title's font
    // has to be set before this, since the limit is taken from its metrics.
    title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 4);
    subtitle_->setPlainText(membershipStatusSubtitle(t, membership, trial));
    // The words go in before the icon here, so the icon sits at the trailing end; the signed-out
    // and expired layouts lead with it.
    top->addLayout(words, 1);
    auto* icon = new IconView(trial ? AppIcons::membershipTrialIcon : AppIcons::membershipActiveIcon, 20, this);
    icon->setColor(theme.primary);
    icon->setFixedSize(36, 36);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
    top->addWidget(icon, 0, Qt::AlignTop);
    column->addLayout(top);
    bar_ = new ProgressBar(figures_.progress, this);
    bar_->setObjectName(QStringLiteral("shop-membership-progress"));
    column->addWidget(bar_);
    // When the state comes from cardFor with the same map and time, there is an expiry here,
    // because cardFor turns an end without a readable date into expired.
    date_ = new TextLabel(t.expiresOnDate(membershipDateText(figures_.expiry)), this);
    date_->setObjectName(QStringLiteral("shop-membership-date"));
    date_->setColor(theme.onSurfaceVariant);
    column->addWidget(date_);
    // In the last minute all three counts are 0 and the text is empty. No label is made then, and
    // timeLeftColour_ stays an invalid QColor.
    const QString left = membershipTimeLeftText(t, figures_);
    if (!left.isEmpty()) {
        timeLeftColour_ = urgencyColour(figures_.daysLeft, theme.error, theme.primary);
        timeLeft_ = new TextLabel(left, this);
        timeLeft_->setObjectName(QStringLiteral("shop-membership-time-left"));
        timeLeft_->setColor(timeLeftColour_);
        timeLeft_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 0, QFont::DemiBold));
        column->addWidget(timeLeft_);
    }
    // Only trial adds a button at this point; an active card has no action, so actionButton()
    // returns null for it.
    if (trial) {
        action_ = new QPushButton(QStringLiteral("\u2191  ") + t.upgradeMembership(), this);
        action_->setObjectName(QStringLiteral("shop-membership-upgrade"));
        action_->setMinimumHeight(44);
        action_->setCursor(Qt::PointingHandCursor);
        action_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 12px; font-weight: 600;"
                                              " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #FF2196F3,"
                                              " stop:1 #FF00BCD4); }"));
        connect(action_, &QPushButton::clicked, this, [this] {
            if (actions_.upgrade) actions_.upgrade();
        });
        column->addWidget(action_);
    }
}

QString MembershipCard::titleText() const { return title_ ? title_->plainText() : QString(); }
QString MembershipCard::subtitleText() const { return subtitle_ ? subtitle_->plainText() : QString(); }
QString MembershipCard::dateText() const { return date_ ? date_->plainText() : QString(); }
QString MembershipCard::timeLeftText() const { return timeLeft_ ? timeLeft_->plainText() : QString(); }

void MembershipCard::paintEvent(QPaintEvent*) {
    using Card = MembershipFigures::Card;
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the widest pen used below, 1.5, so the border is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // Loading and empty cards have the same radius at all four corners; in the other states the
    // small corners come to 0.72 * 16 = 11.52.
    const bool shaped = state_ != Card::loading && state_ != Card::empty;
    const double big = kMembershipRadius;
    const double small = shaped ? 0.72 * kMembershipRadius : kMembershipRadius;
    // Top-left and bottom-right round at 16, the other two at 0.72 of it.
    const QPainterPath path = cardShape(box, big, small);
    painter.fillPath(path, theme.surface);
    const QColor border = state_ == Card::expired ? AppTheme::withOpacity(theme.error, 0.4)
                                                  : AppTheme::withOpacity(theme.primary, 0.25);
    // No brush is set on this painter, so drawPath only strokes the border and leaves the fill
    // from fillPath as it is.
    painter.setPen(QPen(border, state_ == Card::trial ? 1.5 : 1));
    painter.drawPath(path);
}

}  // namespace nimbara
