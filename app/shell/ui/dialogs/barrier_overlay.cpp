/*
 * Paints the barrier and the card's shadow, and turns input outside the card into dismiss(). A
 * subclass supplies the card and its placement, then calls followWindow(), which watches the
 * parent for resizes and does the first layout. Painting asks shadowImage() for a blurred mask
 * that is rebuilt only when the card size, pixel ratio or shadow changes. Showing and hiding the
 * overlay engage and release the focus trap.
 */
#include "app/shell/ui/dialogs/barrier_overlay.h"

#include "app/shell/ui/dialogs/focus_trap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbara {

namespace {

// One box-blur pass over `count` bytes spaced `step` apart, radius r.
void boxBlurLine(uchar* line, int count, int step, int r, std::vector<uchar>& scratch) {
    // The results overwrite `line`, so the sums read from an untouched copy; otherwise blurred
    // values would feed into later ones.
    scratch.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) scratch[std::size_t(i)] = line[std::ptrdiff_t(i) * step];
    // A running sum makes the cost independent of r. With r = 1 and bytes 0, 255, 0 the window is
    // 3, the sum stays 255 and each byte becomes (255 + 1) / 3 = 85.
    const int window = 2 * r + 1;
    int sum = 0;
    // Edges count as transparent.
    for (int i = 0; i <= r && i < count; ++i) sum += scratch[std::size_t(i)];
    for (int i = 0; i < count; ++i) {
        line[std::ptrdiff_t(i) * step] = uchar((sum + window / 2) / window);
        // Slides the window one place for the next byte: one value enters on the right and one
        // leaves on the left, each only if it lies inside the line.
        const int in = i + r + 1;
        const int out = i - r;
        if (in < count) sum += scratch[std::size_t(in)];
        if (out >= 0) sum -= scratch[std::size_t(out)];
    }
}

// Three box passes each way: close to a Gaussian of about a third of `radius`.
void blurAlpha(QImage& mask, int radius) {
    // A radius of 24 gives passes of radius 8; the minimum of 1 means even radius 0 blurs
    // slightly.
    const int r = std::max(1, int(std::lround(radius / 3.0)));
    std::vector<uchar> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < mask.height(); ++y) boxBlurLine(mask.scanLine(y), mask.width(), 1, r, scratch);
        for (int x = 0; x < mask.width(); ++x)
            boxBlurLine(mask.bits() + x, mask.height(), int(mask.bytesPerLine()), r, scratch);
    }
}

}  // namespace

BarrierOverlay::BarrierOverlay(QWidget* window, QColor barrier)
    : QWidget(window), barrier_(barrier), trap_(new FocusTrap(this)) {}

void BarrierOverlay::followWindow() {
    // The overlay gets no resize event of its own when the window changes, so it listens to its
    // parent's.
    if (QWidget* window = parentWidget()) window->installEventFilter(this);
    relayout();
    // The shadow lies outside the card: a moved card leaves none behind.
    update();
}

bool BarrierOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        relayout();
        update();
    }
    // The event is only observed, so the window still handles its resize.
    return QWidget::eventFilter(watched, event);
}

void BarrierOverlay::setCardShadow(const CardShadow& shadow) {
    shadow_ = shadow;
    // The cache check compares only size and pixel ratio, so a new colour, radius or corner would
    // go unnoticed if the old image stayed.
    shadowImage_ = QImage();
    update();
}

// Reads shadow_ without a check: call it only when a shadow is set, as paintEvent() does.
const QImage& BarrierOverlay::shadowImage(const QSize& cardSize, double dpr) {
    if (!shadowImage_.isNull() && shadowCardSize_ == cardSize && shadowDpr_ == dpr) return shadowImage_;
    shadowCardSize_ = cardSize;
    shadowDpr_ = dpr;
    // Room on each side for the blur to spread. A 300x200 card with blur 24 needs 348x248 logical
    // pixels, or 696x496 at pixel ratio 2.
    const int pad = int(std::ceil(shadow_->blurRadius));
    const QSize logical = cardSize + QSize(2 * pad, 2 * pad);
    QImage mask(logical * dpr, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner block ends the painter before blurAlpha() works on the same pixels.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(pad, pad), QSizeF(cardSize)), shadow_->cornerRadius, shadow_->cornerRadius);
        p.fillPath(shape, Qt::black);
    }
    blurAlpha(mask, int(std::lround(shadow_->blurRadius * dpr)));
    const QColor& color = shadow_->color;
    if (color.red() == 0 && color.green() == 0 && color.blue() == 0) {
        // A black shadow is its mask (an alpha-only image is drawn as black), a quarter
        // of the memory of a coloured one; it is kept as long as the dialog is open.
        const int alpha = color.alpha();
        // Scales the mask by the colour's alpha, rounding to nearest: 128 at alpha 64 becomes
        // (8192 + 127) / 255 = 32.
        for (int y = 0; y < mask.height(); ++y) {
            uchar* line = mask.scanLine(y);
            for (int x = 0; x < mask.width(); ++x) line[x] = uchar((line[x] * alpha + 127) / 255);
        }
        shadowImage_ = std::move(mask);
    } else {
        shadowImage_ = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&shadowImage_);
        // SourceIn replaces the colour but keeps the mask's coverage, multiplied by the colour's
        // own alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadowImage_.rect(), color);
    }
    // Makes the image draw at its logical size; set last, so the steps above work in device
    // pixels.
    shadowImage_.setDevicePixelRatio(dpr);
    return shadowImage_;
}

void BarrierOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), barrier_);
    QWidget* shown = card();
    if (!shadow_ || !shown || !shown->isVisibleTo(this) || shown->size().isEmpty()) return;
    const QImage& image = shadowImage(shown->size(), devicePixelRatioF());
    // Must equal the padding in shadowImage(), or the shadow shifts against the card.
    const int pad = int(std::ceil(shadow_->blurRadius));
    p.drawImage(QPointF(shown->pos()) + shadow_->offset - QPointF(pad, pad), image);
}

void BarrierOverlay::mousePressEvent(QMouseEvent* event) {
    // Remembers where the press began, so a drag out of the card and released on the barrier does
    // not dismiss.
    barrierPressed_ = !card()->geometry().contains(event->position().toPoint());
    event->accept();
}

void BarrierOverlay::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = !card()->geometry().contains(event->position().toPoint());
    const bool tapped = barrierPressed_ && outside;
    barrierPressed_ = false;
    event->accept();
    // Comes last, after the flag is cleared, so no member is touched once a subclass has reacted
    // to the dismissal.
    if (tapped) dismiss();
}

void BarrierOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BarrierOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    trap_->engage();
}

void BarrierOverlay::hideEvent(QHideEvent* event) {
    // Released before the base class handles the hide, the reverse of the order in showEvent().
    trap_->release();
    QWidget::hideEvent(event);
}

bool BarrierOverlay::focusNextPrevChild(bool next) {
    // When the trap declines, Qt's usual tab order applies.
    return trap_->cycle(next) || QWidget::focusNextPrevChild(next);
}

}  // namespace nimbara
