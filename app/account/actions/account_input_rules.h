#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

class QLineEdit;

namespace nimbara {

class AppLocalizations;

// The checks the account forms make before anything is sent. Each check answers
// the text shown under its field, or nothing when the value passes.
class AccountInputRules {
public:
    AccountInputRules() = delete;

    // Longest text a one-line account field takes (an e-mail address's limit).
    static constexpr int kMaxFieldLength = 254;
    // A password is taken as typed, up to what a line edit holds at all.
    static constexpr int kMaxPasswordLength = 32767;
    static constexpr int kCodeLength = 6;

    // 8 to 20 ASCII letters and digits, the whole value.
    static const QRegularExpression& usernamePattern();
    // An e-mail address, the whole value; a trailing line break does not pass.
    static const QRegularExpression& emailPattern();

    static bool isUsername(const QString& value);
    static bool isEmail(const QString& value);
    // Six ASCII digits.
    static bool isCode(const QString& value);

    // The sign-in identifier: an e-mail address or a username.
    static std::optional<QString> identifierProblem(const QString& value, const AppLocalizations& texts);
    // Passwords are sent as typed (blanks, tabs and all); only text that cannot be
    // sent at all (a broken surrogate pair, which has no UTF-8 form) is refused.
    static bool canBeSent(const QString& password) { return password.isValidUtf16(); }
    static std::optional<QString> passwordProblem(const QString& value, const AppLocalizations& texts);
    // The address that receives a reset code (a username cannot be reset).
    static std::optional<QString> resetEmailProblem(const QString& value, const AppLocalizations& texts);
    // The registration's own fields.
    static std::optional<QString> registerEmailProblem(const QString& value, const AppLocalizations& texts);
    static std::optional<QString> registerUsernameProblem(const QString& value, const AppLocalizations& texts);
    static std::optional<QString> newPasswordProblem(const QString& value, const AppLocalizations& texts);
    static std::optional<QString> confirmationProblem(const QString& value, const QString& password,
                                                      const AppLocalizations& texts);

    // A one-line field's text without control characters or line breaks, cut to
    // `maxLength`: what a paste leaves in the field.
    static QString singleLine(const QString& text, int maxLength);
    // Makes `field` keep only such text, whatever is typed or pasted.
    static void limitField(QLineEdit* field, int maxLength = kMaxFieldLength);
    // A password field keeps what is typed or pasted as it is.
    static void limitPasswordField(QLineEdit* field, int maxLength = kMaxPasswordLength);
};

}  // namespace nimbara
