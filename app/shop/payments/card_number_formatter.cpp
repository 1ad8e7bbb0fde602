/*
 * Regroups the card number on each edit from its digits alone, so blanks in the input do not
 * matter.
 */
#include "app/shop/payments/card_number_formatter.h"

#include "app/shop/payments/card_checks.h"

namespace nimbara {

TextFieldValue CardNumberFormatter::formatEditUpdate(const TextFieldValue&, const TextFieldValue& newValue) const {
    const QString digits = cardDigits(newValue.text).left(kMaxDigits);
    QString text;
    text.reserve(digits.size() + 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The blank goes in ahead of a digit, so none trails: "1234" stays as it is, "12345" gives
        // "1234 5".
        if (i > 0 && i % 4 == 0) text.append(u' ');
        text.append(digits[i]);
    }
    const int end = static_cast<int>(text.size());
    return TextFieldValue::withCursor(std::move(text), end);
}

}  // namespace nimbara
