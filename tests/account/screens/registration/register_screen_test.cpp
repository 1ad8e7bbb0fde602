/*
 * Drives a RegisterScreen through its own widgets, found by object name, and checks the errors and
 * messages it shows, the requests that reach the simulated service and the place it navigates to.
 * A typical test opens the screen in the fixture's page, fills the fields, submits and then reads
 * the result. Time is virtual, so waiting is part of the order of calls: old messages are run out
 * before an action, and the work it started is settled after it. The service's state, its mailbox
 * and the account holder are shared with the fixture, so a test can compare what the screen says
 * with what was really stored.
 */
#include "account/actions/actions_fixture.h"
#include "account/screens/common/entrance_expectations.h"
#include "app/account/screens/common/account_form_field.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/primary_button.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVariantAnimation>

#include <functional>
#include <utility>

namespace nimbara::test {
namespace {

// The screen is built with the page as its parent, so the pointer kept here does not own it. A
// test that opens a second screen deletes the first one itself.
class RegisterScreenTest : public ActionsFixture {
protected:
    // Replaces the pointer without deleting an earlier screen. Data the form reads while it is
    // being built, such as the bonuses, has to be set before this call.
    void open(bool fromPurchase = false) {
        page->resize(800, 1200);
        screen = new RegisterScreen(fromPurchase, page.get());
        screen->show();  // also when the page is up already
        page->show();
        spinUntil([&] { return screen->isVisible(); });
    }

