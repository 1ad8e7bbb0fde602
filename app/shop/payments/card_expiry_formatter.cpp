/*
 * Rebuilds the expiry field from the new text's digits on each edit, so a slash that was typed or
 * pasted is dropped and put back in place.
 */
#include "app/shop/payments/card_expiry_formatter.h"

#include "app/shop/payments/card_checks.h"

namespace nimbara {

TextFieldValue CardExpiryFormatter::formatEditUpdate(const TextFieldValue&, const TextFieldValue& newValue) const {
    const QString digits = cardDigits(newValue.text).left(4);
    if (digits.isEmpty()) return {};
    QString text = digits.left(2);
    // The slash waits for a third digit: "12" stays "12", "123" becomes "12/3".
    if (digits.size() > 2) text += u'/' + digits.mid(2);
    const int end = static_cast<int>(text.size());
    return TextFieldValue::withCursor(std::move(text), end);
}

}  // namespace nimbara
