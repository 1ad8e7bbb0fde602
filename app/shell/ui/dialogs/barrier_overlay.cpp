#include "app/shell/ui/dialogs/barrier_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace nimbara {

BarrierOverlay::BarrierOverlay(QWidget* window, QColor barrier) : QWidget(window), barrier_(barrier) {}

void BarrierOverlay::followWindow() {
    if (QWidget* window = parentWidget()) window->installEventFilter(this);
    relayout();
}

bool BarrierOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void BarrierOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), barrier_);
}

void BarrierOverlay::mousePressEvent(QMouseEvent* event) {
    barrierPressed_ = !card()->geometry().contains(event->position().toPoint());
    event->accept();
}

void BarrierOverlay::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = !card()->geometry().contains(event->position().toPoint());
    const bool tapped = barrierPressed_ && outside;
    barrierPressed_ = false;
    event->accept();
    if (tapped) dismiss();
}

void BarrierOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace nimbara
