#include "app/shell/ui/views/text_label.h"

#include <QEvent>

namespace nimbara {

TextLabel::TextLabel(const QString& text, QWidget* parent) : QLabel(parent), text_(text) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    render();
}

void TextLabel::setPlainText(const QString& text) {
    text_ = text;
    render();
}

void TextLabel::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void TextLabel::setLineHeight(double factor) {
    lineHeight_ = factor;
    render();
}

void TextLabel::setPreferOneLine(bool on) {
    preferOneLine_ = on;
    updateGeometry();
}

QSize TextLabel::sizeHint() const {
    if (!preferOneLine_ || !wordWrap()) return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, text_);
    const int w = r.width() + m.left() + m.right() + 2 * margin() + 1;
    return QSize(w, heightForWidth(w));
}

void TextLabel::setOwnDirection(bool on) {
    ownDirection_ = on;
    render();
}

void TextLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) render();
}

void TextLabel::render() {
    // A paragraph takes its direction from its first letter, so in a right-to-left
    // layout a Latin name or a number would start on the left. A right-to-left mark
    // before each paragraph starts it on the layout's start side; the Latin run inside
    // keeps its own order.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (ownDirection_) {
        // A plain label orders the text in its first letter's direction and would put
        // it on that direction's side: the side is the layout's, named absolutely.
        setTextFormat(Qt::PlainText);
        const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment((alignment() & Qt::AlignVertical_Mask) | side | Qt::AlignAbsolute);
        setText(text_);
        return;
    }
    if (lineHeight_ <= 0) {
        setTextFormat(Qt::PlainText);
        if (!rtl) {
            setText(text_);
        } else {
            QString marked = text_;
            marked.replace(QLatin1Char('\n'), QStringLiteral("\n\u200F"));
            setText(QChar(0x200F) + marked);
        }
        return;
    }
    // Line height needs rich text; the text itself is escaped and its blanks kept
    // (pre-wrap), so it shows exactly as plain text would.
    setTextFormat(Qt::RichText);
    QString escaped = text_.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    setText(QStringLiteral("<div") + (rtl ? QStringLiteral(" dir=\"rtl\"") : QString()) +
            QStringLiteral(" style=\"white-space:pre-wrap; line-height:") +
            QString::number(qRound(lineHeight_ * 100)) + QStringLiteral("%;\">") + escaped +
            QStringLiteral("</div>"));
}

}  // namespace nimbara
