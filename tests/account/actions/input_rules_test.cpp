/*
 * Pins down what the account forms accept, which text they show for a refused value, and how
 * fields treat pasted text. The predicates judge a finished string exactly as given, while the
 * problem functions return the text to show, or std::nullopt when nothing is wrong. The limiters
 * work earlier, on text entering a QLineEdit, so a value can be cleaned there before a rule sees
 * it. The rule tests are tables walked in one loop, with a trace naming the failing row.
 */
#include "app/account/actions/account_input_rules.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

// The static keeps the catalogue alive after the first call, so the returned reference stays good
// for the later tests.
const AppLocalizations& english() {
    static const auto catalogue = localizationsForLocale(LocaleId::fromTag(u"en"));
    return *catalogue;
}

TEST(AccountInputRules, EmailPatternInTheFormQtAccepts) {
    // A QRegularExpression with a broken pattern matches nothing, and the refused rows below would
    // then pass without testing anything.
    ASSERT_TRUE(AccountInputRules::emailPattern().isValid());
    struct Case {
        QString value;
        bool valid;
    };
    // The ending takes two to four letters: ".co", ".com" and ".info" pass, ".c" and ".abcde" do
    // not. The last row is 250 letters plus the five characters of "@b.cc", 255 in all, one over
    // the 254 used as a limit in the paste test.
    const Case cases[] = {
        {QStringLiteral("user@example.com"), true},
        {QStringLiteral("first.last-x@mail.example.co"), true},
        {QStringLiteral("under_score@ex-ample.info"), true},
        {QStringLiteral("a@b"), false},                    // no dotted domain
        {QStringLiteral("user@example.c"), false},         // one-letter ending
        {QStringLiteral("user@example.abcde"), false},     // five-letter ending
        {QStringLiteral("user@@example.com"), false},
        {QStringLiteral("us er@example.com"), false},
        {QStringLiteral(" user@example.com"), false},      // matched as typed
        {QStringLiteral("user@example.com "), false},
        {QStringLiteral("user@example.com\n"), false},     // "$" would let this through
        {QStringLiteral("user@example.com\nx@y.zz"), false},
        {QStringLiteral("us\u0000er@example.com"), false},
        {QStringLiteral("\u7528\u6237@example.com"), false},  // ASCII word characters only
        {QStringLiteral("User@Example.COM"), true},
        {QString(250, u'a') + QStringLiteral("@b.cc"), false},  // longer than a field takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(AccountInputRules::isEmail(c.value), c.valid);
    }
}

