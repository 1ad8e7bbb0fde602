/*
 * Decides whether typed account fields may be sent, and keeps line edits to one line. The pattern
 * tests feed the checks that answer the first broken rule's text, or nullopt when the value
 * passes. limitField installs a validator that runs edits through singleLine, so control
 * characters and excess length are gone before a form reads the field; password fields bypass that
 * cleaning.
 */
#include "app/account/actions/account_input_rules.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"

#include <QLineEdit>
#include <QValidator>

namespace nimbara {

namespace {

// \A and \z: "$" would also accept a value that ends in a line break.
const QRegularExpression kUsername(QStringLiteral("\\A[A-Za-z0-9]{8,20}\\z"));
const QRegularExpression kEmail(QStringLiteral("\\A[\\w.\\-]+@([\\w\\-]+\\.)+[\\w\\-]{2,4}\\z"));
const QRegularExpression kCode(QStringLiteral("\\A[0-9]{6}\\z"));

// Tabs, carriage returns and line feeds fall under Other_Control; U+2028 and U+2029 have
// categories of their own and need the other two tests.
bool isControl(QChar c) {
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Keeps a field to one line of bounded length, whatever is pasted into it.
class SingleLineValidator final : public QValidator {
public:
    SingleLineValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

    // Repairs the text in place and accepts it instead of refusing the edit. The cursor moves back
    // by the number of characters removed: "ab\ncd" with pos 5 becomes "abcd" with pos 4. The
    // clamp keeps it between 0 and the new length.
    State validate(QString& input, int& pos) const override {
        const QString cleaned = AccountInputRules::singleLine(input, maxLength_);
        if (cleaned != input) {
            pos = std::min(int(cleaned.size()), std::max(0, pos - int(input.size() - cleaned.size())));
            input = cleaned;
        }
        return Acceptable;
    }

private:
    int maxLength_;
};

}  // namespace

const QRegularExpression& AccountInputRules::usernamePattern() { return kUsername; }
const QRegularExpression& AccountInputRules::emailPattern() { return kEmail; }

bool AccountInputRules::isUsername(const QString& value) { return kUsername.match(value).hasMatch(); }
bool AccountInputRules::isEmail(const QString& value) {
    return value.size() <= kMaxFieldLength && kEmail.match(value).hasMatch();
}
bool AccountInputRules::isCode(const QString& value) { return kCode.match(value).hasMatch(); }

// Trimmed before matching because signIn trims as well. looksLikeEmail picks the pattern, so a
// malformed address is not tried as a username.
std::optional<QString> AccountInputRules::identifierProblem(const QString& value, const AppLocalizations& texts) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return texts.enterEmailOrUsername();
    const bool valid = ApiProvider::looksLikeEmail(trimmed) ? isEmail(trimmed) : isUsername(trimmed);
    if (!valid) return texts.emailOrUsernameInvalid();
    return std::nullopt;
}

std::optional<QString> AccountInputRules::passwordProblem(const QString& value, const AppLocalizations& texts) {
    if (value.isEmpty()) return texts.enterPasswordHint();
    if (!canBeSent(value)) return texts.passwordCannotBeSent();
    return std::nullopt;
}

std::optional<QString> AccountInputRules::resetEmailProblem(const QString& value, const AppLocalizations& texts) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return texts.enterEmailPrompt();
    // A well-formed username gets its own explanation here; the e-mail test below would merely
    // call it an invalid address.
    if (!ApiProvider::looksLikeEmail(trimmed) && isUsername(trimmed)) return texts.usernameAccountCannotReset();
    // Matched as typed: a trailing blank is refused, not silently dropped.
    if (!isEmail(value)) return texts.enterValidEmail();
    return std::nullopt;
}

std::optional<QString> AccountInputRules::registerEmailProblem(const QString& value, const AppLocalizations& texts) {
    if (value.isEmpty() || !isEmail(value)) return texts.enterValidEmail();
    return std::nullopt;
}

std::optional<QString> AccountInputRules::registerUsernameProblem(const QString& value, const AppLocalizations& texts) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return texts.enterUsername();
    if (!isUsername(trimmed)) return texts.usernameRules();
    return std::nullopt;
}

// sendResetCode applies the same two rules itself, so the minimum of 8 has to change in both
// places.
std::optional<QString> AccountInputRules::newPasswordProblem(const QString& value, const AppLocalizations& texts) {
    if (value.size() < 8) return texts.passwordTooShort();
    if (!canBeSent(value)) return texts.passwordCannotBeSent();
    return std::nullopt;
}

std::optional<QString> AccountInputRules::confirmationProblem(const QString& value, const QString& password,
                                                              const AppLocalizations& texts) {
    // The empty test matters when both fields are empty, where comparing alone would pass.
    if (value.isEmpty() || value != password) return texts.passwordsDoNotMatch();
    return std::nullopt;
}

QString AccountInputRules::singleLine(const QString& text, int maxLength) {
    QString out;
    out.reserve(std::min(int(text.size()), maxLength));
    for (const QChar c : text) {
        if (isControl(c)) continue;
        // Control characters are skipped before this test and do not use up the limit: with
        // maxLength 3, "a\nbcd" gives "abc".
        if (out.size() >= maxLength) break;
        out.append(c);
    }
    // A surrogate pair cut in half at the limit is dropped whole.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

// The field is the validator's parent and deletes it; setValidator() itself takes no ownership.
void AccountInputRules::limitField(QLineEdit* field, int maxLength) {
    // The validator cuts after dropping control characters; the field's own limit
    // would cut first and lose the end of a pasted text.
    field->setValidator(new SingleLineValidator(maxLength, field));
}

void AccountInputRules::limitPasswordField(QLineEdit* field, int maxLength) {
    // Removes a validator set by limitField, which would strip tabs and other control characters
    // from the password.
    field->setValidator(nullptr);
    field->setMaxLength(maxLength);
}

}  // namespace nimbara
