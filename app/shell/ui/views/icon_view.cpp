/*
 * Paints one glyph in a fixed square, turned about its centre when asked. The setters store a
 * value and request a repaint, and setIconSize() also resizes the widget. Mouse events pass
 * through to the widget beneath.
 */
#include "app/shell/ui/views/icon_view.h"

#include <QPainter>
#include <QtMath>

namespace nimbara {

IconView::IconView(IconGlyph glyph, double size, QWidget* parent) : QWidget(parent), glyph_(glyph), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setIconSize(size);
}

void IconView::setGlyph(IconGlyph glyph) {
    glyph_ = glyph;
    update();
}

void IconView::setIconSize(double size) {
    size_ = size;
    // The box is rounded up but size_ keeps its fraction: 20.4 gives a 21 px box with the glyph
    // painted at 20.4.
    const int side = qCeil(size);
    setFixedSize(side, side);
    update();
}

void IconView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void IconView::setTurns(double turns) {
    turns_ = turns;
    update();
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    if (turns_ != 0) {
        // Rotation turns about the origin, so the centre is moved there and back again afterwards.
        p.translate(box.center());
        p.rotate(turns_ * 360.0);
        p.translate(-box.center());
    }
    glyph_.paint(p, box, size_, color_.isValid() ? color_ : palette().color(QPalette::WindowText), layoutDirection());
}

}  // namespace nimbara
