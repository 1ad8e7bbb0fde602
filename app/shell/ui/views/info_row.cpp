/*
 * Lays out a label and a value side by side in a 2 to 3 split, the value being either a text made
 * here or a view handed in. The constructor fixes the order of the layout's items, and restyle()
 * fills in spacing, fonts and colours, at first and again on each restyle event.
 */
#include "app/shell/ui/views/info_row.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
// Flex share: the width comes from the stretch factors alone, not from the text.
void flex(QWidget* w) {
    // Ignored drops the width hint, so long text does not shift the split: 216 px with a gap of 16
    // gives 80 and 120, if no minimum width interferes. The height-for-width flag is carried over,
    // as a new policy starts without it and wrapped text would get the wrong height.
    QSizePolicy p(QSizePolicy::Ignored, QSizePolicy::Preferred);
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}
}  // namespace

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* valueView, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(label)), valueView_(valueView) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    label_->setWordWrap(true);
    flex(label_);
    row->addWidget(label_, 2, Qt::AlignTop);
    // A placeholder for the gap: restyle() finds it as item 1 and gives it its width, so it must
    // stay between label and value.
    row->addSpacing(0);
    if (!valueView_) {
        value_ = new TextLabel(value);
        value_->setWordWrap(true);
        value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        valueView_ = value_;
    }
    flex(valueView_);
    row->addWidget(valueView_, 3, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    restyle();
}

bool InfoRow::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void InfoRow::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    auto* row = static_cast<QHBoxLayout*>(layout());
    const QMarginsF pad = RM::paddingOnly({.bottom = 8});
    row->setContentsMargins(0, 0, 0, qRound(pad.bottom()));
    if (auto* gap = row->itemAt(1)->spacerItem()) {
        gap->changeSize(qRound(RM::scaled(16)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // changeSize() does not tell the layout, which would go on using its cached sizes.
        row->invalidate();
    }
    label_->setFont(theme.font(AppTheme::TextStyle::bodyMedium));
    label_->setColor(theme.onSurfaceVariant);
    // Null when a view was handed in; that view's font and colours are left alone.
    if (value_) {
        value_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 0, 500));
        value_->setColor(theme.onSurface);
    }
}

}  // namespace nimbara
