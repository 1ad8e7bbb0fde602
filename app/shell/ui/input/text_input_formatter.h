#pragma once

#include <QString>
#include <QValidator>

#include <memory>
#include <vector>

class QLineEdit;

namespace nimbara {

// What an input formatter sees and answers: the field's text and its selection
// (base == extent for a plain cursor; extent is where the cursor sits).
struct TextFieldValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;

    static TextFieldValue withCursor(QString text, int cursor) { return {std::move(text), cursor, cursor}; }
    bool operator==(const TextFieldValue&) const = default;
};

// Shapes a text field's value as the user edits it: from the value before the edit
// and the proposed one to the value the field shows.
class TextInputFormatter {
public:
    virtual ~TextInputFormatter() = default;
    virtual TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const = 0;
};

// Runs a chain of formatters on every change of a line edit, before its text and
// signals change (so textEdited/textChanged carry the shaped text).
class FormatterValidator : public QValidator {
    Q_OBJECT
public:
    FormatterValidator(std::vector<std::shared_ptr<TextInputFormatter>> formatters, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    std::vector<std::shared_ptr<TextInputFormatter>> formatters_;
    mutable QString last_;
};

// Installs `formatters` (in order) on `field`; the validator is owned by the field.
void applyInputFormatters(QLineEdit* field, std::vector<std::shared_ptr<TextInputFormatter>> formatters);

}  // namespace nimbara
