/*
 * Drives a real LoginScreen inside the fixture's page against a simulated service and checks the
 * texts shown, the routes visited and the requests sent. The tests fill fields found by object
 * name, then act through tap or typeCode, which move the test's time on and wait until the holder
 * is no longer busy, so the checks after them see a finished step. The page, holder, simulator and
 * navigator are shared with ActionsFixture. Requests that must stay open are held before the
 * action that sends them.
 */
#include "account/actions/actions_fixture.h"
#include "account/screens/common/entrance_expectations.h"
#include "app/account/screens/common/account_form_field.h"
#include "app/account/screens/login/login_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/views/primary_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVariantAnimation>

#include <functional>
#include <utility>

namespace nimbara::test {
namespace {

// The screen is a child of the page, so Qt deletes it with the page unless a test deletes it
// first.
class LoginScreenTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        page->resize(800, 900);
        screen = new LoginScreen(page.get());
        page->show();
        // A widget is visible once its whole chain of parents is shown, so this waits for the page
        // too. The button also needs a holder, without which it stays hidden.
        spinUntil([&] { return button(QStringLiteral("login_button"))->isVisible(); });
    }

    // The name must belong to a line edit in the screen: findChild gives null otherwise, and the
    // callers use the result at once.
    QLineEdit* edit(const QString& name) const { return screen->findChild<QLineEdit*>(name); }
    PrimaryButton* button(const QString& name) const { return screen->findChild<PrimaryButton*>(name); }
    // The line edit lies two levels below its AccountFormField. The cast gives null if that
    // nesting changes.
    AccountFormField* fieldOf(const QString& name) const {
        return qobject_cast<AccountFormField*>(edit(name)->parentWidget()->parentWidget());
    }
    // Presses a button as a tap does, past its throttle and the last message's
    // timer (which hides whatever is shown then), and waits for the page's work.
    void tap(const QString& name) {
        passTime(3'000);
        button(name)->click();
        // The lambda takes the test as an argument, not as a capture: arguments are copied into
        // the coroutine's frame, while captures live in the lambda object, which may be gone after
        // the first wait.
        drive(time, [](LoginScreenTest* self) -> QCoro::Task<bool> {
            // At most 200 waits of 10 ms, two seconds in all, so a request that never ends leads
            // to a failed expectation and not to a hang.
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_return true;
        }(this));
        passTime(600);
    }
    // Each character goes into the box of its own index, so "12345" fills boxes 0 to 4 and leaves
    // box 5 empty. The code must not have more characters than there are boxes.
    void typeCode(const QString& code) {
        auto* input = screen->findChild<CodeInput*>(QStringLiteral("login-code"));
        for (int i = 0; i < code.size(); ++i) QTest::keyClicks(input->box(i), QString(code[i]));
        drive(time, [](LoginScreenTest* self) -> QCoro::Task<bool> {
            // A submit set off by the last digit gets a moment to start; otherwise the loop could
            // find the holder idle and end too early.
            co_await TimeSource::instance().sleep(50);
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_return true;
        }(this));
        passTime(600);
    }

    // Expected messages are read from the catalogue, so a reworded text does not break the tests.
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    LoginScreen* screen = nullptr;
};

// The address has no dot after the @. It raises no error while it is only typed; the tap then
// marks both fields together and stops before any request.
TEST_F(LoginScreenTest, TheFormIsCheckedOnlyWhenSigningIn) {
    edit(QStringLiteral("login-identifier"))->setText(QStringLiteral("member@nimbara"));
    EXPECT_TRUE(fieldOf(QStringLiteral("login-identifier"))->error().isEmpty());
    tap(QStringLiteral("login_button"));
    EXPECT_EQ(fieldOf(QStringLiteral("login-identifier"))->error(), t->emailOrUsernameInvalid());
    EXPECT_EQ(fieldOf(QStringLiteral("login-password"))->error(), t->enterPasswordHint());
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(LoginScreenTest, SignInWithAPastedAddressAndAPastedPassword) {
    // A password set elsewhere, longer than any form here would ask for and with a
    // tab in it, is sent as it was pasted; the address keeps one line.
    const QString password = QStringLiteral("pass\tword ") + QString(190, u'k');
    // The service gets the same password first, so the sign-in works only if all 200 characters
    // arrive unchanged.
    serviceState().findByEmail(kMemberEmail)->password = password;
    // insert adds text at the cursor as a paste does, whereas setText replaces the content. The
    // line break at the end must be gone from the field.
    edit(QStringLiteral("login-identifier"))->insert(kMemberEmail + QStringLiteral("\r\n"));
    edit(QStringLiteral("login-password"))->insert(password);
    EXPECT_EQ(edit(QStringLiteral("login-identifier"))->text(), kMemberEmail);
    EXPECT_EQ(edit(QStringLiteral("login-password"))->text(), password);
    tap(QStringLiteral("login_button"));
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    const auto sent = sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/auth/login")));
    ASSERT_TRUE(sent);
    // The body itself is compared, which shows that the password was neither trimmed nor shortened
    // on its way out.
    EXPECT_EQ(Json::parse(sent->body.toStdString())["password"], password.toStdString());
}

TEST_F(LoginScreenTest, APasswordThatCannotBeSentIsRefusedWithItsReason) {
    edit(QStringLiteral("login-identifier"))->setText(kMemberEmail);
    // 0xD83D is the first half of a surrogate pair. Without its second half it is no character and
    // has no valid UTF-8 form, so the text cannot go into a JSON body.
    edit(QStringLiteral("login-password"))->setText(QStringLiteral("pass") + QChar(0xD83D) + QStringLiteral("word"));
    tap(QStringLiteral("login_button"));
    EXPECT_EQ(fieldOf(QStringLiteral("login-password"))->error(), t->passwordCannotBeSent());
    EXPECT_EQ(sim.totalHits(), 0);
}

// Both fields keep their text after the refusal, so the person can correct one without typing the
// other again.
TEST_F(LoginScreenTest, AFailedSignInKeepsTheForm) {
    edit(QStringLiteral("login-identifier"))->setText(kMemberEmail);
    edit(QStringLiteral("login-password"))->setText(QStringLiteral("wrong-password"));
    tap(QStringLiteral("login_button"));
    EXPECT_EQ(shown(), QStringLiteral("Invalid credentials"));
    EXPECT_EQ(edit(QStringLiteral("login-identifier"))->text(), kMemberEmail);
    EXPECT_EQ(edit(QStringLiteral("login-password"))->text(), QStringLiteral("wrong-password"));
    EXPECT_TRUE(navigator.visited.isEmpty());
}

TEST_F(LoginScreenTest, ForgotPasswordFillsTheAddressButNotAUsername) {
    edit(QStringLiteral("login-identifier"))->setText(QStringLiteral("operator01"));
    screen->findChild<QPushButton*>(QStringLiteral("login-forgot"))->click();
    EXPECT_TRUE(screen->resetShown());
    EXPECT_EQ(shown(), t->usernameAccountCannotReset());
    EXPECT_TRUE(edit(QStringLiteral("login-reset-email"))->text().isEmpty());

    // Back runs the page's slide backwards; the step and its fields are cleared at its end.
    edit(QStringLiteral("login-new-password"))->setText(QStringLiteral("typed-pass-1"));
    expectStepLeavesBackwards(
        screen->stepSlide(), [&] { return screen->findChild<QWidget*>(QStringLiteral("login-reset-page")); },
        [&] { return screen->resetShown() && !edit(QStringLiteral("login-new-password"))->text().isEmpty(); },
        [&] { screen->onBack(); });
    EXPECT_FALSE(screen->resetShown());
    EXPECT_TRUE(edit(QStringLiteral("login-new-password"))->text().isEmpty());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("login-sign-in-page"))->isVisible());
    // The leading space must not reach the reset field: only the trimmed address is carried over.
    edit(QStringLiteral("login-identifier"))->setText(QStringLiteral(" ") + kMemberEmail);
    screen->findChild<QPushButton*>(QStringLiteral("login-forgot"))->click();
    EXPECT_EQ(edit(QStringLiteral("login-reset-email"))->text(), kMemberEmail);
}

