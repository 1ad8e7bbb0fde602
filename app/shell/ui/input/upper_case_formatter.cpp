#include "app/shell/ui/input/upper_case_formatter.h"

#include <algorithm>

namespace nimbara {

TextFieldValue UpperCaseFormatter::formatEditUpdate(const TextFieldValue&, const TextFieldValue& newValue) const {
    TextFieldValue value = newValue;
    value.text = newValue.text.toUpper();
    // Upper case can change the length ("ß" becomes "SS"): keep the selection inside the text.
    const int size = static_cast<int>(value.text.size());
    value.selectionBase = std::clamp(value.selectionBase, 0, size);
    value.selectionExtent = std::clamp(value.selectionExtent, 0, size);
    return value;
}

}  // namespace nimbara
