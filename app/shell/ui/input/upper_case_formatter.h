#pragma once

#include "app/shell/ui/input/text_input_formatter.h"

namespace nimbara {

// The proposed text in upper case, the selection where it was.
class UpperCaseFormatter : public TextInputFormatter {
public:
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const override;
};

}  // namespace nimbara
