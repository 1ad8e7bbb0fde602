/*
 * Drives sign-in and password reset against the simulated service, from the local checks through
 * the request to the message and the navigation that follow. Success shows a message and goes to
 * the dashboard; a refusal shows a text and leaves the navigator alone. A reset takes two steps,
 * asking for a code and then submitting it with the new password, and ends signed in. Input that
 * fails a local check must send nothing, which the hit counts prove.
 */
#include "actions_fixture.h"

#include "app/catalogue/app_localizations.h"
#include "platform/seams/build_settings.h"

namespace nimbara::test {
namespace {

class SignInActions : public ActionsFixture {
protected:
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
};

TEST_F(SignInActions, SignInByEmailOrUsernameWelcomesAndGoesToTheDashboard) {
    struct Case {
        const char* name;
        QString identifier;
        QString password;
    };
    const Case cases[] = {
        {"e-mail in blanks", QStringLiteral("  ") + kMemberEmail + QStringLiteral(" "), kMemberSecret},
        {"username", kUsernameAccount, kUsernameSecret},
    };
    // Each pass clears the visits and ends signed out, so the second row cannot pass on the
    // session or the navigation left by the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        navigator.visited.clear();
        EXPECT_TRUE(run(AccountActions::signIn(page.get(), c.identifier, c.password)));
        EXPECT_TRUE(holder->isSignedIn());
        EXPECT_EQ(shown(), t->signedInWelcome());
        EXPECT_EQ(shownKind(), ZizMessengerType::success);
        EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
        run(holder->logout(true));
    }
}

// The secret store refuses the token (a full disk): the sign-in holds, and what stays
// on screen is that it was not kept, not the welcome that would cover that at once.
TEST_F(SignInActions, ASignInThatIsNotStoredSaysSoInPlaceOfTheWelcome) {
    secrets->failWrites = true;
    EXPECT_TRUE(run(AccountActions::signIn(page.get(), kMemberEmail, kMemberSecret)));
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_EQ(shown(), t->sessionNotSaved());
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
    // The failed write changes the message but does not hold back the navigation.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
}

TEST_F(SignInActions, ARefusedSignInShowsTheServiceTextAndStays) {
    EXPECT_FALSE(run(AccountActions::signIn(page.get(), kMemberEmail, QStringLiteral("wrong-password"))));
    // Compared with a literal because the text comes from the service, not from the catalogue.
    EXPECT_EQ(shown(), QStringLiteral("Invalid credentials"));
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
    EXPECT_TRUE(navigator.visited.isEmpty());
    EXPECT_FALSE(holder->isSignedIn());
}

TEST_F(SignInActions, AnUnreachableServiceSaysWhy) {
    BuildSettings::current().supportAddress = QStringLiteral("help@nimbara.test");
    const QString address = BuildSettings::current().supportAddress;

    // No endpoint: nothing is sent and the recorded reason picks the text.
    endpoint->url.reset();
    endpoint->failure = DiscoveryFailure{DiscoveryFailureReason::githubBlocked, std::nullopt};
    EXPECT_FALSE(signInMember());
    EXPECT_EQ(shown(), t->discoveryContentDeliveryBlocked(address));
    EXPECT_TRUE(shown().endsWith(address));
    // With neither an endpoint nor a recorded reason, the text falls back to the unknown error.
    // The hit count below covers both attempts.
    endpoint->failure.reset();
    EXPECT_FALSE(signInMember());
    EXPECT_EQ(shown(), t->discoveryUnknownError(address));
    EXPECT_EQ(sim.totalHits(), 0);

    // An endpoint that refuses the connection (code -1) with a failure on record.
    endpoint->url = QStringLiteral("https://127.0.0.1:1/v1");
    endpoint->failure = DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, std::nullopt};
    // The request routine's own retry pauses are seconds long.
    EXPECT_FALSE(drive(time, AccountActions::signIn(page.get(), kMemberEmail, kMemberSecret), 60'000));
    // The client records what it met itself; the text follows the failure on record.
    ASSERT_TRUE(endpoint->failure);
    // The recorded reason is used as an index, so the list of texts must keep the order of
    // DiscoveryFailureReason. The reason is read after the attempt because the client may have
    // replaced the one set above.
    EXPECT_EQ(shown(), AccountActions::discoveryTexts(*t)[static_cast<std::size_t>(endpoint->failure->reason)]);
    EXPECT_TRUE(navigator.visited.isEmpty());
}

TEST_F(SignInActions, WithoutAHolderNothingIsSent) {
    QWidget orphan;
    EXPECT_FALSE(run(AccountActions::signIn(&orphan, kMemberEmail, kMemberSecret)));
    // The message is looked up on the orphan itself, the widget the action was given, and not on
    // the fixture's page.
    const MessageStrip* strip = ZizMessenger::visibleMessage(&orphan);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->message(), t->serviceUnavailable());
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(SignInActions, AnAnswerAfterThePageWentAwayChangesNothing) {
    // Starts the action without waiting for it, so the page can be destroyed while the request is
    // still under way.
    auto running = launch(AccountActions::signIn(page.get(), kMemberEmail, kMemberSecret));
    page.reset();
    // Waits until the launched action has finished. The shared pointer is passed as a parameter
    // because a coroutine copies its parameters into its frame, whereas captures stay in the
    // lambda object.
    drive(time, [](std::shared_ptr<Running<bool>> r) -> QCoro::Task<bool> {
        while (!r->done) co_await TimeSource::instance().sleep(10);
        co_return true;
    }(running));
    EXPECT_TRUE(running->done);
    EXPECT_TRUE(navigator.visited.isEmpty());
}

TEST_F(SignInActions, ResetRefusesBadPasswordsBeforeAnyCall) {
    struct Case {
        const char* name;
        QString password;
        QString confirmation;
        QString text;
    };
    // The last row fixes the order of the checks: "1234567" and "7654321" are both too short, yet
    // the mismatch is what gets reported. Eight characters are enough, as the second row gets past
    // the length rule.
    const Case cases[] = {
        {"seven characters", QStringLiteral("1234567"), QStringLiteral("1234567"), t->resetPasswordTooShort()},
        {"different", QStringLiteral("12345678"), QStringLiteral("12345679"), t->resetPasswordsDoNotMatch()},
        {"different and short", QStringLiteral("1234567"), QStringLiteral("7654321"), t->resetPasswordsDoNotMatch()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(AccountActions::sendResetCode(page.get(), kMemberEmail, c.password, c.confirmation)));
        EXPECT_EQ(shown(), c.text);
    }
    EXPECT_EQ(hits("POST", "/auth/reset"), 0);
}

TEST_F(SignInActions, ResetWithTheMailedCode) {
    const QString newPassword = QStringLiteral("new-secret-99");
    // The action trims the trailing blank itself, although the field rule for the reset address
    // refuses one.
    EXPECT_TRUE(run(AccountActions::sendResetCode(page.get(), kMemberEmail + u' ', newPassword, newPassword)));
    EXPECT_EQ(shown(), t->codeSentToPrefix() + u'\n' + kMemberEmail);  // the address, trimmed
    const QString code = lastCode(kMemberEmail);
    const int sent = hits("POST", "/auth/reset");

    // Codes that are not six digits never leave.
    for (const QString& bad : {QStringLiteral("12345"), QStringLiteral("12a456"), QStringLiteral("1234567")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(run(AccountActions::submitResetCode(page.get(), kMemberEmail, newPassword, bad)));
        EXPECT_EQ(shown(), t->enterVerificationCode());
    }
    EXPECT_EQ(hits("POST", "/auth/reset"), sent);

    // Six digits that are sure to differ from the mailed code, so the attempt passes the local
    // check and the service refuses it.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_FALSE(run(AccountActions::submitResetCode(page.get(), kMemberEmail, newPassword, wrong)));
    EXPECT_EQ(shown(), QStringLiteral("Invalid verification code"));
    EXPECT_TRUE(navigator.visited.isEmpty());

    EXPECT_TRUE(run(AccountActions::submitResetCode(page.get(), kMemberEmail, newPassword, code)));
    EXPECT_EQ(shown(), t->passwordResetSuccess());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_FALSE(logText.contains(newPassword));
    EXPECT_FALSE(logText.contains(code));

    // Signing in afresh proves that the service took the new password; the session opened by the
    // reset alone would not show that.
    run(holder->logout(true));
    EXPECT_TRUE(run(AccountActions::signIn(page.get(), kMemberEmail, newPassword)));
}

TEST_F(SignInActions, AFailedCodeRequestShowsTheServiceText) {
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/auth/reset")),
               sim::ScriptedAnswer::envelope(429, QStringLiteral("Too many requests"), std::nullopt, 429));
    // The passwords match and have eight characters, so the local checks pass and the request
    // reaches the scripted 429.
    EXPECT_FALSE(run(AccountActions::sendResetCode(page.get(), kMemberEmail, QStringLiteral("12345678"),
                                                   QStringLiteral("12345678"))));
    EXPECT_FALSE(shown().isEmpty());
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
}

}  // namespace
}  // namespace nimbara::test
