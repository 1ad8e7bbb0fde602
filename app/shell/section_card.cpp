/*
 * Draws a rounded card with a title row, an optional icon, a thin divider and a column of the
 * given views. The constructor builds the structure without its final measures; restyle() then
 * sets the scaled margins, fonts and colours, and does so again on each restyle event. The surface
 * and its border are painted from the theme current at that moment.
 */
#include "app/shell/section_card.h"

#include "app/shell/app_theme.h"
#include "app/shell/box_painter.h"
#include "app/shell/icon_view.h"
#include "app/shell/responsive_metrics.h"
#include "app/shell/text_label.h"
#include "app/shell/view_restyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
QMargins rounded(const QMarginsF& m) {
    return QMargins(qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom()));
}
}  // namespace

SectionCard::SectionCard(const QString& title, const QList<QWidget*>& children, std::optional<IconGlyph> icon,
                         QWidget* parent)
    : QWidget(parent), header_(new QWidget), title_(new TextLabel(title)), divider_(new QWidget) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(0);
    if (icon) {
        icon_ = new IconView(*icon);
        headerRow->addWidget(icon_, 0, Qt::AlignVCenter);
        // Zero wide for now. restyle() finds this spacer as item 1 of the row, so it must stay
        // directly after the icon.
        headerRow->addSpacing(0);
    }
    title_->setWordWrap(true);
    headerRow->addWidget(title_, 1, Qt::AlignVCenter);
    column->addWidget(header_);

    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    column->addWidget(divider_);

    body_ = new QVBoxLayout;
    body_->setSpacing(0);
    for (QWidget* child : children) {
        // Centred like a column's children: full width for views that want it,
        // their own width otherwise.
        const bool wide = child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        // Expanding and MinimumExpanding carry the flag, Preferred doesn't, so a plain QWidget is
        // centred.
        if (wide)
            body_->addWidget(child);
        else
            body_->addWidget(child, 0, Qt::AlignHCenter);
    }
    // Joining the card's layout makes the views children of the card, which then owns them.
    column->addLayout(body_);
    restyle();
}

bool SectionCard::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void SectionCard::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    header_->layout()->setContentsMargins(rounded(RM::paddingOnly({.left = 16, .top = 16, .right = 16, .bottom = 12})));
    if (icon_) {
        icon_->setIconSize(RM::iconSize(18));
        icon_->setColor(theme.primary);
        if (auto* gap = header_->layout()->itemAt(1)->spacerItem())
            gap->changeSize(qRound(RM::scaled(8)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // changeSize() doesn't notify the layout; without this it would go on using its cached
        // sizes.
        header_->layout()->invalidate();
    }
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(16), 600));
    title_->setColor(theme.primary);
    QPalette dp = divider_->palette();
    // The divider has no painting of its own: its automatic background fill uses the Window
    // colour.
    dp.setColor(QPalette::Window, AppTheme::withOpacity(theme.outline, 0.10));
    divider_->setPalette(dp);
    body_->setContentsMargins(rounded(RM::allPadding(16)));
    update();
}

void SectionCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    BoxPainter::box(p, QRectF(rect()), RM::scaled(16), theme.surface, AppTheme::withOpacity(theme.outline, 0.10));
}

}  // namespace nimbara
