#pragma once

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPointF>
#include <QPointer>

#include <functional>

namespace nimbara {

class ScreenEntranceAnimations;

// Draws a view at an opacity and moved by an offset, without touching its layout:
// how the account pages run their entrances. Installed for the run and removed
// at its end (remove()), so a settled page paints as it would without it.
class FadeSlideEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // Installs a fresh effect on `view` (replacing any other) and answers it.
    static FadeSlideEffect* install(QWidget* view);
    // Takes the effect off `view` when it is one of these.
    static void remove(QWidget* view);

    // The offset of a set-up in units of the view's size.
    using Slide = std::function<QPointF(const ScreenEntranceAnimations&)>;
    // Draws `view` as `entrance` says on each of its ticks (its fade, or its progress
    // with `fadeWithProgress`, and `slide`, by default the set-up's own slide), and
    // as itself while it is at rest at its start or end.
    static void follow(QWidget* view, ScreenEntranceAnimations* entrance, Slide slide = {},
                       bool fadeWithProgress = false);

    double opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    void set(double opacity, QPointF offset);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    FadeSlideEffect() = default;

    double opacity_ = 1;
    QPointF offset_;
    // The view it draws (it is made only by install(), and the view owns it), and what
    // was last drawn of it, kept from frame to frame: each frame redraws only the part
    // that is exposed into it.
    QPointer<QWidget> view_;
    QPixmap drawn_;
};

}  // namespace nimbara
