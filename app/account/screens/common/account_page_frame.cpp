/*
 * Paints the page's gradient and lays a scroll area over all of it, with the back button floating
 * on top. Neither child is in a layout, so placeColumn() sets their geometry again on each resize
 * and change of direction. The gradient shows through because the scroll area, its viewport and
 * the content are left unfilled.
 */
#include "app/account/screens/common/account_page_frame.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/floating_back_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

AccountPageFrame::AccountPageFrame(std::function<void()> onBack, QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the content as wide as the viewport, which the side margins in placeColumn() count on.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setSpacing(12);
    scroll_->setWidget(content_);
    back_ = new FloatingBackButton(std::move(onBack), this);
    back_->setObjectName(QStringLiteral("account-back"));
    back_->raise();
}

void AccountPageFrame::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    const QColor base = theme.background;
    const QColor tint = theme.primary;
    gradient.setColorAt(0, AppTheme::blend(base, tint, theme.isDark() ? 0.10 : 0.06));
    gradient.setColorAt(0.5, base);
    gradient.setColorAt(1, AppTheme::blend(base, tint, theme.isDark() ? 0.16 : 0.10));
    painter.fillRect(rect(), gradient);
}

void AccountPageFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeColumn();
}

void AccountPageFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) placeColumn();
}

void AccountPageFrame::placeColumn() {
    ResponsiveMetrics::init(this);
    scroll_->setGeometry(rect());
    // The margins do the centring: a width of 1000 gives 260 a side and a column of 480. At 400
    // the second value is -40, so the scaled minimum holds and the column is narrower.
    const int side = std::max(int(ResponsiveMetrics::scaled(24)), (width() - kMaxColumnWidth) / 2);
    column_->setContentsMargins(side, 72, side, 32);
    // Sized before it is moved, because the right-to-left position depends on its width.
    back_->resize(back_->sizeHint());
    // Placed by hand over the scroll area, so mirrored by hand.
    back_->move(isRightToLeft() ? width() - 16 - back_->width() : 16, 16);
    back_->raise();
}

}  // namespace nimbara
