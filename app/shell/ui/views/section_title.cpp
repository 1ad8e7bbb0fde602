/*
 * Paints a small gradient bar and lays it out before a wrapping title, with the rest of the row
 * left empty. The constructor sets up the row with a gap of zero, and restyle() gives the bar, the
 * gap and the font their sizes, once at construction and again on each restyle event.
 */
#include "app/shell/ui/views/section_title.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace nimbara {

using RM = ResponsiveMetrics;

class SectionTitle::Bar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, theme.secondary);
        g.setColorAt(1, theme.primary);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // Half the width as the radius turns the ends into half circles: a bar 4 wide gets a
        // radius of 2.
        const double radius = r.width() / 2;
        p.drawRoundedRect(r, radius, radius);
    }
};

SectionTitle::SectionTitle(const QString& title, QWidget* parent)
    : QWidget(parent), bar_(new Bar), title_(new TextLabel(title)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addSpacing(0);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    title_->setWordWrap(true);
    title_->setPreferOneLine(true);
    // The row spans the width (heights of wrapping text are asked at full width); the
    // bar and title keep to the left at their own width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    restyle();
}

bool SectionTitle::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void SectionTitle::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    // At least one pixel each way, so the bar does not vanish when a scaled size such as 0.4
    // rounds to 0.
    bar_->setFixedSize(qMax(1, qRound(RM::scaled(4))), qMax(1, qRound(RM::scaled(18))));
    if (auto* row = qobject_cast<QHBoxLayout*>(layout())) {
        // Index 1 is the spacer between bar and title; an item inserted before it would break this
        // lookup.
        if (auto* gap = row->itemAt(1)->spacerItem()) {
            gap->changeSize(qRound(RM::scaled(8)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row->invalidate();
        }
    }
    QFont f = theme.font(AppTheme::TextStyle::titleMedium, 0, 800);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    title_->setFont(f);
    title_->setColor(theme.onSurface);
    // The colours may change while the size does not, so the repaint is asked for explicitly.
    bar_->update();
}

}  // namespace nimbara
