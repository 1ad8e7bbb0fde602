/*
 * Builds and paints one bonus card and passes its taps on. The constructor settles the state once
 * from the bonus and the sign-in, and the colours, icon, chip text and tappability follow from it;
 * a changed bonus therefore needs a new card. Child widgets carry the badge, texts and chip, while
 * paintEvent draws the frame beneath them from the same state. Mouse and keyboard both end in tap,
 * which decides whether the callback runs.
 */
#include "app/shop/screen/bonus_card.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/screen/bonus_texts.h"
#include "app/shop/screen/card_shape.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbara {

namespace {

using shopview::css;

constexpr double kRadius = 16;
constexpr IconGlyph kShareIcon{IconStyle::solid, 0xF14D};
constexpr IconGlyph kRedeemIcon{IconStyle::solid, 0xF06B};
constexpr IconGlyph kCheckCircleIcon{IconStyle::solid, 0xF058};
constexpr IconGlyph kSpaIcon{IconStyle::solid, 0xF5BB};
constexpr IconGlyph kGroupAddIcon{IconStyle::solid, 0xF234};
constexpr IconGlyph kShareNodesIcon{IconStyle::solid, 0xF1E0};
constexpr IconGlyph kFlowerIcon{IconStyle::solid, 0xF4D8};
constexpr IconGlyph kSparkleIcon{IconStyle::solid, 0xE2CA};
constexpr IconGlyph kArrowIcon{IconStyle::solid, 0xF061};

// How strongly a state shows: tint is the share of accent mixed into the card's surface, border
// the opacity of its outline.
struct Emphasis {
    double content;  // icon and amount opacity
    double tint;
    double border;
};

// Claimable cards and offers break out to the full strength at the end. There is no default label,
// so a compiler that checks enum switches can point out a state added later.
Emphasis emphasisOf(BonusCard::State state) {
    switch (state) {
    case BonusCard::State::claimed: return {0.7, 0.08, 0.3};
    case BonusCard::State::unavailable: return {0.5, 0.06, 0.2};
    case BonusCard::State::claimable:
    case BonusCard::State::offer: break;
    }
    return {1.0, 0.15, 0.5};
}

// A round tinted badge with an icon.
QWidget* badge(IconGlyph glyph, const QColor& colour, double opacity, QWidget* parent) {
    const int size = int(ResponsiveMetrics::scaled(44));
    auto* box = new QWidget(parent);
    box->setFixedSize(size, size);
    // A radius of half the side makes the square box a circle.
    box->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                           .arg(css(AppTheme::withOpacity(colour, 0.15))).arg(size / 2));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new IconView(glyph, ResponsiveMetrics::iconSize(22), box);
    icon->setColor(AppTheme::withOpacity(colour, opacity));
    row->addWidget(icon, 0, Qt::AlignCenter);
    return box;
}

}  // namespace

// A signed-out user gets an offer whatever the bonus says. For a member, available is asked before
// claimed, so a bonus with both flags set can still be claimed, and one with neither is
// unavailable.
BonusCard::State BonusCard::stateOf(const Json& bonus, bool signedIn) {
    if (!signedIn) return State::offer;
    const BonusFields fields = BonusFields::of(bonus);
    if (fields.available) return State::claimable;
    return fields.claimed ? State::claimed : State::unavailable;
}

IconGlyph BonusCard::leadingIcon(const QString& name, State state) {
    // Asked before the names, so that a claimed share bonus shows the check and not its own icon.
    if (state == State::claimed) return kCheckCircleIcon;
    if (name == QLatin1String("welcome_bonus")) return kSpaIcon;
    if (name == QLatin1String("refer_bonus")) return kGroupAddIcon;
    if (name == QLatin1String("share_bonus")) return kShareNodesIcon;
    return kFlowerIcon;
}