TEST(AccountInputRules, UsernamesAndCodes) {
    struct Case {
        QString value;
        bool username;
        bool code;
    };
    // A username is 8 to 20 ASCII letters or digits and a code is exactly six ASCII digits, so no
    // value can be both: "123456" is too short for a username and "12345678" too long for a code.
    const Case cases[] = {
        {QStringLiteral("abcdefgh"), true, false},
        {QStringLiteral("abc1234"), false, false},            // seven
        {QString(20, u'x'), true, false},
        {QString(21, u'x'), false, false},
        {QStringLiteral("abcd efgh"), false, false},
        {QStringLiteral("abcd_efgh"), false, false},
        {QStringLiteral("abcdefgh\n"), false, false},
        {QStringLiteral("\u00e9abcdefgh"), false, false},
        {QStringLiteral("123456"), false, true},
        {QStringLiteral("12345"), false, false},
        {QStringLiteral("1234567"), false, false},
        {QStringLiteral("12a456"), false, false},
        {QStringLiteral("123456\n"), false, false},
        {QStringLiteral("\uff11\uff12\uff13\uff14\uff15\uff16"), false, false},  // full-width digits
        {QStringLiteral("12345678"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(AccountInputRules::isUsername(c.value), c.username);
        EXPECT_EQ(AccountInputRules::isCode(c.value), c.code);
    }
}

TEST(AccountInputRules, FieldTextsInRuleOrder) {
    const auto& t = english();
    using R = AccountInputRules;
    struct Case {
        const char* name;
        std::optional<QString> problem;
        std::optional<QString> expected;
    };
    // The blank check comes before the format check, so "   " asks for input and is not called
    // invalid. A sign-in identifier may have blanks around it, but the reset address may not: one
    // trailing blank already makes it invalid. Two empty passwords are equal and still refused,
    // because an empty confirmation does not count as a match.
    const Case cases[] = {
        {"blank identifier", R::identifierProblem(QStringLiteral("   "), t), t.enterEmailOrUsername()},
        {"e-mail in blanks", R::identifierProblem(QStringLiteral("  member@nimbara.test "), t), std::nullopt},
        {"username", R::identifierProblem(QStringLiteral("abcdefgh"), t), std::nullopt},
        {"no dotted domain", R::identifierProblem(QStringLiteral("member@nimbara"), t), t.emailOrUsernameInvalid()},
        {"short username", R::identifierProblem(QStringLiteral("abc"), t), t.emailOrUsernameInvalid()},
        {"line break inside", R::identifierProblem(QStringLiteral("abcd\nefgh"), t), t.emailOrUsernameInvalid()},
        {"empty password", R::passwordProblem(QString(), t), t.enterPasswordHint()},
        // Passwords go as typed; only a broken surrogate pair has no form to send.
        {"password with a tab, blanks and a line break", R::passwordProblem(QStringLiteral(" pass\tword\n "), t),
         std::nullopt},
        {"password of 200 characters", R::passwordProblem(QString(200, u'p'), t), std::nullopt},
        {"password outside the basic plane", R::passwordProblem(QStringLiteral("p\U0001F600ssword"), t), std::nullopt},
        {"password with half a pair", R::passwordProblem(QStringLiteral("pass") + QChar(0xD83D) + QStringLiteral("word"), t),
         t.passwordCannotBeSent()},
        {"register: password with half a pair",
         R::newPasswordProblem(QStringLiteral("password") + QChar(0xDE00), t), t.passwordCannotBeSent()},
        {"reset: empty", R::resetEmailProblem(QStringLiteral(" "), t), t.enterEmailPrompt()},
        {"reset: a username", R::resetEmailProblem(QStringLiteral("operator01"), t), t.usernameAccountCannotReset()},
        {"reset: trailing blank", R::resetEmailProblem(QStringLiteral("member@nimbara.test "), t), t.enterValidEmail()},
        {"reset: fine", R::resetEmailProblem(QStringLiteral("member@nimbara.test"), t), std::nullopt},
        {"register: empty username", R::registerUsernameProblem(QString(), t), t.enterUsername()},
        {"register: seven letters", R::registerUsernameProblem(QStringLiteral("abcdefg"), t), t.usernameRules()},
        {"register: e-mail", R::registerEmailProblem(QStringLiteral("x@y"), t), t.enterValidEmail()},
        {"register: seven-character password", R::newPasswordProblem(QStringLiteral("1234567"), t),
         t.passwordTooShort()},
        {"register: eight blanks", R::newPasswordProblem(QStringLiteral("        "), t), std::nullopt},
        {"register: confirmation differs", R::confirmationProblem(QStringLiteral("a"), QStringLiteral("b"), t),
         t.passwordsDoNotMatch()},
        {"register: empty confirmation", R::confirmationProblem(QString(), QString(), t), t.passwordsDoNotMatch()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.problem, c.expected);
    }
}

TEST(AccountInputRules, PastedTextStaysOneBoundedLine) {
    // Line breaks, tabs and the Unicode line separator are removed, not turned into blanks, so the
    // two halves join.
    EXPECT_EQ(AccountInputRules::singleLine(QStringLiteral("pass\r\nword\t\u2028!"), 64), QStringLiteral("password!"));
    EXPECT_EQ(AccountInputRules::singleLine(QString(300, u'a'), 254).size(), 254);
    // A character outside the basic plane is not cut in half at the limit.
    EXPECT_EQ(AccountInputRules::singleLine(QStringLiteral("ab\U0001F600"), 3), QStringLiteral("ab"));
    // Joiners used by some scripts stay.
    EXPECT_EQ(AccountInputRules::singleLine(QStringLiteral("a\u200cb"), 8), QStringLiteral("a\u200cb"));

    QLineEdit field;
    AccountInputRules::limitField(&field, 20);
    // The raw text is 21 characters and the cleaned one 19. Cleaning has to come before the cut at
    // 20, or the last letter would be lost.
    field.insert(QStringLiteral("member\n@nimbara\u0007.test"));
    EXPECT_EQ(field.text(), QStringLiteral("member@nimbara.test"));
    field.clear();
    field.insert(QString(40, u'z'));
    EXPECT_EQ(field.text(), QString(20, u'z'));

    // A password field keeps a paste whole: no character dropped, nothing cut.
    QLineEdit password;
    AccountInputRules::limitPasswordField(&password);
    // 212 characters with a tab, a blank and a control character must come back unchanged, since a
    // silently altered password would no longer match the one meant.
    const QString typed = QStringLiteral("pass\tword ") + QString(200, u'x') + QStringLiteral("\u0007!");
    password.insert(typed);
    EXPECT_EQ(password.text(), typed);
}

}  // namespace
}  // namespace nimbara
