/*
 * Draws a row of equally wide text tabs with a bar under them, and turns a mouse release on a tab
 * into a selection. Clicks and callers both go through setCurrentIndex, which updates current_ and
 * sets slide_ moving. paintEvent takes the highlighted label from current_ but the bar's place
 * from slide_, so the label switches at once while the bar is still travelling. Labels have to be
 * set before an index is chosen, because an index outside them is ignored.
 */
#include "app/notices/support/support_tab_bar.h"

#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"

#include <QMouseEvent>
#include <QPainter>

namespace nimbara {

using RM = ResponsiveMetrics;

SupportTabBar::SupportTabBar(QWidget* parent) : QWidget(parent), slide_(new ViewAnimation(kSlideMs, this)) {
    setObjectName(QStringLiteral("support-tabs"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slide_->setCurve(Curves::ease());
    connect(slide_, &ViewAnimation::valueChanged, this, [this] { update(); });
}

void SupportTabBar::setLabels(const QStringList& labels) {
    labels_ = labels;
    updateGeometry();
    update();
}

void SupportTabBar::setCurrentIndex(int index, bool animated) {
    if (index < 0 || index >= int(labels_.size())) return;
    const bool changed = index != current_;
    current_ = index;
    if (animated)
        slide_->animateTo(index);
    else
        slide_->setValue(index);
    // The label colours and weights follow current_, so they need a repaint of their own. The
    // signal comes last and only for a real change, so a slot that reads currentIndex() gets the
    // new tab.
    update();
    if (changed) emit currentChanged(index);
}

double SupportTabBar::indicatorPosition() const { return slide_->value(); }

QFont SupportTabBar::labelFont(bool selected) const {
    return AppTheme::of(this).font(AppTheme::TextStyle::titleSmall, RM::fontSize(15),
                                   selected ? QFont::DemiBold : QFont::Normal);
}

QSize SupportTabBar::sizeHint() const { return {320, int(RM::scaled(48))}; }

QRectF SupportTabBar::tabRect(int index) const {
    // At least one slot, so an empty list does not divide by zero. With width 320 and two labels,
    // w is 160, and index 0 in a right-to-left layout takes slot 1, starting at x = 160.
    const int count = std::max<int>(1, int(labels_.size()));
    const double w = double(width()) / count;
    // Tabs run in reading order: the first one on the right in a right-to-left layout.
    const int slot = layoutDirection() == Qt::RightToLeft ? count - 1 - index : index;
    return QRectF(slot * w, 0, w, height());
}

void SupportTabBar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::withOpacity(theme.outline, 0.25), 1));
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    for (int i = 0; i < int(labels_.size()); ++i) {
        const bool selected = i == current_;
        p.setFont(labelFont(selected));
        p.setPen(selected ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.6));
        const QRectF box = tabRect(i);
        p.drawText(box, Qt::AlignCenter, QFontMetricsF(p.font()).elidedText(labels_[i], Qt::ElideRight, box.width() - 8));
    }
    if (labels_.isEmpty()) return;
    // The bar between the two tabs' places as it slides.
    const QRectF from = tabRect(0);
    const QRectF to = tabRect(int(labels_.size()) - 1);
    // Turns the slide value into a fraction of the way from the first tab to the last: with three
    // tabs, value 1 gives 0.5. Since tabRect mirrors both ends, the bar also slides the right way
    // in a right-to-left layout.
    const double t = labels_.size() > 1 ? slide_->value() / (labels_.size() - 1) : 0;
    const double x = from.left() + (to.left() - from.left()) * t;
    const double bar = RM::scaled(3);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.primary);
    p.drawRoundedRect(QRectF(x + from.width() * 0.15, height() - bar, from.width() * 0.7, bar), bar / 2, bar / 2);
}

void SupportTabBar::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < int(labels_.size()); ++i) {
        // Edges count as inside, so a release exactly on a shared border goes to the lower index.
        if (!tabRect(i).contains(event->position())) continue;
        ViewHaptics::playTap();
        setCurrentIndex(i, true);
        return;
    }
}

}  // namespace nimbara
