/*
 * Stacks a plan's labels over a button and paints the card's own rounded background behind them.
 * The constructor creates the children and hands over to restyle, which sets fonts and colours
 * from the theme and runs again when the palette or font changes. The badge text, empty or not,
 * decides once whether the card is highlighted, and both the button's style and the painted
 * background follow that flag. The button's click and a left release on the card lead to the same
 * stored action.
 */
#include "app/shop/screen/plan_card.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {
constexpr double kCardRadius = 22;
using shopview::css;
}  // namespace

PlanCard::PlanCard(const QString& title, const QString& subtitle, const QList<PriceLine>& prices,
                   const QString& buttonLabel, const QString& badge, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), highlighted_(!badge.isEmpty()), lines_(prices) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 18);
    column->setSpacing(0);
    badge_ = new TextLabel(badge, this);
    badge_->setObjectName(QStringLiteral("plan-card-badge"));
    // The badge line keeps its height of 26 even without text, so titles start at the same height
    // on cards with and without a badge.
    badge_->setFixedHeight(26);
    column->addWidget(badge_);
    title_ = new TextLabel(title, this);
    title_->setObjectName(QStringLiteral("plan-card-title"));
    title_->setWordWrap(true);
    // Reserves 44 for the title, so that a short title does not pull the subtitle up compared with
    // a neighbouring card.
    title_->setMinimumHeight(44);
    title_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(title_);
    subtitle_ = new TextLabel(subtitle, this);
    subtitle_->setObjectName(QStringLiteral("plan-card-subtitle"));
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
    column->addSpacing(18);
    // Adds one label per price line in the same order as lines_; restyle relies on that and pairs
    // the two lists by index.
    for (const PriceLine& line : prices) {
        auto* label = new TextLabel(line.text, this);
        label->setObjectName(QStringLiteral("plan-card-price"));
        prices_ << label;
        // The new label is already counted, so the gap goes only between lines and not above the
        // first.
        if (prices_.size() > 1) column->addSpacing(3);
        column->addWidget(label);
    }
    column->addSpacing(18);
    // Takes up the spare height when the card is made taller than its content, which keeps the
    // divider and button at the bottom edge.
    column->addStretch(1);
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);
    column->addSpacing(14);
    button_ = new QPushButton(buttonLabel, this);
    button_->setObjectName(QStringLiteral("plan-card-button"));
    button_->setMinimumHeight(42);
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
    column->addWidget(button_);
    // Has to come last, since restyle dereferences the badge, labels, divider and button.
    restyle();
}

bool PlanCard::event(QEvent* event) {
    // Fonts and colours are set on the children explicitly, so they have to be set again after
    // such a change; the base class still gets the event.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
    return QWidget::event(event);
}

void PlanCard::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    badge_->setFont(theme.font(AppTheme::TextStyle::labelMedium, 0, QFont::Bold));
    badge_->setColor(theme.primary);
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, 16, QFont::Bold));
    title_->setColor(theme.onSurface);
    subtitle_->setFont(theme.font(AppTheme::TextStyle::bodyMedium));
    subtitle_->setColor(theme.onSurfaceVariant);
    for (int i = 0; i < prices_.size(); ++i) {
        const PriceLine& line = lines_[i];
        // Weight depends on strong and colour on struck, independently: a line with both is
        // semi-bold, struck through and in the muted colour.
        QFont font = theme.font(line.strong ? AppTheme::TextStyle::titleMedium : AppTheme::TextStyle::bodyMedium, 0,
                                line.strong ? QFont::DemiBold : QFont::Normal);
        font.setStrikeOut(line.struck);
        prices_[i]->setFont(font);
        prices_[i]->setColor(line.struck ? theme.onSurfaceVariant : theme.onSurface);
    }
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(css(AppTheme::withOpacity(theme.outline, 0.3))));
    const QString radius = QStringLiteral("border-radius: 12px; padding: 8px 12px; font-weight: 600;");
    if (highlighted_)
        button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; %3 }")
                                   .arg(css(theme.primary), css(theme.onPrimary), radius));
    else
        button_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; %3 }")
                                   .arg(css(theme.primary), css(AppTheme::withOpacity(theme.primary, 0.6)), radius));
    // The background is painted by the card itself from the theme, so it needs its own repaint
    // besides the restyled children.
    update();
}

void PlanCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving in by half a pixel puts the centre of the 1 wide border mid-pixel, so its straight
    // edges cover whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kCardRadius, kCardRadius);
    // The highlight is a light mix of the primary colour into the surface, together with a
    // stronger and wider border than on a plain card.
    const QColor fill = highlighted_ ? AppTheme::blend(theme.surface, theme.primary, 0.06) : theme.surface;
    painter.fillPath(path, fill);
    painter.setPen(QPen(highlighted_ ? AppTheme::withOpacity(theme.primary, 0.6) : AppTheme::withOpacity(theme.outline, 0.35),
                        highlighted_ ? 1.5 : 1));
    painter.drawPath(path);
}

void PlanCard::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the card does nothing, so a press can be cancelled by dragging away. A
    // left click on the button is accepted there and does not arrive here, so the action runs
    // once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace nimbara
