/*
 * Builds a labelled text entry with a length limit, a counter and an error line around either a
 * QLineEdit or a QPlainTextEdit. Edits of both kinds arrive in one handler, which cuts the text to
 * the limit, refreshes the counter, fits the height and then announces the result. Return keys are
 * caught by an event filter before the entry sees them. Colours and fonts come from the theme and
 * are applied again on each restyle event and whenever the error changes.
 */
#include "app/notices/common/limited_text_field.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/icon_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

const QColor kOrange(0xFF, 0x98, 0x00);

// The alpha value is written too, so half-transparent theme colours survive in the style sheet;
// the orange above becomes "#ffff9800".
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace

// With a limit of 3, "ab" followed by an emoji of two units is first cut to "ab" plus half of the
// emoji; the lone half is then dropped, which leaves "ab".
QString LimitedTextField::limited(const QString& text, int maxLength) {
    if (text.size() <= maxLength) return text;
    QString out = text.left(maxLength);
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

// A `maxLines` below `minLines` is raised to it, so 3 and 1 give an entry fixed at three lines.
// The resulting maximum decides which of the two entry widgets is created, and that choice holds
// for the field's lifetime.
LimitedTextField::LimitedTextField(std::optional<IconGlyph> glyph, int maxLength, int minLines, int maxLines,
                                   QWidget* parent)
    : QWidget(parent), maxLength_(maxLength), minLines_(std::max(1, minLines)), maxLines_(std::max(minLines, maxLines)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 0, 2, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->hide();
    counter_ = new QLabel(this);
    counter_->setTextFormat(Qt::PlainText);
    counter_->setObjectName(QStringLiteral("field-counter"));
    top->addWidget(label_, 1);
    top->addStretch(0);
    top->addWidget(counter_, 0, Qt::AlignTrailing | Qt::AlignBottom);
    column->addLayout(top);

    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("limitedFieldBox"));
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(8);
    if (glyph) {
        icon_ = new IconView(*glyph, 18, box_);
        icon_->setFixedSize(22, 22);
        // A several-line entry keeps its glyph at the first line.
        row->addWidget(icon_, 0, maxLines_ > 1 ? Qt::AlignTop : Qt::AlignVCenter);
    }
    if (maxLines_ == 1) {
        line_ = new QLineEdit(box_);
        line_->setFrame(false);
        line_->setMinimumHeight(40);
        line_->installEventFilter(this);
        connect(line_, &QLineEdit::textChanged, this, [this] { onEdited(); });
        row->addWidget(line_, 1);
    } else {
        lines_ = new QPlainTextEdit(box_);
        lines_->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next widget, as it does in the one-line entry, instead of inserting
        // a tab character.
        lines_->setTabChangesFocus(true);
        lines_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        lines_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        AppScrollBehavior::apply(lines_);
        lines_->installEventFilter(this);
        connect(lines_, &QPlainTextEdit::textChanged, this, [this] { onEdited(); });
        // The lines are counted once the document is laid out at the entry's width.
        connect(lines_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitLines(); });
        row->addWidget(lines_, 1);
    }
    column->addWidget(box_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("field-error"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);
    // Styling and counting touch the labels, the box and the entry, so they run only when all of
    // these exist.
    restyle();
    updateCounter();
}

// Exactly one of `line_` and `lines_` is set by the constructor; the other methods rely on this
// when they test just one of them.
QWidget* LimitedTextField::entry() const { return line_ ? static_cast<QWidget*>(line_) : lines_; }

QString LimitedTextField::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

void LimitedTextField::setText(const QString& text) {
    // Cutting here means the edit handler finds a text that already fits and leaves the cursor
    // alone.
    const QString value = limited(text, maxLength_);
    if (line_)
        line_->setText(value);
    else
        lines_->setPlainText(value);
}

void LimitedTextField::setLabel(const QString& label) {
    label_->setText(label);
    label_->setVisible(!label.isEmpty());
}

void LimitedTextField::setPlaceholder(const QString& hint) {
    if (line_)
        line_->setPlaceholderText(hint);
    else
        lines_->setPlaceholderText(hint);
}

void LimitedTextField::setCounterShown(CounterShown shown) {
    counterShown_ = shown;
    updateCounter();
}

void LimitedTextField::setCounterWarnings(int orangeBelow, int redBelow) {
    orangeBelow_ = orangeBelow;
    redBelow_ = redBelow;
    updateCounter();
}

void LimitedTextField::setError(const std::optional<QString>& error) {
    // No error and an empty error mean the same: the note is hidden and the border returns to
    // normal.
    error_ = error.value_or(QString());
    restyle();
}