BonusCard::BonusCard(const Json& bonus, bool signedIn, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), state_(stateOf(bonus, signedIn)), onTap_(std::move(onTap)) {
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const BonusFields fields = BonusFields::of(bonus);
    const bool share = fields.name == QLatin1String("share_bonus");
    // The accent and its on-colour must be set before the first buildChip call below, which reads
    // both members for the chip's fill and text.
    accent_ = bonusAccentColor(theme, fields.name);
    // The text on the accent: white on the light theme's accents, the theme's own
    // on-colour where the dark theme's pale accents would leave white unreadable.
    onAccent_ = fields.name == QLatin1String("refer_bonus") ? theme.onSecondary : theme.onPrimary;
    leading_ = leadingIcon(fields.name, state_);
    const Emphasis emphasis = emphasisOf(state_);
    setAttribute(Qt::WA_Hover);
    // Cards that take no tap keep the default focus policy, so the Tab key passes over them and
    // they show no hand cursor.
    if (tappable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    const int pad = int(ResponsiveMetrics::scaled(16));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(int(ResponsiveMetrics::scaled(12)));
    auto* top = new QHBoxLayout;
    top->setSpacing(int(ResponsiveMetrics::scaled(12)));
    top->addWidget(badge(leading_, accent_, emphasis.content, this), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(int(ResponsiveMetrics::scaled(6)));
    title_ = new TextLabel(bonusDisplayName(*texts, fields.name), this);
    title_->setObjectName(QStringLiteral("bonus-title"));
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, ResponsiveMetrics::fontSize(16), QFont::Bold));
    title_->setPreferOneLine(true);
    title_->setColor(theme.onSurface);
    words->addWidget(title_);
    amount_ = new TextLabel(bonusAmountText(*texts, fields.days), this);
    amount_->setObjectName(QStringLiteral("bonus-amount"));
    amount_->setFont(theme.font(AppTheme::TextStyle::labelLarge, ResponsiveMetrics::fontSize(13), QFont::Bold));
    amount_->setColor(AppTheme::withOpacity(accent_, emphasis.content));
    amount_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: 3px 10px;")
                               .arg(css(AppTheme::withOpacity(accent_, 0.12)))
                               .arg(int(ResponsiveMetrics::scaled(10))));
    // The Maximum policy makes the size hint the label's greatest width, so the tinted pill hugs
    // its text instead of spanning the column.
    amount_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    words->addWidget(amount_, 0, Qt::AlignLeading);
    // The words take the spare width, which pushes the chip column to the trailing edge.
    top->addLayout(words, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(int(ResponsiveMetrics::scaled(8)));
    // Each state sets chipText_ before building its chip, so that chipText() reports the words on
    // show. A claimable card also gets a second, larger icon under the chip.
    switch (state_) {
    case State::claimable:
        chipText_ = share ? texts->shareButton() : texts->claimNow();
        side->addWidget(buildChip(chipText_, share ? kShareIcon : kRedeemIcon), 0, Qt::AlignTrailing);
        {
            auto* trailing = new IconView(share ? kShareIcon : kArrowIcon, ResponsiveMetrics::iconSize(18), this);
            trailing->setObjectName(QStringLiteral("bonus-trailing"));
            trailing->setColor(accent_);
            side->addWidget(trailing, 0, Qt::AlignTrailing);
        }
        break;
    case State::claimed:
        chipText_ = texts->bonusClaimed();
        side->addWidget(buildChip(chipText_, kCheckCircleIcon), 0, Qt::AlignTrailing);
        break;
    case State::unavailable:
        chipText_ = texts->notAvailableLabel();
        side->addWidget(buildChip(chipText_, AppIcons::lockIcon), 0, Qt::AlignTrailing);
        break;
    case State::offer: {
        const bool instant = fields.name == QLatin1String("welcome_bonus") || fields.name == QLatin1String("refer_bonus");
        chipText_ = instant ? texts->instantOnSignup() : texts->shareButton();
        side->addWidget(buildChip(chipText_, instant ? kSparkleIcon : kShareIcon), 0, Qt::AlignTrailing);
        break;
    }
    }
    // Takes up the height left below the chip, so the chip stays at the top when the words beside
    // it are taller.
    side->addStretch(1);
    top->addLayout(side);
    column->addLayout(top);

    // Offers alone get a description and a call-to-action bar; in the other states description_
    // stays null.
    if (state_ == State::offer) {
        description_ = new TextLabel(share ? texts->signUpAndShareForBonus() : texts->signUpForBonusInstantly(), this);
        description_->setObjectName(QStringLiteral("bonus-description"));
        description_->setWordWrap(true);
        description_->setColor(theme.onSurfaceVariant);
        column->addWidget(description_);
        // The bar has no handler of its own. A plain QWidget ignores mouse events by default, so a
        // click on it passes up to the card and counts as a tap there.
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("bonus-get-started"));
        bar->setAttribute(Qt::WA_StyledBackground);
        // The id selector confines the style to the bar; without it the background and radius
        // would also reach the label and icon inside.
        bar->setStyleSheet(QStringLiteral("#bonus-get-started { background: %1; border-radius: %2px; }")
                               .arg(css(accent_))
                               .arg(int(ResponsiveMetrics::scaled(12))));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(pad, int(ResponsiveMetrics::scaled(10)), pad, int(ResponsiveMetrics::scaled(10)));
        // This stretch and the one after the icon share the spare width and so centre the label
        // and icon.
        row->addStretch(1);
        auto* label = new TextLabel(texts->getStartedFree(), bar);
        label->setFont(theme.font(AppTheme::TextStyle::labelLarge, ResponsiveMetrics::fontSize(15), QFont::Bold));
        label->setColor(onAccent_);
        row->addWidget(label);
        auto* icon = new IconView(share ? kShareIcon : AppIcons::bonusGoIcon, ResponsiveMetrics::iconSize(16), bar);
        icon->setColor(onAccent_);
        row->addWidget(icon);
        row->addStretch(1);
        column->addWidget(bar);
    }
}

