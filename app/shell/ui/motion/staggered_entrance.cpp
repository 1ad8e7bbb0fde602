/*
 * Fades and lifts list items into place one after another from a single controller run. attach()
 * gives an item a graphics effect that works out its own progress from the shared controller value
 * at each paint, and each controller change asks the effects to repaint. When the run finishes or
 * the entrance is destroyed, end() takes the effects off again.
 */
#include "app/shell/ui/motion/staggered_entrance.h"

#include "app/shell/ui/motion/cubic_curves.h"

#include <QGraphicsEffect>
#include <QPainter>

#include <algorithm>

namespace nimbara {

namespace {

class ItemEntranceEffect final : public QGraphicsEffect {
public:
    ItemEntranceEffect(const StaggeredEntrance* entrance, int index, QObject* parent)
        : QGraphicsEffect(parent), entrance_(entrance), index_(index) {}

    // Items are drawn up to the full rise below their place, so the bounds grow downwards by that
    // much; otherwise the lower part would be clipped.
    QRectF boundingRectFor(const QRectF& rect) const override {
        return entrance_ ? rect.adjusted(0, 0, 0, entrance_->riseAt(0)) : rect;
    }

protected:
    void draw(QPainter* painter) override {
        if (!entrance_) {
            drawSource(painter);
            return;
        }
        const double value = StaggeredEntrance::itemValue(index_, entrance_->controllerValue());
        if (value <= 0) return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(painter->opacity() * value);
        painter->drawPixmap(offset + QPointF(0, entrance_->riseAt(value)), pixmap);
        painter->restore();
    }

private:
    // The entrance may go before its items (a page's children go in turn).
    QPointer<const StaggeredEntrance> entrance_;
    int index_;
};

}  // namespace

StaggeredEntrance::StaggeredEntrance(double rise, QObject* parent)
    : QObject(parent), rise_(rise), controller_(kDurationMs, this) {
    connect(&controller_, &ViewAnimation::valueChanged, this, &StaggeredEntrance::repaintItems);
    connect(&controller_, &ViewAnimation::finished, this, &StaggeredEntrance::end);
}

StaggeredEntrance::~StaggeredEntrance() { end(); }

double StaggeredEntrance::itemValue(int index, double t) {
    // Item 3 runs from 0.24 to 0.54, so at t = 0.39 it is halfway before easing. From item 12 on
    // the start is held at 0.9 and the end at 1.0, which keeps the divisor below above zero.
    const double start = std::clamp(index * 0.08, 0.0, 0.9);
    const double end = std::clamp(start + 0.3, start, 1.0);
    const double local = std::clamp((t - start) / (end - start), 0.0, 1.0);
    static const QEasingCurve curve = Curves::easeOutCubic();
    return curve.valueForProgress(local);
}

void StaggeredEntrance::start() {
    ended_ = false;
    // animateTo() starts from the current value, so a repeated start has to go back to 0 first.
    controller_.setValue(0);
    controller_.animateTo(1);
}

void StaggeredEntrance::attach(QWidget* item, int index) {
    if (ended_ || !item) return;
    // The widget takes ownership of the effect; setting another one, or null as end() does,
    // deletes it.
    item->setGraphicsEffect(new ItemEntranceEffect(this, index, item));
    items_.emplace_back(item);
}

void StaggeredEntrance::repaintItems() {
    for (const QPointer<QWidget>& item : items_)
        if (item && item->graphicsEffect()) item->graphicsEffect()->update();
}

void StaggeredEntrance::end() {
    ended_ = true;
    for (const QPointer<QWidget>& item : items_)
        if (item) item->setGraphicsEffect(nullptr);
    items_.clear();
}

}  // namespace nimbara
