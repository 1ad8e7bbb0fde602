/*
 * Puts the child in a padded frame inside a scroll area, and recomputes the padding on each
 * restyle event.
 */
#include "app/shell/ui/dialogs/dialog_body.h"

#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

DialogBody::DialogBody(QWidget* child, QWidget* parent) : QScrollArea(parent), child_(child), frame_(new QWidget) {
    auto* layout = new QVBoxLayout(frame_);
    layout->setSpacing(0);
    layout->addWidget(child_);
    // The stretch takes spare height, so a short child stays at the top and is not spread out.
    layout->addStretch(1);
    setWidget(frame_);
    // The frame follows the viewport's size, which lets text wrap to the dialog's width.
    setWidgetResizable(true);
    AppScrollBehavior::apply(this, ScrollPhysics::clamping);
    // Neither viewport nor frame fills itself, so the dialog's own background shows through.
    viewport()->setAutoFillBackground(false);
    frame_->setAutoFillBackground(false);  // setWidget() turned it on
    restyle();
}

bool DialogBody::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QScrollArea::event(e);
}

void DialogBody::restyle() {
    const QMarginsF m = RM::paddingOnly({.left = 24, .top = 16, .right = 24, .bottom = 16});
    frame_->layout()->setContentsMargins(qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom()));
}

}  // namespace nimbara