void LimitedTextField::focusEntry() { entry()->setFocus(Qt::OtherFocusReason); }

void LimitedTextField::onEdited() {
    // Replacing the text below makes the entry signal a change again; that nested call ends here,
    // so listeners hear of one edit once.
    if (cutting_) return;
    const QString current = text();
    if (current.size() > maxLength_) {
        // Pasted or typed past the limit: keep the first units, the cursor where it
        // fits.
        cutting_ = true;
        const QString cut = limited(current, maxLength_);
        if (line_) {
            // With a limit of 10, a cursor at 14 after a paste moves to 10, while one at 6 stays
            // there. The position is read before the text is replaced, since replacing it moves
            // the cursor.
            const int at = std::min(line_->cursorPosition(), int(cut.size()));
            line_->setText(cut);
            line_->setCursorPosition(at);
        } else {
            QTextCursor cursor = lines_->textCursor();
            const int at = std::min(cursor.position(), int(cut.size()));
            lines_->setPlainText(cut);
            // The cursor is fetched again because the old one refers to a position in the replaced
            // text.
            cursor = lines_->textCursor();
            cursor.setPosition(at);
            lines_->setTextCursor(cursor);
        }
        cutting_ = false;
    }
    updateCounter();
    fitLines();
    // Sent last, so listeners receive the text after any cut and find the counter and height up to
    // date.
    emit textChanged(text());
}

void LimitedTextField::updateCounter() {
    const int length = int(text().size());
    counter_->setText(QStringLiteral("%1/%2").arg(length).arg(maxLength_));
    counter_->setVisible(counterShown_ == CounterShown::always || length > 0);
    const AppTheme& theme = AppTheme::of(this);
    const int left = maxLength_ - length;
    QColor colour = AppTheme::withOpacity(theme.onSurface, 0.5);
    // Red is tested first because a text near the limit can meet both conditions. With a limit of
    // 100 and warnings at 20 and 5, length 80 is still plain, 85 is orange and 96 is red.
    if (redBelow_ > 0 && left < redBelow_)
        colour = theme.error;
    else if (orangeBelow_ > 0 && left < orangeBelow_)
        colour = kOrange;
    counter_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    counter_->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour)));
}

void LimitedTextField::fitLines() {
    if (!lines_) return;
    const QFontMetricsF metrics(lines_->font());
    // A plain text document reports its height in lines, not pixels. With bounds of 2 and 5, one
    // line still gives 2, three give 3, and nine give 5 with the rest reached by scrolling.
    const int shown = std::clamp(int(lines_->document()->size().height()), minLines_, maxLines_);
    // The document's margins and a little room, so the last line never needs the scroll bar.
    const int margins = int(lines_->document()->documentMargin() * 2) + lines_->contentsMargins().top() +
                        lines_->contentsMargins().bottom() + 8;
    lines_->setFixedHeight(int(metrics.lineSpacing() * shown) + margins);

}

// Returning true consumes the key, so the entry adds no line break. With `newline`, and for other
// keys, the event goes on to the entry.
bool LimitedTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entry() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && returnAction_ == ReturnAction::next) {
            // Without an explicit target, focus follows the normal tab order.
            if (next_)
                next_->setFocus(Qt::TabFocusReason);
            else
                focusNextChild();
            return true;
        }
        // Shift is let through here, so in a several-line entry it still breaks the line.
        if (enter && returnAction_ == ReturnAction::send && !(key->modifiers() & Qt::ShiftModifier)) {
            emit submitted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool LimitedTextField::event(QEvent* event) {
    if (isRestyleEvent(event)) restyle();
    return QWidget::event(event);
}

void LimitedTextField::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const bool failed = !error_.isEmpty();
    label_->setFont(theme.font(AppTheme::TextStyle::labelLarge, RM::fontSize(14), QFont::DemiBold));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.onSurface)));
    if (icon_) icon_->setColor(failed ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.55));
    const QColor border = failed ? theme.error : AppTheme::withOpacity(theme.outline, 0.5);
    // The selector names the box by its object name, which keeps the border and background off the
    // icon and the entry inside it. It must match the name set in the constructor.
    box_->setStyleSheet(QStringLiteral("#limitedFieldBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(css(theme.surface), css(border)));
    const QFont font = theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15));
    if (line_) {
        line_->setFont(font);
        line_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(theme.onSurface)));
    } else {
        lines_->setFont(font);
        lines_->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(css(theme.onSurface)));
        // The new font may have another line height, so the fixed height has to be worked out
        // again.
        fitLines();
    }
    note_->setText(error_);
    note_->setVisible(failed);
    note_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    note_->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.error)));
    updateCounter();
}

}  // namespace nimbara
