/*
 * Shapes a proposed text down to at most one character, reporting its digits through a callback
 * when it was longer than that.
 */
#include "app/shell/ui/input/code_box_formatter.h"

namespace nimbara {

namespace {
// Takes only ASCII 0 to 9, so digits of other scripts are dropped.
QString digitsOf(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    return digits;
}
}  // namespace

CodeBoxFormatter::CodeBoxFormatter(std::function<void(const QString&)> onPaste) : onPaste_(std::move(onPaste)) {}

TextFieldValue CodeBoxFormatter::formatEditUpdate(const TextFieldValue&, const TextFieldValue& newValue) const {
    if (newValue.text.size() <= 1) return newValue;
    const QString digits = digitsOf(newValue.text);
    if (!digits.isEmpty()) {
        // "1a2" reports "12" and leaves "1" in the box.
        if (onPaste_) onPaste_(digits);
        return TextFieldValue::withCursor(digits.left(1), 1);
    }
    return TextFieldValue::withCursor(newValue.text.right(1), 1);
}

}  // namespace nimbara
