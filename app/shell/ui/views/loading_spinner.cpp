/*
 * Draws an arc that turns while it lengthens and shortens, driven by one looping animation.
 * Showing the widget starts the loop and hiding it stops it; each animation value just requests a
 * repaint, and painting reads that value back to compute the arc.
 */
#include "app/shell/ui/views/loading_spinner.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/motion/view_animation.h"

#include <QPainter>
#include <QtMath>

#include <cmath>

namespace nimbara {

namespace {
constexpr qint64 kCycleMs = 1600;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

LoadingSpinner::LoadingSpinner(double size, std::optional<QColor> color, double strokeWidth, QWidget* parent)
    : QWidget(parent), size_(size), color_(color), stroke_(strokeWidth), spin_(new ViewAnimation(kCycleMs, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(spin_, &ViewAnimation::valueChanged, this, [this] { update(); });
}

void LoadingSpinner::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void LoadingSpinner::setIndicatorSize(double size) {
    size_ = size;
    updateGeometry();
    update();
}

bool LoadingSpinner::isSpinning() const {
    return spin_->isRunning();
}

QSize LoadingSpinner::sizeHint() const {
    const int side = qCeil(size_);
    return QSize(side, side);
}

void LoadingSpinner::showEvent(QShowEvent*) {
    spin_->repeat(0, 1);
}

void LoadingSpinner::hideEvent(QHideEvent*) {
    spin_->stop();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
    const QColor colour = color_.value_or(AppTheme::of(this).primary);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min<double>(size_, std::min(width(), height()));
    const QRectF square(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    // The pen paints half its width on either side of the path, so this inset keeps the outer edge
    // inside the square.
    const QRectF ring = square.adjusted(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
    const double t = spin_->value();
    // Two turns per cycle while the arc grows and shrinks.
    const double startDeg = t * 720.0;
    // Ranges from 60 degrees (t = 0.75) to 270 (t = 0.25). At t = 0 and t = 1 the sine has the
    // same size, so the loop restarts without a jump.
    const double sweepDeg = 60.0 + 210.0 * std::abs(std::sin(kPi * (t + 0.25)));
    p.setPen(QPen(colour, stroke_, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Sixteenths of a degree; Qt counts anticlockwise, so the minus signs make the arc turn
    // clockwise.
    p.drawArc(ring, qRound(-startDeg * 16), qRound(-sweepDeg * 16));
}

}  // namespace nimbara
