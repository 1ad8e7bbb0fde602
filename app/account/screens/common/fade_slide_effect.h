#pragma once

#include <QGraphicsEffect>
#include <QPointF>

namespace nimbara {

// Draws a view at an opacity and moved by an offset, without touching its layout:
// how the account pages run their entrances. Installed for the run and removed
// at its end (remove()), so a settled page paints as it would without it.
class FadeSlideEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeSlideEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    // Installs a fresh effect on `view` (replacing any other) and answers it.
    static FadeSlideEffect* install(QWidget* view);
    // Takes the effect off `view` when it is one of these.
    static void remove(QWidget* view);

    double opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    void set(double opacity, QPointF offset);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double opacity_ = 1;
    QPointF offset_;
};

}  // namespace nimbara
