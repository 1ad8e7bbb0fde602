/*
 * Runs a line edit's proposed text through a chain of formatters by way of Qt's validator hook,
 * rewriting text and cursor in place before the edit lands.
 */
#include "app/shell/ui/input/text_input_formatter.h"

#include <QLineEdit>

#include <algorithm>

namespace nimbara {

FormatterValidator::FormatterValidator(std::vector<std::shared_ptr<TextInputFormatter>> formatters, QObject* parent)
    : QValidator(parent), formatters_(std::move(formatters)) {}

QValidator::State FormatterValidator::validate(QString& input, int& pos) const {
    // validate() is not told where the cursor was before the edit, so the old value puts it at the
    // end of the last shaped text.
    const TextFieldValue oldValue = TextFieldValue::withCursor(last_, static_cast<int>(last_.size()));
    TextFieldValue value = TextFieldValue::withCursor(input, pos);
    for (const auto& formatter : formatters_) value = formatter->formatEditUpdate(oldValue, value);
    input = value.text;
    pos = std::clamp(value.selectionExtent, 0, static_cast<int>(input.size()));
    last_ = input;
    return Acceptable;
}

void applyInputFormatters(QLineEdit* field, std::vector<std::shared_ptr<TextInputFormatter>> formatters) {
    field->setValidator(new FormatterValidator(std::move(formatters), field));
}

}  // namespace nimbara
