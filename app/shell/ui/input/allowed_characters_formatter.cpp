/*
 * Filters a proposed edit character by character against the pattern, carries the cursor over to
 * the filtered text, then applies the length limit.
 */
#include "app/shell/ui/input/allowed_characters_formatter.h"

namespace nimbara {

AllowedCharactersFormatter::AllowedCharactersFormatter(QRegularExpression allowed, int maxLength)
    : allowed_(std::move(allowed)), maxLength_(maxLength) {}

TextFieldValue AllowedCharactersFormatter::formatEditUpdate(const TextFieldValue& oldValue,
                                                            const TextFieldValue& newValue) const {
    QString text;
    int cursor = 0;
    for (int i = 0; i < newValue.text.size(); ++i) {
        const QString one(newValue.text.at(i));
        if (!allowed_.match(one).hasMatch()) continue;
        text.append(one);
        // Counts only kept characters before the cursor: with digits allowed, "1a2" with the
        // cursor at 2 gives "12" with the cursor at 1.
        if (i < newValue.selectionExtent) cursor = int(text.size());
    }
    if (text.size() > maxLength_) {
        // A full field takes nothing more; a paste into a shorter one is cut.
        if (oldValue.text.size() >= maxLength_) return oldValue;
        // With a limit of 4, "12" becoming "123456" ends as "1234".
        text.truncate(maxLength_);
    }
    cursor = std::min(cursor, int(text.size()));
    return TextFieldValue::withCursor(text, cursor);
}

}  // namespace nimbara
