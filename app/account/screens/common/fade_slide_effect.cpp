#include "app/account/screens/common/fade_slide_effect.h"

#include "app/shell/ui/motion/screen_entrance_animations.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace nimbara {

FadeSlideEffect* FadeSlideEffect::install(QWidget* view) {
    auto* effect = new FadeSlideEffect;
    effect->view_ = view;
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
    QWidget* view = view_.data();
    if (!view) return;
    // Qt's source pixmap of a widget is the whole widget in a new pixmap on every call
    // (it keeps none for widgets, and its device coordinates clip nothing either): a
    // page column's every frame of its fade. The same picture, drawn the same way,
    // comes from a kept pixmap into which only the part this frame shows is redrawn:
    // what the painter's clip lets through, moved back by the offset.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QSize size = view->size() * ratio;
    if (drawn_.size() != size || drawn_.devicePixelRatio() != ratio) {
        drawn_ = QPixmap(size);
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
    }
    QRectF shown = boundingRectFor(QRectF(view->rect()));
    const QRegion system = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    if (!system.isEmpty()) {
        // The system clip is in device pixels; the world transform maps into the same device.
        const QRectF device(QPointF(system.boundingRect().topLeft()) / ratio, QSizeF(system.boundingRect().size()) / ratio);
        bool invertible = false;
        const QTransform back = painter->worldTransform().inverted(&invertible);
        if (invertible) shown &= back.mapRect(device);
    }
    if (painter->hasClipping()) shown &= painter->clipBoundingRect();
    // A pixel on either side: the offset is fractional and the drawing rounds it.
    const QRect part = shown.translated(-offset_).toAlignedRect().adjusted(-1, -1, 1, 1) & view->rect();
    if (part.isEmpty()) return;
    {
        QPainter clear(&drawn_);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(part, Qt::transparent);
    }
    view->render(&drawn_, part.topLeft(), QRegion(part), QWidget::DrawChildren);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawPixmap(offset_, drawn_);
    painter->restore();
}

}  // namespace nimbara
