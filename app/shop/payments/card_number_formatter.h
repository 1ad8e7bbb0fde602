#pragma once

#include "app/shell/ui/input/text_input_formatter.h"

namespace nimbara {

// The card number as typed: its first 16 digits in four groups of four
// ("4242 4242 4242 4242"), the cursor at the end.
class CardNumberFormatter : public TextInputFormatter {
public:
    static constexpr int kMaxDigits = 16;
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const override;
};

}  // namespace nimbara
