/*
 * Runs a row of one-digit boxes as a single code field. An edit first passes through the box's
 * validator, which strips non-digits and parks a multi-digit text in pendingPaste_; the box's
 * textEdited signal then either spreads that paste over the boxes or handles a single change.
 * settled_ holds the last accepted text of each box and is what a new edit is compared with. Both
 * routes move the focus, report the joined code and, when their conditions for a full code hold,
 * report completion.
 */
#include "app/shell/ui/input/code_input.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/input/code_box_formatter.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QValidator>

#include <utility>

namespace nimbara {

namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The bar between the two groups of three.
class CodeSeparator : public QWidget {
public:
    explicit CodeSeparator(QWidget* parent) : QWidget(parent) {
        const double side = ResponsiveMetrics::scaled(8);
        // Leaves a scaled 8 on each side of the scaled 20 bar, so at a scale of 1 the widget is 36
        // wide. The size is fixed at construction.
        setFixedSize(qRound(ResponsiveMetrics::scaled(20) + 2 * side), qRound(ResponsiveMetrics::scaled(56)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double barWidth = ResponsiveMetrics::scaled(20);
        const double barHeight = 3;
        const double x = (width() - barWidth) / 2;
        // Raised by 15 % of its height so it sits on the digits' optical middle.
        const double y = (height() - barHeight) / 2 - 0.15 * barHeight;
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.3));
        p.drawRoundedRect(QRectF(x, y, barWidth, barHeight), 1.5, 1.5);
    }
};

}  // namespace

// Digits only, then the code-box rule. A paste keeps in the receiving box what the
// distribution gives it, so a paste into any box acts like a paste into the first.
class CodeInput::BoxValidator : public QValidator {
public:
    BoxValidator(CodeInput* input, int index)
        : QValidator(input), input_(input), index_(index),
          formatter_([input, index](const QString& digits) { input->pendingPaste_[static_cast<std::size_t>(index)] = digits; }) {}

    State validate(QString& text, int& pos) const override {
        const auto slot = static_cast<std::size_t>(index_);
        // A paste found here is taken when the box reports its edit. (Qt validates
        // the shaped text once more, which must not drop it.)
        QString digits;
        int cursor = 0;
        for (qsizetype k = 0; k < text.size(); ++k) {
            const QChar c = text.at(k);
            if (c < u'0' || c > u'9') continue;
            digits.append(c);
            // Counts the digits left of the cursor, so that dropped characters do not push it too
            // far right.
            if (k < pos) ++cursor;
        }
        const TextFieldValue before = TextFieldValue::withCursor(input_->settled_[slot], 0);
        TextFieldValue value = formatter_.formatEditUpdate(before, TextFieldValue::withCursor(digits, cursor));
        if (const auto& pasted = input_->pendingPaste_[slot]) {
            // Pasting "123456" into the box at index 2 keeps "3" there. Pasting "12" into the same
            // box has no digit for it, so its settled text is put back.
            const QString kept = index_ < pasted->size() ? QString(pasted->at(index_)) : input_->settled_[slot];
            value = TextFieldValue::withCursor(kept, static_cast<int>(kept.size()));
        }
        text = value.text;
        pos = value.selectionExtent;
        // The text has been corrected in place, so it is never refused. Any other state would also
        // stop QLineEdit from emitting returnPressed, which moves the focus on.
        return Acceptable;
    }

private:
    CodeInput* input_;
    int index_;
    CodeBoxFormatter formatter_;
};

CodeInput::CodeInput(std::function<void(const QString&)> onCompleted, QWidget* parent)
    : QWidget(parent), onCompleted_(std::move(onCompleted)) {
    auto* outer = new QHBoxLayout(this);
    const QMarginsF padding = ResponsiveMetrics::symmetricPadding({.horizontal = 16});
    outer->setContentsMargins(qRound(padding.left()), 0, qRound(padding.right()), 0);
    outer->setSpacing(0);
    outer->addStretch();

    QFont font = this->font();
    // The lower bound of 1 matters because QFont does not accept a pixel size of zero or less.
    font.setPixelSize(qMax(1, qRound(ResponsiveMetrics::textSize(24, 1.3))));
    font.setWeight(QFont::Bold);
    const int gap = qRound(ResponsiveMetrics::scaled(2));

    for (int i = 0; i < kLength; ++i) {
        // The separator replaces the small gap at the middle; with six boxes it stands before
        // index 3.
        if (i == kLength / 2) outer->addWidget(new CodeSeparator(this));
        else if (i != 0) outer->addSpacing(gap);

        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("code-input-box-%1").arg(i));
        box->setFixedSize(qRound(ResponsiveMetrics::scaled(42)), qRound(ResponsiveMetrics::scaled(56)));
        box->setAlignment(Qt::AlignCenter);
        box->setFont(font);
        box->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        box->setTextMargins(0, 0, 0, 0);
        box->setValidator(new BoxValidator(this, i));
        // textEdited is emitted for user edits but not for setText(), so filling or clearing boxes
        // from code does not come back through onBoxEdited().
        connect(box, &QLineEdit::textEdited, this, [this, i] { onBoxEdited(i); });
        connect(box, &QLineEdit::returnPressed, this, [this, i] {
            if (i < kLength - 1) focusBox(i + 1);
        });
        boxes_[static_cast<std::size_t>(i)] = box;
        outer->addWidget(box);
    }
    outer->addStretch();
    restyle();
}

