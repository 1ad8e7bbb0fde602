/*
 * Draws a one-line text button that shrinks its font when the text is wider than the widget.
 * fittedFont() derives the size from the current width on each paint and leaves the widget's own
 * font alone, so the text grows back when there is room again. The size hints use the unshrunk
 * font, so a layout offers the full width when it can.
 */
#include "app/shell/ui/views/fitted_text_button.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace nimbara {

FittedTextButton::FittedTextButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedTextButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void FittedTextButton::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QFont FittedTextButton::fittedFont() const {
    QFont fitted = font();
    const double wide = QFontMetricsF(fitted).horizontalAdvance(text());
    // Besides text that fits, this catches empty text, which would divide by zero below, and a
    // button without width.
    if (wide <= width() || wide <= 0 || width() <= 0) return fitted;
    const double size = fitted.pointSizeF() > 0 ? fitted.pointSizeF() : fitted.pixelSize();
    // Text widths do not scale exactly with the size: step down until it fits.
    for (double scaled = std::floor(size * width() / wide * 10) / 10; scaled > 1; scaled -= 0.25) {
        // A font set in pixels reports a point size of -1 and must be scaled in pixels. Those are
        // whole numbers, so several steps may try the same size.
        if (fitted.pointSizeF() > 0)
            fitted.setPointSizeF(scaled);
        else
            fitted.setPixelSize(int(scaled));
        if (QFontMetricsF(fitted).horizontalAdvance(text()) <= width()) break;
    }
    return fitted;
}

QSize FittedTextButton::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height())));
}

QSize FittedTextButton::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void FittedTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(fittedFont());
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::ButtonText));
    // Left and right swap in a right-to-left layout.
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment_);
    p.drawText(rect(), int(aligned | Qt::AlignVCenter) | Qt::TextSingleLine, text());
    if (FocusRing::shown(this)) FocusRing::paint(p, QRectF(rect()), 4, AppTheme::of(this));
}

void FittedTextButton::keyPressEvent(QKeyEvent* event) {
    if (!FocusRing::pressOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}


}  // namespace nimbara
