#pragma once

#include "app/shell/ui/input/text_input_formatter.h"

#include <functional>

namespace nimbara {

// One box of the six-box code input: a proposed text of two or more characters
// with digits is a paste (all its digits go to `onPaste`) and the box keeps its
// first digit; two or more characters without a digit keep only the last one; a
// text of at most one character passes unchanged. The cursor ends after the kept
// character.
class CodeBoxFormatter : public TextInputFormatter {
public:
    explicit CodeBoxFormatter(std::function<void(const QString& digits)> onPaste = {});
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const override;

private:
    std::function<void(const QString&)> onPaste_;
};

}  // namespace nimbara
