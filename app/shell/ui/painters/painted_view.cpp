/*
 * Owns one painter and turns a differing replacement or an animation tick into update(), which
 * leaves the drawing to a later paintEvent.
 */
#include "app/shell/ui/painters/painted_view.h"

#include <QPainter>
#include "app/shell/ui/motion/view_animation.h"

namespace nimbara {

PaintedView::PaintedView(std::unique_ptr<CustomPainter> painter, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    listen();
}

void PaintedView::setPainter(std::unique_ptr<CustomPainter> painter) {
    // Asked before the move below destroys the old painter; a null on either side counts as a
    // change.
    const bool repaint = !painter_ || !painter || painter->shouldRepaint(*painter_);
    painter_ = std::move(painter);
    listen();
    if (repaint) update();
}

void PaintedView::listen() {
    // Without this, the previous painter's animation would go on repainting the widget.
    disconnect(tick_);
    if (!painter_) return;
    if (const ViewAnimation* anim = painter_->repaintSource())
        tick_ = connect(anim, &ViewAnimation::valueChanged, this, [this] { update(); });
}

void PaintedView::paintEvent(QPaintEvent*) {
    if (!painter_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    painter_->paint(p, QSizeF(size()));
}

}  // namespace nimbara