    // Gives null for an unknown name, and the callers use the result unchecked, so a renamed field
    // crashes the test instead of failing it.
    QLineEdit* edit(const QString& name) const { return screen->findChild<QLineEdit*>(name); }
    // Climbs two parents, from the line edit over its box to the form field around it. One more or
    // one less widget in between makes the cast give null.
    AccountFormField* fieldOf(const QString& name) const {
        return qobject_cast<AccountFormField*>(edit(name)->parentWidget()->parentWidget());
    }
    // Puts the same password in both fields. A test that wants a mismatch overwrites the
    // confirmation afterwards, because another call here would make them equal again.
    void fillForm(const QString& password = QStringLiteral("secret-pass-1")) {
        edit(QStringLiteral("register-password"))->setText(password);
        edit(QStringLiteral("register-confirm-password"))->setText(password);
    }
    // Lets the page's work finish; message timers are passed first (they hide what
    // is shown when they fire).
    void settleWork() {
        // The lambda captures nothing and takes the test as a parameter, since a coroutine copies
        // its parameters into its frame while captures stay in the lambda object. The first 20 ms
        // let the work begin before busy() is asked. The polls then add at most 200 times 10 ms,
        // and a holder still busy after that is left to the test's own expectations.
        drive(time, [](RegisterScreenTest* self) -> QCoro::Task<bool> {
            co_await TimeSource::instance().sleep(20);
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_return true;
        }(this));
        // Short against the 3'000 ms passed before an action, so a message raised by this work is
        // still there when the test reads shown().
        passTime(600);
    }
    // The wait before the click clears the message of an earlier step. Without it, shown() could
    // answer with the old text when a test submits several times in a row.
    void submit() {
        passTime(3'000);
        screen->findChild<PrimaryButton*>(QStringLiteral("register-submit"))->click();
        settleWork();
    }
    // Types one digit into each box, after emptying what an earlier attempt left. A sixth digit
    // submits by itself, so a full code needs no click; a shorter one, such as 12345, leaves the
    // last box empty and sends nothing.
    void typeCode(const QString& code) {
        auto* input = screen->findChild<CodeInput*>(QStringLiteral("register-code"));
        input->clear();
        passTime(3'000);
        for (int i = 0; i < code.size(); ++i) QTest::keyClicks(input->box(i), QString(code[i]));
        settleWork();
    }

    // Expected messages come from the catalogue and not from literals, so a reworded text does not
    // break these tests.
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    RegisterScreen* screen = nullptr;
};

// 1e20 does not fit an int, and converting such a double directly is undefined in C++. The note
// has to show the largest int, 2147483647. The labels are joined because the number is only a part
// of one label's text.
TEST_F(RegisterScreenTest, AReferralBonusBeyondTheIntegerRangeIsHeldAtItsEnd) {
    holder->setBonuses(Json::array({Json{{"name", "refer_bonus"}, {"days", 1e20}}}), false);
    open();
    QStringList notes;
    for (const QLabel* label : fieldOf(QStringLiteral("register-referrer"))->findChildren<QLabel*>()) notes << label->text();
    EXPECT_TRUE(notes.join(u'|').contains(QStringLiteral("2147483647"))) << notes.join(u'|').toStdString();
}

// Had one of the first two entries matched, the note would promise 3 or 4 days. The third one
// counts, with its 7.9 cut to 7 and not rounded to 8. Here a whole label must equal the text, as
// the list is searched and not a joined string.
TEST_F(RegisterScreenTest, CachedBonusesOfAnotherShapeAreNoReferralBonus) {
    // Entries as a cache may hold them: a "name" that is null or a number matches nothing.
    holder->setBonuses(Json::array({Json{{"name", nullptr}, {"days", 3}}, Json{{"name", 5}, {"days", 4}},
                                    Json{{"name", "refer_bonus"}, {"days", 7.9}}}),
                       false);
    open();
    QStringList notes;
    for (const QLabel* label : fieldOf(QStringLiteral("register-referrer"))->findChildren<QLabel*>()) notes << label->text();
    EXPECT_TRUE(notes.contains(t->referralExtraDaysFree(7))) << notes.join(" | ").toStdString();
}

TEST_F(RegisterScreenTest, FieldsKeepOnlyWhatTheyAccept) {
    open();
    EXPECT_EQ(screen->mode(), RegisterScreen::SignupMode::username);
    EXPECT_TRUE(screen->findChild<QCheckBox*>(QStringLiteral("register-age-consent"))->isChecked());
    EXPECT_TRUE(screen->findChild<QCheckBox*>(QStringLiteral("register-terms-consent"))->isChecked());

    QLineEdit* username = edit(QStringLiteral("register-username"));
    // The blank and the underscore are dropped while the typing goes on, so the rest of the name
    // still arrives.
    QTest::keyClicks(username, QStringLiteral("new user_2024"));
    EXPECT_EQ(username->text(), QStringLiteral("newuser2024"));
    username->clear();
    username->insert(QString(25, u'a'));  // a long paste is cut
    EXPECT_EQ(username->text(), QString(20, u'a'));
    QTest::keyClicks(username, QStringLiteral("b"));  // a 21st character is not taken
    EXPECT_EQ(username->text(), QString(20, u'a'));

    QLineEdit* referrer = edit(QStringLiteral("register-referrer"));
    // Letters are raised to capitals, the hyphen stays and the exclamation mark goes, which gives
    // AB-CD. The insert adds E and loses its line break. Another 40 characters would make 46, and
    // the field stops at 32.
    QTest::keyClicks(referrer, QStringLiteral("ab-c!d"));
    referrer->insert(QStringLiteral("e\n"));
    EXPECT_EQ(referrer->text(), QStringLiteral("AB-CDE"));
    referrer->insert(QString(40, u'x'));
    EXPECT_EQ(referrer->text().size(), 32);

    QLineEdit* email = edit(QStringLiteral("register-email"));
    // A line break inside a pasted address is removed without leaving a blank, so the two halves
    // join up again.
    email->insert(QStringLiteral("new\r\n.user@nimbara.test"));
    EXPECT_EQ(email->text(), QStringLiteral("new.user@nimbara.test"));
}

// Goes through the order of refusal one stage at a time, leaving the later faults in place so that
// an early stop is visible. Seven characters are too few for a username and eight are enough.
TEST_F(RegisterScreenTest, ChecksComeBeforeConsentsAndConsentsBeforeTheService) {
    open();
    edit(QStringLiteral("register-username"))->setText(QStringLiteral("abcdefg"));
    fillForm(QStringLiteral("short"));
    screen->findChild<QCheckBox*>(QStringLiteral("register-age-consent"))->setChecked(false);
    submit();
    EXPECT_EQ(fieldOf(QStringLiteral("register-username"))->error(), t->usernameRules());
    EXPECT_EQ(fieldOf(QStringLiteral("register-password"))->error(), t->passwordTooShort());
    // Both fields hold the same short password, so the confirmation has nothing to complain about.
    EXPECT_EQ(fieldOf(QStringLiteral("register-confirm-password"))->error(), QString());
    // The age box is already unticked here. An empty message proves that field errors end the
    // attempt before the consents are looked at.
    EXPECT_TRUE(shown().isEmpty());

    edit(QStringLiteral("register-username"))->setText(QStringLiteral("abcdefgh"));
    fillForm();
    edit(QStringLiteral("register-confirm-password"))->setText(QStringLiteral("secret-pass-2"));
    submit();
    EXPECT_EQ(fieldOf(QStringLiteral("register-confirm-password"))->error(), t->passwordsDoNotMatch());

    fillForm();
    screen->findChild<QCheckBox*>(QStringLiteral("register-terms-consent"))->setChecked(false);
    // Both consents are missing now, and the age is asked for first; the terms get their turn once
    // the age is confirmed.
    submit();
    EXPECT_EQ(shown(), t->ageConfirmationRequired());
    screen->findChild<QCheckBox*>(QStringLiteral("register-age-consent"))->setChecked(true);
    submit();
    EXPECT_EQ(shown(), t->acceptTermsRequired());
    // Counted over all four attempts: none of them got as far as a request.
    EXPECT_EQ(hits("POST", "/auth/register"), 0);
}

// The consent line is the lead-in, the linked terms, the conjunction and the linked policy;
// the blanks between them are the language's: none where it writes words without blanks.
TEST_F(RegisterScreenTest, TheConsentLineIsSpacedAsItsLanguageWrites) {
    struct Case {
        const char16_t* locale;
        const char16_t* line;
    };
    const Case cases[] = {
        {u"en", u"I accept the Terms of Use and Privacy Policy"},
        {u"ja", u"次に同意します：利用規約およびプライバシーポリシー"},
        {u"zh", u"我已閱讀並同意使用條款及隱私權政策"},
        {u"th", u"ฉันยอมรับข้อกำหนดการใช้งานและนโยบายความเป็นส่วนตัว"},
        {u"km", u"ខ្ញុំយល់ព្រមលើលក្ខខណ្ឌប្រើប្រាស់ និងគោលការណ៍ឯកជនភាព"},
        {u"my", u"အောက်ပါတို့ကို လက်ခံပါသည်- အသုံးပြုမှု စည်းမျဉ်းများနှင့် ကိုယ်ရေးလုံခြုံမှု မူဝါဒ"},
    };
    for (const Case& c : cases) {
        const QString locale = QString::fromUtf16(c.locale);
        SCOPED_TRACE(locale.toStdString());
        // The texts are provided to the page before the screen is built, so the new screen finds
        // this locale's line. The label can be read without showing the screen, which is why
        // open() is not used.
        AppLocalizations::provide(page.get(), localizationsForLocale(LocaleId::fromTag(locale)));
        screen = new RegisterScreen(false, page.get());
        // The label holds rich text with links. Going through a document removes the tags and
        // leaves the blanks a reader would see.
        QTextDocument rendered;
        rendered.setHtml(screen->findChild<QLabel*>(QStringLiteral("register-terms-text"))->text());
        EXPECT_EQ(rendered.toPlainText().toStdString(), QString::fromUtf16(c.line).toStdString());
        delete screen;
        screen = nullptr;
    }
}

// The form takes the member's referral code, while the new account must store the member's id.
// That shows the service resolved the code and did not merely accept it.
TEST_F(RegisterScreenTest, UsernameRegistrationWithAReferrerGoesToTheDashboard) {
    open();
    const QString referrer = serviceState().findByEmail(kMemberEmail)->referralCode;
    edit(QStringLiteral("register-username"))->setText(QStringLiteral("freshuser77"));
    edit(QStringLiteral("register-referrer"))->setText(referrer);
    fillForm();
    submit();
    EXPECT_EQ(shown(), t->registrationSuccessful());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    ASSERT_TRUE(serviceState().findByUsername(QStringLiteral("freshuser77")));
    EXPECT_EQ(serviceState().findByUsername(QStringLiteral("freshuser77"))->referrerId,
              serviceState().findByEmail(kMemberEmail)->id);
}

TEST_F(RegisterScreenTest, EmailRegistrationWithTheCodeFromTheMailbox) {
    open();
    const QString email = QStringLiteral("mail.user@nimbara.test");
    screen->findChild<QPushButton*>(QStringLiteral("register-mode-email"))->click();
    edit(QStringLiteral("register-email"))->setText(email);
    // This name is shorter than the eight characters username mode asks for, yet the form goes
    // through: in e-mail mode the hidden field is kept but not checked.
    edit(QStringLiteral("register-username"))->setText(QStringLiteral("kept"));
    fillForm();
    submit();
    ASSERT_TRUE(screen->codePageShown());
    EXPECT_EQ(serviceState().mailbox[email].size(), 1u);
    // The resend link is offered at once; a resend starts the countdown.
    auto* resend = screen->findChild<QPushButton*>(QStringLiteral("register-resend"));
    EXPECT_TRUE(resend->isVisible());
    resend->click();
    settleWork();
    EXPECT_EQ(screen->resendCountdown(), 60);
    EXPECT_FALSE(resend->isVisible());
    passTime(1'000);
    EXPECT_EQ(screen->resendCountdown(), 59);
    // One step more than the 59 seconds left, so the countdown is also seen to stop at 0 and not
    // run below it.
    for (int i = 0; i < 60; ++i) passTime(1'000);
    EXPECT_EQ(screen->resendCountdown(), 0);
    EXPECT_TRUE(resend->isVisible());
    EXPECT_EQ(serviceState().mailbox[email].size(), 2u);

    typeCode(QStringLiteral("12345"));
    passTime(3'000);
    // Five digits do not submit themselves, so the button is pressed to get the error for an
    // incomplete code.
    screen->findChild<PrimaryButton*>(QStringLiteral("verify_code_button"))->click();
    EXPECT_EQ(screen->codeError(), t->enterVerificationCode());

    const QString code = lastCode(email);
    // Picks a code that is surely wrong: if the mailed one happens to be 000000, 111111 is typed
    // instead.
    typeCode(code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    EXPECT_EQ(screen->codeError(), t->invalidVerificationCode());
    EXPECT_EQ(shown(), t->invalidVerificationCode());
    EXPECT_TRUE(navigator.visited.isEmpty());

    // Back to the form keeps every field, the username of the other mode too.
    screen->onBack();
    EXPECT_FALSE(screen->codePageShown());
    EXPECT_EQ(edit(QStringLiteral("register-username"))->text(), QStringLiteral("kept"));
    EXPECT_EQ(edit(QStringLiteral("register-email"))->text(), email);
    submit();
    ASSERT_TRUE(screen->codePageShown());
    // The code is read from the mailbox again, because the form has been submitted a second time
    // since the last one was read.
    typeCode(lastCode(email));
    EXPECT_EQ(shown(), t->registrationSuccessful());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/dashboard")});
    EXPECT_EQ(holder->email(), email);
}

// The person leaves the page while its request waits on a held answer.
TEST_F(RegisterScreenTest, LeavingWhileARequestWaitsEndsItQuietly) {
    // Called right before the last action of a case. The e-mail form posts to the same path, so
    // holding it sooner would keep the code page from opening.
    const auto hold = [&] { holdRequest("POST", QStringLiteral("/auth/register")); };
    // The e-mail form sent, the code page open.
    const auto toCodePage = [&](const QString& email) {
        screen->setMode(RegisterScreen::SignupMode::email);
        edit(QStringLiteral("register-email"))->setText(email);
        fillForm();
        submit();
        ASSERT_TRUE(screen->codePageShown());
    };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"registering a username",
         [&] {
             edit(QStringLiteral("register-username"))->setText(QStringLiteral("leaving01"));
             fillForm();
             hold();
             // Calls the slot directly, as submit() would go on to wait for the holder, which
             // stays busy while the answer is held.
             screen->onSubmit();
         }},
        {"sending the e-mail code",
         [&] {
             screen->setMode(RegisterScreen::SignupMode::email);
             edit(QStringLiteral("register-email"))->setText(QStringLiteral("leaving.send@nimbara.test"));
             fillForm();
             hold();
             screen->onSubmit();
         }},
        {"resending the code",
         [&] {
             toCodePage(QStringLiteral("leaving.resend@nimbara.test"));
             passTime(3'000);
             hold();
             screen->resendCode();
         }},
        {"registering with the code",
         [&] {
             const QString email = QStringLiteral("leaving.code@nimbara.test");
             toCodePage(email);
             const QString code = lastCode(email);
             auto* input = screen->findChild<CodeInput*>(QStringLiteral("register-code"));
             for (int i = 0; i < 5; ++i) QTest::keyClicks(input->box(i), QString(code[i]));
             hold();
             QTest::keyClicks(input->box(5), QString(code[5]));  // the sixth digit submits
         }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        // A registration can still sign in after its page was left, so the next case starts by
        // signing out. The first round deletes a null pointer, which does nothing.
        if (holder->isSignedIn()) run(holder->logout(true));
        delete screen;
        open();
        passTime(3'000);
        start();
        leaveWhileItWaits(screen);
    }
    EXPECT_TRUE(holder->isSignedIn()) << "the last registration still signed the account in";
}

// With something to return to, back closes the page exactly once and hands false to the purchase
// that opened it.
TEST_F(RegisterScreenTest, FromAPurchaseBackClosesWithFalse) {
    navigator.poppable = true;
    open(true);
    screen->onBack();
    EXPECT_EQ(navigator.popped, QVariantList{false});
}

// The back arrow is placed by hand over the scrolling column: it sits at the leading
// top corner, top right in right-to-left, and moves when the direction changes.
TEST_F(RegisterScreenTest, TheBackArrowSitsAtTheLeadingTopCorner) {
    open();
    auto* back = screen->findChild<FloatingBackButton*>(QStringLiteral("account-back"));
    ASSERT_TRUE(back);
    // Right-to-left comes twice, so the arrow has to move in both directions and not just start in
    // the right place.
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right-to-left" : "left-to-right");
        page->setLayoutDirection(direction);
        QCoreApplication::processEvents();
        const QRect inFrame(back->mapTo(back->parentWidget(), QPoint(0, 0)), back->size());
        // QRect::right() is the last column inside the rectangle, hence the extra 1. In a frame
        // 800 wide, a 40 wide button starting at 744 ends at 783, and 800 - 783 - 1 gives 16.
        const int leadingGap = direction == Qt::RightToLeft ? back->parentWidget()->width() - inFrame.right() - 1 : inFrame.left();
        EXPECT_EQ(leadingGap, 16);
        EXPECT_EQ(inFrame.top(), 16);
    }
    page->setLayoutDirection(Qt::LeftToRight);
}

TEST_F(RegisterScreenTest, ThePageComesInOnceAndThenPaintsAsItself) {
    open();
    ScreenEntranceAnimations* entrance = screen->entrance();
    ASSERT_TRUE(entrance);
    EXPECT_EQ(entrance->which(), ScreenEntranceAnimations::SetUp::entranceShortFadeSlide);
    // The form page is what gets examined here, not the screen around it.
    expectFadesAndSlidesUp(entrance, screen->findChild<QWidget*>(QStringLiteral("register-form-page")));
}

TEST_F(RegisterScreenTest, TheFirstStepShowsWithoutASlideAndTheNextSlidesInFromTheRight) {
    open();
    screen->findChild<QPushButton*>(QStringLiteral("register-mode-email"))->click();
    edit(QStringLiteral("register-email"))->setText(QStringLiteral("slide.user@nimbara.test"));
    fillForm();
    // The submit is handed over as a callback, so the helper can look at the slide before the step
    // as well as after it.
    expectNextStepSlidesInFromTheRight(screen->stepSlide(), screen->findChild<QWidget*>(QStringLiteral("register-code-page")),
                                       [&] {
                                           submit();
                                           ASSERT_TRUE(screen->codePageShown());
                                       });
}

}  // namespace
}  // namespace nimbara::test
