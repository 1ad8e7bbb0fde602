#include "app/shell/ui/views/page_scaffold.h"

#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

PageScaffold::PageScaffold(QWidget* child, std::optional<QColor> background, QWidget* parent)
    : QWidget(parent), child_(child ? child : new QWidget), background_(background) {
    // Metrics of the window it is built into; a page built on its own reads them when
    // it is placed in a window or shown.
    if (parent) RM::init(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child_);
}

QColor PageScaffold::background() const {
    return background_.value_or(AppTheme::of(this).background);
}

bool PageScaffold::event(QEvent* e) {
    if (isRestyleEvent(e)) update();
    if (e->type() == QEvent::ParentChange && parentWidget()) initMetrics();
    return QWidget::event(e);
}

void PageScaffold::initMetrics() {
    // A page that is its own window and not shown yet has no real size to read.
    if (isWindow() && !isVisible()) return;
    const double w = RM::width();
    const double h = RM::height();
    RM::init(this);
    if (RM::width() != w || RM::height() != h) notifyMetricsChanged(window());
}

void PageScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    initMetrics();
}

void PageScaffold::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    initMetrics();
}

void PageScaffold::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const bool dark = theme.isDark();
    const QColor bg = background();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF page(rect());

    // 1. Diagonal wash: primary tint, plain, secondary tint.
    QLinearGradient wash(page.topLeft(), page.bottomRight());
    wash.setColorAt(0, AppTheme::blend(bg, theme.primary, dark ? 0.11 : 0.065));
    wash.setColorAt(0.52, bg);
    wash.setColorAt(1, AppTheme::blend(bg, theme.secondary, dark ? 0.06 : 0.045));
    p.fillRect(page, wash);

    // 2. Corner ornament: three rings and a shield outline, reaching past the
    //    top-right corner.
    const double side = RM::scaled(260);
    const QRectF ornament(page.right() + RM::scaled(68) - side, -RM::scaled(78), side, side);
    const QPointF centre = ornament.center();
    p.save();
    p.setOpacity(dark ? 0.16 : 0.13);
    p.setPen(QPen(theme.primary, RM::scaled(1.2)));
    p.setBrush(Qt::NoBrush);
    for (double d : {248.0, 176.0, 104.0}) {
        const double r = RM::scaled(d) / 2;
        p.drawEllipse(centre, r, r);
    }
    const double iconSide = RM::iconSize(42);
    QPainterPath shield = AppIcons::shieldIcon.path(iconSide);
    const QRectF bounds = shield.boundingRect();
    shield.translate(centre - bounds.center());
    p.setPen(QPen(theme.primary, std::max(1.0, iconSide / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shield);
    p.restore();

    // 3. Left ornament: one ring reaching past the left edge.
    const double ring = RM::scaled(180);
    const QRectF left(-RM::scaled(105), RM::scaled(112), ring, ring);
    const double stroke = RM::scaled(2);
    p.setPen(QPen(AppTheme::withOpacity(theme.secondary, dark ? 0.07 : 0.09), stroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(left.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
}

}  // namespace nimbara
