/*
 * Runs the registration actions against a simulated service and checks what each leaves behind:
 * the returned result, the message on the page, the navigator's record and the service's own
 * state. A username registers in one call, while an e-mail address first has a code mailed and
 * then registers with it. Both routes stop at an unticked consent. The navigator and the service
 * keep their records across calls within a test, so the tests clear them or compare counts from
 * before and after.
 */
#include "actions_fixture.h"

#include "app/catalogue/app_localizations.h"

namespace nimbara::test {
namespace {

class RegisterActions : public ActionsFixture {
protected:
    // The order matters: the action shows the text of the first consent left unticked, so with
    // both unticked the age text appears and the terms text does not.
    std::vector<AccountActions::Consent> consents(bool age = true, bool terms = true) const {
        return {{age, t->ageConfirmationRequired()}, {terms, t->acceptTermsRequired()}};
    }
    AccountActions::Registration byUsername(const QString& username, const QString& referrer = {}) const {
        AccountActions::Registration form;
        form.username = username;
        form.password = QStringLiteral("secret-pass-1");
        form.referrer = referrer;
        return form;
    }

    // Expected texts are taken from the catalogue obtained without a widget, and the shared
    // pointer keeps it alive as long as the fixture.
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    const QString email = QStringLiteral("new.user@nimbara.test");
};

TEST_F(RegisterActions, AConsentLeftUntickedStopsBeforeAnyCall) {
    struct Case {
        const char* name;
        bool age;
        bool terms;
        QString text;
    };
    const Case cases[] = {
        {"age", false, true, t->ageConfirmationRequired()},
        {"terms", true, false, t->acceptTermsRequired()},
        {"both: the first only", false, false, t->ageConfirmationRequired()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form is otherwise acceptable, so a refusal can only come from the consents.
        EXPECT_FALSE(run(AccountActions::registerWithUsername(page.get(), byUsername(QStringLiteral("newuser2024")),
                                                              consents(c.age, c.terms))));
        EXPECT_EQ(shown(), c.text);
        EXPECT_FALSE(run(AccountActions::sendRegisterCode(page.get(), email, QStringLiteral("secret-pass-1"),
                                                          consents(c.age, c.terms))));
        EXPECT_EQ(shown(), c.text);
    }
    EXPECT_EQ(hits("POST", "/auth/register"), 0);
}

TEST_F(RegisterActions, UsernameRegistrationWithAReferrerThenATakenName) {
    const QString referrer = serviceState().findByEmail(kMemberEmail)->referralCode;
    // Name and referral code are passed with blanks around them. The account is then found under
    // the bare name and linked to the member's id, which shows that both were trimmed.
    EXPECT_TRUE(run(AccountActions::registerWithUsername(
        page.get(), byUsername(QStringLiteral(" newuser2024 "), QStringLiteral(" ") + referrer), consents())));
    EXPECT_EQ(shown(), t->registrationSuccessful());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    // Stops the test here if the account is missing, because the next statement dereferences the
    // result.
    ASSERT_TRUE(serviceState().findByUsername(QStringLiteral("newuser2024")));
    EXPECT_EQ(serviceState().findByUsername(QStringLiteral("newuser2024"))->referrerId,
              serviceState().findByEmail(kMemberEmail)->id);

    // Signing out and clearing the visits lets the second attempt be judged alone; the dashboard
    // visit of the first would otherwise still be listed.
    run(holder->logout(true));
    navigator.visited.clear();
    EXPECT_FALSE(run(AccountActions::registerWithUsername(page.get(), byUsername(QStringLiteral("newuser2024")),
                                                          consents())));
    EXPECT_EQ(shown(), t->usernameTaken());
    EXPECT_TRUE(navigator.visited.isEmpty());
}

// As at sign-in: a registration whose session the secret store refused says so.
TEST_F(RegisterActions, ARegistrationThatIsNotStoredSaysSoInPlaceOfTheSuccess) {
    secrets->failWrites = true;
    // The result stays true because the account does exist; only the message changes.
    EXPECT_TRUE(run(AccountActions::registerWithUsername(page.get(), byUsername(QStringLiteral("newuser2025")), consents())));
    EXPECT_EQ(shown(), t->sessionNotSaved());
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
}

TEST_F(RegisterActions, FromAPurchaseTheRegistrationClosesWithTrue) {
    navigator.poppable = true;
    auto form = byUsername(QStringLiteral("buyer20241"));
    form.fromPurchase = true;
    EXPECT_TRUE(run(AccountActions::registerWithUsername(page.get(), form, consents())));
    // The page either closes with a value or goes to the dashboard, not both, so the visits must
    // stay empty.
    EXPECT_EQ(navigator.popped, QVariantList{true});
    EXPECT_TRUE(navigator.visited.isEmpty());
}

TEST_F(RegisterActions, EmailRegistrationWithTheMailedCode) {
    const QString password = QStringLiteral("secret-pass-1");
    EXPECT_TRUE(run(AccountActions::sendRegisterCode(page.get(), email, password, consents())));
    EXPECT_EQ(serviceState().mailbox[email].size(), 1u);
    EXPECT_TRUE(shown().isEmpty());  // the code page says it

    // A resend is throttled for a second, then sends again and says so.
    EXPECT_TRUE(run(AccountActions::resendRegisterCode(page.get(), email, password)));
    EXPECT_EQ(shown(), t->verificationCodeSent());
    EXPECT_EQ(shownKind(), ZizMessengerType::info);
    // A second resend straight after the first is refused, so the mailbox holds two mails: the
    // first send and one resend.
    EXPECT_FALSE(run(AccountActions::resendRegisterCode(page.get(), email, password)));
    EXPECT_EQ(serviceState().mailbox[email].size(), 2u);

    AccountActions::Registration form;
    form.email = email;
    form.password = password;
    // Counted from here so that requests made by the earlier sends cannot disturb the check that
    // malformed codes send nothing.
    const int before = hits("POST", "/auth/register");
    for (const QString& bad : {QStringLiteral("12345"), QStringLiteral("1234a6")})
        EXPECT_EQ(run(AccountActions::registerWithCode(page.get(), form, bad)), AccountActions::CodeOutcome::incomplete);
    EXPECT_EQ(hits("POST", "/auth/register"), before);

    const QString code = lastCode(email);
    // Picks six digits that differ from the real code even if that happens to be 000000. The value
    // passes the local format check, so the refusal comes from the service.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(run(AccountActions::registerWithCode(page.get(), form, wrong)), AccountActions::CodeOutcome::invalidCode);
    EXPECT_EQ(shown(), t->invalidVerificationCode());
    EXPECT_FALSE(holder->isSignedIn());

    // The same form and code still work after the wrong attempt, so a failed try does not use up
    // the code.
    EXPECT_EQ(run(AccountActions::registerWithCode(page.get(), form, code)), AccountActions::CodeOutcome::done);
    EXPECT_EQ(shown(), t->registrationSuccessful());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    EXPECT_EQ(holder->email(), email);
    EXPECT_FALSE(logText.contains(password));
}

TEST_F(RegisterActions, AServiceFailureShowsItsTextAndLeavesTheCodePage) {
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/auth/register")),
               sim::ScriptedAnswer::envelope(503, QStringLiteral("Service busy"), std::nullopt, 503).repeat(0));
    AccountActions::Registration form;
    form.email = email;
    form.password = QStringLiteral("secret-pass-1");
    // The code is well formed, so the request is made and meets the scripted 503. That must not be
    // reported as a wrong code, which would send the user looking for a typing error.
    EXPECT_EQ(run(AccountActions::registerWithCode(page.get(), form, QStringLiteral("123456"))),
              AccountActions::CodeOutcome::failed);
    EXPECT_FALSE(shown().isEmpty());
    EXPECT_NE(shown(), t->invalidVerificationCode());
    EXPECT_TRUE(navigator.visited.isEmpty());
}

}  // namespace
}  // namespace nimbara::test
