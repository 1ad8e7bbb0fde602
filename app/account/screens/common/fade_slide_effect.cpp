#include "app/account/screens/common/fade_slide_effect.h"

#include "app/shell/ui/motion/screen_entrance_animations.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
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

void FadeSlideEffect::follow(QWidget* view, ScreenEntranceAnimations* entrance, Slide slide, bool fadeWithProgress) {
    QPointer<QWidget> target(view);
    QPointer<ScreenEntranceAnimations> source(entrance);
    auto apply = [target, source, slide, fadeWithProgress] {
        if (!target || !source) return;
        const bool running = source->controller()->state() == QAbstractAnimation::Running;
        if (!running && (source->value() >= 1.0 || source->value() <= 0.0)) {
            remove(target);
            return;
        }
        auto* effect = qobject_cast<FadeSlideEffect*>(target->graphicsEffect());
        if (!effect) effect = install(target);
        const QPointF unit = slide ? slide(*source) : source->slideOffset();
        effect->set(fadeWithProgress ? source->progressValue() : source->opacity(), QPointF(unit.x() * target->width(), unit.y() * target->height()));
    };
    QObject::connect(entrance, &ScreenEntranceAnimations::ticked, view, apply);
    QObject::connect(entrance->controller(), &QAbstractAnimation::finished, view, apply);
    apply();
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
