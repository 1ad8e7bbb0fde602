#include "app/account/screens/common/fade_slide_effect.h"

#include <QPainter>
#include <QWidget>

namespace nimbara {

FadeSlideEffect* FadeSlideEffect::install(QWidget* view) {
    auto* effect = new FadeSlideEffect;
    view->setGraphicsEffect(effect);  // the view owns it
    return effect;
}

void FadeSlideEffect::remove(QWidget* view) {
    if (view && qobject_cast<FadeSlideEffect*>(view->graphicsEffect())) view->setGraphicsEffect(nullptr);
}

void FadeSlideEffect::set(double opacity, QPointF offset) {
    if (opacity == opacity_ && offset == offset_) return;
    const bool moved = offset != offset_;
    opacity_ = opacity;
    offset_ = offset;
    if (moved) updateBoundingRect();
    update();
}

QRectF FadeSlideEffect::boundingRectFor(const QRectF& rect) const { return rect.united(rect.translated(offset_)); }

void FadeSlideEffect::draw(QPainter* painter) {
    if (opacity_ <= 0) return;
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawPixmap(QPointF(origin) + offset_, pixmap);
    painter->restore();
}

}  // namespace nimbara