// Makes the small accent-filled pill with an icon and a label. The card is its parent and owns it;
// the caller still has to place it in a layout.
QWidget* BonusCard::buildChip(const QString& label, IconGlyph icon) {
    const AppTheme& theme = AppTheme::of(this);
    auto* chip = new QWidget(this);
    chip->setObjectName(QStringLiteral("bonus-chip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#bonus-chip { background: %1; border-radius: %2px; }")
                            .arg(css(accent_))
                            .arg(int(ResponsiveMetrics::scaled(10))));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(int(ResponsiveMetrics::scaled(8)), 2, int(ResponsiveMetrics::scaled(10)), 2);
    row->setSpacing(4);
    auto* glyph = new IconView(icon, ResponsiveMetrics::iconSize(12), chip);
    glyph->setColor(onAccent_);
    row->addWidget(glyph);
    auto* text = new TextLabel(label, chip);
    text->setFont(theme.font(AppTheme::TextStyle::labelMedium, ResponsiveMetrics::fontSize(12), QFont::DemiBold));
    text->setColor(onAccent_);
    row->addWidget(text);
    return chip;
}

QString BonusCard::titleText() const { return title_->plainText(); }
QString BonusCard::amountText() const { return amount_->plainText(); }
// The description exists on offers alone, so the pointer is checked here, unlike the title and
// amount, which the constructor makes in each state.
QString BonusCard::descriptionText() const { return description_ ? description_->plainText() : QString(); }

// The one gate for mouse, keyboard and calling code: a card that takes no taps, or has an empty
// callback, does nothing. The callback must not delete the card on the spot, since
// mouseReleaseEvent goes on using it afterwards; deleteLater is the way to do that.
void BonusCard::tap() {
    if (tappable() && onTap_) onTap_();
}

void BonusCard::mouseReleaseEvent(QMouseEvent* event) {
    // The button has to be released over the card, so a user can call off a click by dragging away
    // first.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(event);
}

void BonusCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        // Returning without the base call leaves the event accepted; QWidget's handler would
        // ignore it and hand the key to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

void BonusCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const Emphasis emphasis = emphasisOf(state_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset makes room for the glow. Its widest pen is 3 * 1.6 = 4.8 across, so 2.4 of it lies
    // outside the path, just within the 2.5 left free. A wider pen would be clipped at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    const double big = ResponsiveMetrics::scaled(kRadius);
    const double small = 0.72 * big;
    // Top-left and bottom-right round at 16, the other two at 0.72 of it.
    const QPainterPath path = cardShape(box, big, small);
    if (state_ == State::claimable) {
        // A soft glow in the accent colour around a card that can be claimed.
        for (int ring = 3; ring >= 1; --ring) {
            // Drawn from wide and faint to narrow and strong: widths 4.8, 3.2 and 1.6 at opacities
            // 0.06, 0.12 and 0.18. The strokes overlap, so the glow fades outwards.
            painter.setPen(QPen(AppTheme::withOpacity(accent_, 0.06 * (4 - ring)), ring * 1.6));
            painter.drawPath(path);
        }
    }
    // The fill comes after the glow and covers its inner half; the outline goes on last so that
    // neither hides it.
    painter.fillPath(path, AppTheme::blend(theme.surface, accent_, emphasis.tint));
    // Keyboard focus shows as a thicker outline. QWidget's default focus handlers ask for the
    // repaint, so nothing here has to.
    painter.setPen(QPen(AppTheme::withOpacity(accent_, emphasis.border), hasFocus() ? 2 : 1));
    painter.drawPath(path);
}

}  // namespace nimbara
