#include "app/shell/ui/views/text_label.h"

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

void TextLabel::render() {
    if (lineHeight_ <= 0) {
        setTextFormat(Qt::PlainText);
        setText(text_);
        return;
    }
    // Line height needs rich text; the text itself is escaped and its blanks kept
    // (pre-wrap), so it shows exactly as plain text would.
    setTextFormat(Qt::RichText);
    QString escaped = text_.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    setText(QStringLiteral("<div style=\"white-space:pre-wrap; line-height:") +
            QString::number(qRound(lineHeight_ * 100)) + QStringLiteral("%;\">") + escaped +
            QStringLiteral("</div>"));
}

}  // namespace nimbara