TEST_F(LoginScreenTest, ResetWithTheCodeCapturedFromTheService) {
    screen->openPasswordReset();
    const QString newPassword = QStringLiteral("fresh-pass-77");
    edit(QStringLiteral("login-reset-email"))->setText(kMemberEmail);
    edit(QStringLiteral("login-new-password"))->setText(newPassword);
    // One extra character makes the two passwords differ. The mismatch is reported and the form
    // stays at step 0; step 1 is the one that asks for the code.
    edit(QStringLiteral("login-confirm-password"))->setText(newPassword + u'x');
    tap(QStringLiteral("reset_password_button"));
    EXPECT_EQ(shown(), t->resetPasswordsDoNotMatch());
    EXPECT_EQ(screen->resetStep(), 0);

    edit(QStringLiteral("login-confirm-password"))->setText(newPassword);
    tap(QStringLiteral("reset_password_button"));
    ASSERT_EQ(screen->resetStep(), 1);

    // Five digits: refused here.
    typeCode(QStringLiteral("12345"));
    tap(QStringLiteral("reset_password_button"));
    EXPECT_EQ(shown(), t->enterVerificationCode());

    // Back keeps the form but not the code typed for the request left behind.
    screen->onBack();
    EXPECT_EQ(screen->resetStep(), 0);
    EXPECT_EQ(edit(QStringLiteral("login-new-password"))->text(), newPassword);
    // The mailbox is keyed by the lower-case address. The size is copied now because a second code
    // is about to be added.
    const auto codesBefore = serviceState().mailbox[kMemberEmail.toLower()].size();
    tap(QStringLiteral("reset_password_button"));
    ASSERT_EQ(screen->resetStep(), 1);
    EXPECT_TRUE(screen->findChild<CodeInput*>(QStringLiteral("login-code"))->joinedCode().isEmpty());
    // The new code is the one to type: wait until the service has mailed it.
    spinUntil([&] { return serviceState().mailbox[kMemberEmail.toLower()].size() > codesBefore && !holder->busy(); });
    typeCode(lastCode(kMemberEmail));
    // The sixth digit submits; the reset is over once the page has moved on.
    spinUntil([&] { return !navigator.visited.isEmpty() && !holder->busy(); });
    // A finished reset also signs the person in and opens the dashboard, with no second form to
    // fill.
    EXPECT_EQ(shown(), t->passwordResetSuccess());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    EXPECT_TRUE(holder->isSignedIn());
}

