#pragma once

#include "app/shell/ui/input/text_input_formatter.h"

#include <QRegularExpression>

namespace nimbara {

// Keeps only the characters `allowed` matches (one at a time) and at most
// `maxLength` of them; the cursor stays after the characters it followed.
class AllowedCharactersFormatter : public TextInputFormatter {
public:
    AllowedCharactersFormatter(QRegularExpression allowed, int maxLength);
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const override;

private:
    QRegularExpression allowed_;
    int maxLength_;
};

}  // namespace nimbara
