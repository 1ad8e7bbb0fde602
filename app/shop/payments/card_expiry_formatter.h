#pragma once

#include "app/shell/ui/input/text_input_formatter.h"

namespace nimbara {

// The expiry as typed: up to four digits as "MM/YY", the "/" before the third digit,
// the cursor at the end.
class CardExpiryFormatter : public TextInputFormatter {
public:
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const override;
};

}  // namespace nimbara
