/*
 * Paints a single line of text cut to the widget's current width. The full text stays in text_,
 * and displayedText() works out the cut anew on each paint, so a resize leaves no stored result to
 * refresh. Mouse events pass through to the widget beneath, so a label can lie on a tappable one.
 */
#include "app/shell/ui/views/elided_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace nimbara {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString ElidedLabel::displayedText() const {
    // Plain text on one line: line breaks in the text are shown as blanks.
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font()).elidedText(oneLine, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up plus one spare pixel: an advance of 80.2 asks for 82, so rounding alone does not
    // cause an ellipsis.
    return QSize(qCeil(fm.horizontalAdvance(text_)) + 1, qCeil(fm.height()));
}

QSize ElidedLabel::minimumSizeHint() const {
    // Width 0 lets a layout squeeze the label below its hint; the ellipsis takes up the loss.
    return QSize(0, qCeil(QFontMetricsF(font()).height()));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, displayedText());
}

}  // namespace nimbara