QString CodeInput::joinedCode() const {
    QString code;
    for (const QLineEdit* box : boxes_) code += box->text();
    return code;
}

// Empties every box without calling onChanged_ or onCompleted_, then returns the focus to the
// first one.
void CodeInput::clear() {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        // The parked paste and settled text go before setText(), because setting the text runs the
        // validator too, and a paste still parked would put its digit back.
        pendingPaste_[i].reset();
        settled_[i].clear();
        boxes_[i]->setText(QString());
        boxes_[i]->setCursorPosition(0);
    }
    focusBox(0);
}

void CodeInput::focusFirst() { focusBox(0); }

void CodeInput::setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }

void CodeInput::setHasError(bool hasError) {
    hasError_ = hasError;
    restyle();
}

void CodeInput::setActiveColor(std::optional<QColor> color) {
    activeColor_ = std::move(color);
    restyle();
}

void CodeInput::onBoxEdited(int index) {
    const auto slot = static_cast<std::size_t>(index);
    // Takes the paste and empties its slot in one step. Left in place, it would override whatever
    // is entered in this box next.
    if (auto pasted = std::exchange(pendingPaste_[slot], std::nullopt)) {
        distributePaste(*pasted, index);
        return;
    }
    boxChanged(index, boxes_[slot]->text());
}

// Fills boxes from index 0 whichever box received the paste, and reports the result once instead
// of once per digit. Digits beyond the last box are ignored, and a short paste leaves the later
// boxes as they were.
void CodeInput::distributePaste(const QString& digits, int receivingBox) {
    // While this is set, boxChanged() returns at once; it stays set until both callbacks have
    // returned.
    isPasting_ = true;
    plugin<Haptics>().play(HapticFeedback::selectionClick);
    const int count = static_cast<int>(qMin<qsizetype>(kLength, digits.size()));
    for (int j = 0; j < count; ++j) {
        const auto slot = static_cast<std::size_t>(j);
        // Settled before setText(), so the record already agrees with the box when its text
        // changes.
        settled_[slot] = QString(digits.at(j));
        // The receiving box is inside its own edit and already shows its digit.
        if (j != receivingBox) boxes_[slot]->setText(settled_[slot]);
    }
    // Four digits move the focus to index 4, the first box the paste did not reach; six or more
    // move it to the last box.
    focusBox(digits.size() >= kLength ? kLength - 1 : static_cast<int>(digits.size()));
    const QString code = joinedCode();
    if (onChanged_) onChanged_(code);
    // Only a paste long enough for all the boxes completes the code here, even if a shorter one
    // leaves every box filled.
    if (digits.size() >= kLength && code.size() == kLength && onCompleted_) onCompleted_(code);
    isPasting_ = false;
}

// Handles one digit entered or removed: a digit moves the focus forward, an emptied box moves it
// back, and the ends of the row stay put.
void CodeInput::boxChanged(int index, const QString& text) {
    const auto slot = static_cast<std::size_t>(index);
    // The filters can leave the text as it was (a letter typed, a second digit
    // over a paste): that is no change.
    if (isPasting_ || text == settled_[slot]) return;
    settled_[slot] = text;
    plugin<Haptics>().play(HapticFeedback::selectionClick);
    if (!text.isEmpty() && index < kLength - 1) focusBox(index + 1);
    else if (text.isEmpty() && index > 0) focusBox(index - 1);
    const QString code = joinedCode();
    if (onChanged_) onChanged_(code);
    // Completion is tied to filling the last box. Filling a gap in an earlier box reports the full
    // code through onChanged_ only.
    if (index == kLength - 1 && !text.isEmpty() && code.size() == kLength && onCompleted_)
        onCompleted_(code);
}

void CodeInput::focusBox(int index) {
    // Indexes outside the row are ignored, leaving the focus where it is.
    if (index < 0 || index >= kLength) return;
    boxes_[static_cast<std::size_t>(index)]->setFocus(Qt::OtherFocusReason);
}

void CodeInput::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme colours are written into the style sheet as fixed values, so they have to be built
    // again when the palette changes.
    if (event->type() == QEvent::PaletteChange) restyle();
}

// Builds one sheet for all the boxes from the theme, the error flag and the optional active
// colour, so each setter only stores its value and calls this.
void CodeInput::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const QColor fill = AppTheme::withOpacity(theme.surface, 0.8);
    const QColor idle = AppTheme::withOpacity(theme.outline, 0.2);
    const QColor active = activeColor_.value_or(theme.primary);
    const int focusWidth = qMax(1, qRound(ResponsiveMetrics::scaled(2)));
    // An error recolours and thickens the border of unfocused boxes; the focused box keeps the
    // active colour through the :focus rule.
    const QString idleBorder = hasError_ ? QStringLiteral("%1px solid %2").arg(focusWidth).arg(rgba(theme.error))
                                                 : QStringLiteral("1px solid %1").arg(rgba(idle));
    const QString sheet = QStringLiteral(
                              "QLineEdit { background-color: %1; color: %2; border: %3; border-radius: %4px; padding: 0px; }"
                              "QLineEdit:focus { border: %5px solid %6; }")
                              .arg(rgba(fill), rgba(theme.onSurface), idleBorder)
                              .arg(qRound(ResponsiveMetrics::scaled(8)))
                              .arg(focusWidth)
                              .arg(rgba(active));
    for (QLineEdit* box : boxes_) box->setStyleSheet(sheet);
}

}  // namespace nimbara