// The person leaves the page while its request waits on a held answer.
TEST_F(LoginScreenTest, LeavingWhileARequestWaitsEndsItQuietly) {
    const QString newPassword = QStringLiteral("fresh-pass-77");
    // Every reset case needs the same filled form, because each one starts on a newly built
    // screen.
    const auto fillReset = [&] {
        screen->openPasswordReset();
        edit(QStringLiteral("login-reset-email"))->setText(kMemberEmail);
        edit(QStringLiteral("login-new-password"))->setText(newPassword);
        edit(QStringLiteral("login-confirm-password"))->setText(newPassword);
    };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"sending the reset code",
         [&] {
             fillReset();
             holdRequest("POST", QStringLiteral("/auth/reset"));
             screen->sendResetCode();
         }},
        {"resetting with the code",
         [&] {
             fillReset();
             tap(QStringLiteral("reset_password_button"));
             // A failed assertion here ends only this lambda, not the whole test.
             ASSERT_EQ(screen->resetStep(), 1);
             const QString code = lastCode(kMemberEmail);
             auto* input = screen->findChild<CodeInput*>(QStringLiteral("login-code"));
             input->clear();
             // The digits are typed by hand since typeCode would wait for a holder that stays busy
             // while the request is held.
             for (int i = 0; i < 5; ++i) QTest::keyClicks(input->box(i), QString(code[i]));
             // Asking for a code and resetting with it post to the same path. The hold is set only
             // now, or it would catch the first request and step 1 would not be reached.
             holdRequest("POST", QStringLiteral("/auth/reset"));
             QTest::keyClicks(input->box(5), QString(code[5]));  // the sixth digit submits
         }},
        {"signing in",
         [&] {
             edit(QStringLiteral("login-identifier"))->setText(kMemberEmail);
             edit(QStringLiteral("login-password"))->setText(kMemberSecret);
             holdRequest("POST", QStringLiteral("/auth/login"));
             screen->signIn();
         }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        delete screen;
        screen = new LoginScreen(page.get());
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        screen->show();
        // Lets the throttle and the messages of the case before run out.
        passTime(3'000);
        start();
        leaveWhileItWaits(screen);
    }
    EXPECT_TRUE(holder->isSignedIn()) << "the last answer still reached the holder";
}

// The divider's word follows the app's language, also when it changes while shown.
TEST_F(LoginScreenTest, TheDividerWordIsInTheAppsLanguage) {
    // The language is shared by the whole process, so it is cleared even when an assertion ends
    // the test early.
    const auto restore = qScopeGuard([] { CurrentLocalizations::instance().clear(); });
    // The same label is read after each change, so the word has to change in place, without a new
    // screen.
    const auto* word = screen->findChild<QLabel*>(QStringLiteral("login-divider-word"));
    ASSERT_TRUE(word);
    for (const auto& [locale, text] : {std::pair{u"de", u"ODER"}, std::pair{u"ar", u"أو"}, std::pair{u"en", u"OR"}}) {
        CurrentLocalizations::instance().setLocale(LocaleId::fromTag(locale));
        EXPECT_EQ(word->text(), QString::fromUtf16(text));
    }
}

TEST_F(LoginScreenTest, WithoutAHolderThereIsNoSignInButton) {
    // Nothing above this widget provides a holder. It lives on the stack and deletes the screen
    // with itself.
    QWidget orphan;
    auto* alone = new LoginScreen(&orphan);
    orphan.show();
    // The button is still built, as the lookup relies on it; it is just not visible.
    EXPECT_FALSE(alone->findChild<PrimaryButton*>(QStringLiteral("login_button"))->isVisible());
}

TEST_F(LoginScreenTest, ThePageComesInOnceAndThenPaintsAsItself) {
    ScreenEntranceAnimations* entrance = screen->entrance();
    ASSERT_TRUE(entrance);
    EXPECT_EQ(entrance->which(), ScreenEntranceAnimations::SetUp::entranceLong);
    expectFadesAndSlidesUp(entrance, screen->findChild<QWidget*>(QStringLiteral("login-sign-in-page")));
}

TEST_F(LoginScreenTest, TheFirstStepShowsWithoutASlideAndTheNextSlidesInFromTheRight) {
    // The step is passed as a callable, so the helper decides when it starts.
    expectNextStepSlidesInFromTheRight(screen->stepSlide(), screen->findChild<QWidget*>(QStringLiteral("login-reset-page")),
                                       [&] { screen->openPasswordReset(); });
}

}  // namespace
}  // namespace nimbara::test
