/*
 * Wraps plain text itself and draws at most a set number of lines, with an ellipsis when something
 * was left out. One routine breaks the text for a given width, and both the height calculation and
 * the painting use it, so the space asked for matches what is drawn. Nothing is cached: the lines
 * are worked out anew on each request from the current text, font and direction. Setters that can
 * change the wrapping therefore also ask the parent layout to measure again.
 */
#include "app/notices/common/line_clamp_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nimbara {

namespace {

constexpr QChar kEllipsis(0x2026);

// The direction of the paragraph's first strong letter; `fallback` when it has none.
Qt::LayoutDirection ownDirection(const QString& paragraph, Qt::LayoutDirection fallback) {
    // Digits, blanks and punctuation are passed over, so "12 abc" counts as left-to-right because
    // of the "a".
    for (const QChar c : paragraph) {
        switch (c.direction()) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return fallback;
}

}  // namespace

LineClampLabel::LineClampLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineClampLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void LineClampLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    updateGeometry();
    update();
}

// Colour does not affect the size, so a repaint is enough.
void LineClampLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QStringList LineClampLabel::displayedLines(int width) const {
    QStringList texts;
    for (const Line& line : lines(width)) texts << line.text;
    return texts;
}

// Each paragraph is laid out in its own writing direction (a Latin sentence in a
// right-to-left page keeps its full stop at its end); lines sit on the page's side.
std::vector<LineClampLabel::Line> LineClampLabel::lines(int width) const {
    std::vector<Line> lines;
    if (text_.isEmpty() || width <= 0) return lines;
    const QFontMetricsF metrics(font());
    // Paragraph by paragraph, each wrapped at the width.
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    bool cut = false;
    for (qsizetype p = 0; p < paragraphs.size() && !cut; ++p) {
        const Qt::LayoutDirection direction = ownDirection(paragraphs[p], layoutDirection());
        QTextLayout layout(paragraphs[p], font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        // One line more than allowed is created on purpose: if it is valid, the text does not fit.
        // With a maximum of 2 and a paragraph of 3 lines, the third sets `cut` and is not stored.
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (int(lines.size()) == maxLines_) {
                cut = true;
                break;
            }
            // A line's trailing blanks take no room at its end.
            QString shown = paragraphs[p].mid(line.textStart(), line.textLength());
            while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
            lines.push_back({shown, direction});
        }
        layout.endLayout();
        // The lines may run out exactly at the end of a paragraph; one still to come, even a blank
        // one, then counts as cut text.
        if (!cut && p + 1 < paragraphs.size() && int(lines.size()) == maxLines_) cut = true;
    }
    if (cut && !lines.empty()) {
        QString& text = lines.back().text;
        // The ellipsis is appended by hand because `elidedText` leaves a text that fits unchanged.
        // If the line is too wide with it, letters are removed until the ellipsis fits.
        const QString last = text.trimmed() + kEllipsis;
        text = metrics.elidedText(last, Qt::ElideRight, width);
        if (!text.endsWith(kEllipsis)) text = metrics.elidedText(last + kEllipsis, Qt::ElideRight, width);
    }
    return lines;
}

bool LineClampLabel::isClamped(int width) const {
    const QStringList lines = displayedLines(width);
    return !lines.isEmpty() && lines.back().endsWith(kEllipsis) && !text_.endsWith(kEllipsis);
}

// An empty text still gets the height of one line. The total is rounded up, so 3 lines at 17.6 ask
// for 53 pixels and the last is not clipped.
int LineClampLabel::heightForWidth(int width) const {
    const int lines = std::max<int>(1, int(displayedLines(width).size()));
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * lines));
}

QSize LineClampLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    int widest = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n')))
        widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(paragraph))));
    // The spare pixel keeps rounding from wrapping the widest paragraph. A width of 300 asks for
    // 301; 900 is capped at 480, and the height is then that of the wrapped text.
    const int w = std::min(widest + 1, 480);
    return {w, heightForWidth(w)};
}

// The zero width lets a layout squeeze the label, which then wraps or cuts its text.
QSize LineClampLabel::minimumSizeHint() const { return {0, int(std::ceil(QFontMetricsF(font()).lineSpacing()))}; }

void LineClampLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The font changes wrapping and line height; the layout direction is what paragraphs without a
    // strong letter fall back to.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) updateGeometry();
}

void LineClampLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const qreal step = QFontMetricsF(font()).lineSpacing();
    qreal y = 0;
    // The line's own direction orders its letters; the page's direction picks the side.
    QTextOption option(Qt::AlignAbsolute | Qt::AlignTop | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    // The lines are already broken; wrapping again here could push words out of the line's own
    // rectangle.
    option.setWrapMode(QTextOption::NoWrap);
    for (const Line& line : lines(width())) {
        option.setTextDirection(line.direction);
        p.drawText(QRectF(0, y, width(), step), line.text, option);
        y += step;
    }
}

}  // namespace nimbara
