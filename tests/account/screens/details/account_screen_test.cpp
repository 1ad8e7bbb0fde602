/*
 * Opens the account screen on a simulated service and clock and checks what it shows, and what
 * happens to the service's account, when a member, a username account, a guest or nobody is signed
 * in. Each fixture test signs in first where it needs to, since open() builds the screen and waits
 * for its first work to end. Deletion goes from a password step to a mailed code for an email
 * account, but ends in the password step for a username account. Expected texts come from the same
 * catalogue as the page's, and expected codes from the mail the service recorded.
 */
#include "account/actions/actions_fixture.h"
#include "account/screens/common/entrance_expectations.h"
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/account/screens/details/account_details_format.h"
#include "app/account/screens/details/account_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/primary_button.h"
#include "support/fakes_clipboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>

#include <functional>

namespace nimbara::test {
namespace {

TEST(AccountDetailsFormat, IdsAndDates) {
    struct Case {
        QString id;
        QString shown;
    };
    // Five groups or more keep the first and the fifth with "****" between them, so the long id
    // becomes 1b4e28ba-****-0016d3cca427. Four groups or fewer, and an empty id, come back
    // unchanged.
    const Case ids[] = {
        {QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), QStringLiteral("1b4e28ba-****-0016d3cca427")},
        {QStringLiteral("a-b-c-d-e-f"), QStringLiteral("a-****-e")},  // six groups: the fifth
        {QStringLiteral("a-b-c-d"), QStringLiteral("a-b-c-d")},
        {QStringLiteral("42"), QStringLiteral("42")},
        {QString(), QString()},
    };
    for (const Case& c : ids) EXPECT_EQ(AccountDetailsFormat::maskedUserId(c.id), c.shown) << c.id.toStdString();
    struct Date {
        std::optional<QString> date;
        const char16_t* locale;
        QString shown;
    };
    // A readable date is written in the locale's long form for its UTC day: 23:30 at -05:00 is
    // 04:30 UTC on the next day, hence January 3. Text that is no date is cut to its first 20
    // characters, and an empty or absent one becomes "-".
    const Date dates[] = {
        {QStringLiteral("2026-01-02T03:04:05.678+00:00"), u"en", QStringLiteral("January 2, 2026")},
        {QStringLiteral("2026-01-02T03:04:05.678+00:00"), u"de", QStringLiteral("2. Januar 2026")},
        {QStringLiteral("2026-01-02T03:04:05Z"), u"ar", QStringLiteral("2 يناير 2026")},  // ASCII digits
        {QStringLiteral("2026-01-02T03:04:05Z"), u"ja", QStringLiteral("2026年1月2日")},
        {QStringLiteral("2026-01-02T23:30:00-05:00"), u"en", QStringLiteral("January 3, 2026")},  // the UTC day
        {QStringLiteral("2026-01-02"), u"en", QStringLiteral("January 2, 2026")},
        {QStringLiteral("sometime in 2026, we think"), u"en", QStringLiteral("sometime in 2026, we")},
        {QString(), u"en", QStringLiteral("-")},
        {std::nullopt, u"en", QStringLiteral("-")},
    };
    for (const Date& c : dates)
        EXPECT_EQ(AccountDetailsFormat::registeredText(c.date, c.locale), c.shown)
            << c.date.value_or(QStringLiteral("none")).toStdString() << " " << QStringView(c.locale).toString().toStdString();
}

class AccountScreenTest : public ActionsFixture {
protected:
    // The page owns the screen through Qt's parent link, so a test that opens a second one must
    // delete the first itself.
    void open() {
        page->resize(834, 1194);
        screen = new AccountScreen(page.get());
        screen->show();  // also when the page is up already
        page->show();
        settleWork();
    }
    // Polls the holder on the test's clock for at most 20 + 200 x 10 ms, so work that never ends
    // cannot hang the test. The lambda captures nothing and takes the fixture as a parameter,
    // because a coroutine copies its parameters into its own frame but reaches captures through
    // the lambda object.
    void settleWork() {
        drive(time, [](AccountScreenTest* self) -> QCoro::Task<bool> {
            co_await TimeSource::instance().sleep(20);
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_return true;
        }(this));
        settle(20);
    }
    template <typename T>
    T* child(const QString& name) const {
        // The result is null when no child has that name, and most callers use it unchecked, so
        // the name must belong to the step now shown.
        return screen->findChild<T*>(name);
    }
    // Waits for the work the click starts, so it does not suit a request that is meant to stay
    // held; those tests call the screen's methods directly.
    void press(const QString& name) {
        passTime(3'000);
        child<PrimaryButton>(name)->click();
        settleWork();
        passTime(600);
    }
    // Types one digit into each box, so the code may not be longer than the input has boxes. Five
    // digits leave it incomplete, while the sixth submits by itself, and the wait at the end
    // covers that request too.
    void typeCode(const QString& code) {
        auto* input = child<CodeInput>(QStringLiteral("account-delete-code"));
        input->clear();
        passTime(3'000);
        for (int i = 0; i < code.size(); ++i) QTest::keyClicks(input->box(i), QString(code[i]));
        settleWork();
        passTime(600);
    }
    QString errorLine() const { return screen->errorLine(); }

    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    AccountScreen* screen = nullptr;
};

TEST_F(AccountScreenTest, NobodySignedInGoesToTheLoginGuide) {
    open();
    passTime(10);
    // Comparing the whole list also proves that the screen navigated exactly once.
    EXPECT_EQ(navigator.visited, QStringList{AccountScreen::kLoginGuide});
}

TEST_F(AccountScreenTest, DetailsWithTheMaskedIdAndItsCopy) {
    ASSERT_TRUE(signInMember());
    open();
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("account-row-identity-value"))->text(), kMemberEmail);
    const QString id = holder->userId();
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("account-row-uid-value"))->text(), AccountDetailsFormat::maskedUserId(id));
    // The fake is registered with the screen already open, so the click has to find the clipboard
    // that is current at that moment. What it receives is the full id, although the row shows the
    // masked one.
    auto clipboard = std::make_shared<FakeClipboard>();
    registerPlugin<Clipboard>(clipboard);
    child<QToolButton>(QStringLiteral("account-row-uid-copy"))->click();
    EXPECT_EQ(clipboard->content, id);
    EXPECT_EQ(shown(), t->userIdCopied());
}

TEST_F(AccountScreenTest, DeletingAnEmailAccountWithTheMailedCode) {
    ASSERT_TRUE(signInMember());
    open();
    child<QPushButton>(QStringLiteral("account-delete"))->click();
    ASSERT_TRUE(screen->flowOpen());
    // No password: the button does not react.
    EXPECT_FALSE(child<PrimaryButton>(QStringLiteral("delete_account_continue"))->isEnabled());

    // A refused password must leave the person in the same step with the text still in the field,
    // ready to be corrected.
    child<QLineEdit>(QStringLiteral("account-delete-password"))->insert(QStringLiteral("wrong-password"));
    press(QStringLiteral("delete_account_continue"));
    EXPECT_FALSE(screen->codeStep());
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("account-delete-password"))->text(), QStringLiteral("wrong-password"));

    // The password goes as it was pasted: one set elsewhere with a tab in it.
    const QString secret = kMemberSecret + QStringLiteral("\t ");
    // The service's record gets the same tab and trailing blank. If the field or the request
    // trimmed them, the passwords would differ and the code step would not open.
    serviceState().findByEmail(kMemberEmail)->password = secret;
    auto* field = child<QLineEdit>(QStringLiteral("account-delete-password"));
    field->clear();
    field->insert(secret);
    press(QStringLiteral("delete_account_continue"));
    ASSERT_TRUE(screen->codeStep());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("account-delete-resend"))->isVisibleTo(screen));

    // Five digits submit nothing on their own, so the verify button is pressed to get the message
    // about an incomplete code.
    typeCode(QStringLiteral("12345"));
    press(QStringLiteral("delete_account_verify"));
    EXPECT_EQ(errorLine(), t->enterVerificationCode());
    const QString code = lastCode(kMemberEmail);
    // The wrong code must differ from the mailed one: if 000000 was mailed, 111111 is typed,
    // otherwise 000000. It needs no press, as its sixth digit submits it. The error it leaves is
    // also what the backward slide below looks for half-way.
    typeCode(code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    EXPECT_EQ(errorLine(), t->invalidVerificationCode());
    EXPECT_TRUE(holder->isSignedIn());

    // Back runs the step's slide backwards, then the password step comes in with the
    // password kept; the code step opens again empty.
    expectStepLeavesBackwards(
        screen->stepSlide(), [&] { return child<QWidget>(QStringLiteral("account-flow-step")); },
        [&] { return screen->codeStep() && !errorLine().isEmpty(); }, [&] { screen->onBack(); });
    // The helper has run the slide back to 0, and only there does the screen change steps and
    // clear the error. The direction must be forward again, or the password step would come in as
    // if it were leaving.
    EXPECT_FALSE(screen->codeStep());
    EXPECT_TRUE(errorLine().isEmpty());
    EXPECT_EQ(screen->stepSlide()->controller()->direction(), QAbstractAnimation::Forward);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("account-delete-password"))->text(), secret);
    press(QStringLiteral("delete_account_continue"));
    ASSERT_TRUE(screen->codeStep());
    EXPECT_TRUE(child<CodeInput>(QStringLiteral("account-delete-code"))->joinedCode().isEmpty());

    passTime(3'000);
    child<QPushButton>(QStringLiteral("account-delete-resend"))->click();
    settleWork();
    // While the countdown runs from 60 the resend button is hidden, so a second request cannot be
    // clicked.
    EXPECT_EQ(screen->resendCountdown(), 60);
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("account-delete-resend"))->isVisibleTo(screen));

    // The code is read from the mail again here, because new ones were requested since the first
    // was read.
    typeCode(lastCode(kMemberEmail));
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_FALSE(serviceState().findByEmail(kMemberEmail));
    EXPECT_TRUE(navigator.visited.contains(QStringLiteral("/profile")) ||
                navigator.visited.contains(AccountScreen::kLoginGuide));
}

TEST_F(AccountScreenTest, AUsernameAccountIsDeletedInThePasswordStep) {
    ASSERT_TRUE(signInUsername());
    open();
    child<QPushButton>(QStringLiteral("account-delete"))->click();
    // This account has no mailed code: the notice and the button's label announce the deletion,
    // and one press carries it out.
    EXPECT_TRUE(child<QLabel>(QStringLiteral("delete-username-notice")));
    EXPECT_EQ(child<PrimaryButton>(QStringLiteral("delete_account_continue"))->label(), t->deleteMyAccount());
    child<QLineEdit>(QStringLiteral("account-delete-password"))->setText(kUsernameSecret);
    press(QStringLiteral("delete_account_continue"));
    EXPECT_FALSE(screen->codeStep());
    EXPECT_FALSE(serviceState().findByUsername(kUsernameAccount));
    EXPECT_EQ(shown(), t->accountDeletedSuccess());
}

TEST_F(AccountScreenTest, AGuestIsOnlySignedOut) {
    ASSERT_TRUE(run(holder->createGuestSilently()));
    open();
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("account-row-identity-value"))->text(), t->notAvailableLabel());
    child<QPushButton>(QStringLiteral("account-delete"))->click();
    settleWork();
    EXPECT_FALSE(screen->flowOpen());
    EXPECT_FALSE(holder->isSignedIn());
    // A guest has no account to delete, so the click signs out without opening the flow or sending
    // a deletion request.
    EXPECT_EQ(hits("POST", "/auth/delete"), 0);
}

// The person leaves the page while a deletion request waits on a held answer.
TEST_F(AccountScreenTest, LeavingWhileARequestWaitsEndsItQuietly) {
    // Every case holds the same path, and reaching the code step already posts to it. So each case
    // calls this last, just before the request that is to wait.
    const auto hold = [&] { holdRequest("POST", QStringLiteral("/auth/delete")); };
    const auto toPasswordStep = [&](const QString& password) {
        auto* remove = child<QPushButton>(QStringLiteral("account-delete"));
        ASSERT_TRUE(remove) << "signed in: " << holder->isSignedIn() << " busy: " << holder->busy();
        remove->click();
        child<QLineEdit>(QStringLiteral("account-delete-password"))->setText(password);
    };
    const auto toCodeStep = [&] {
        toPasswordStep(kMemberSecret);
        press(QStringLiteral("delete_account_continue"));
        ASSERT_TRUE(screen->codeStep());
    };
    struct Case {
        const char* name;
        bool member;  // else the username account
        std::function<void()> start;
    };
    const Case cases[] = {
        {"asking for the code", true,
         [&] {
             toPasswordStep(kMemberSecret);
             hold();
             screen->continueDeletion();
         }},
        {"asking for the code again", true,
         [&] {
             toCodeStep();
             passTime(3'000);
             hold();
             screen->resendDeleteCode();
         }},
        {"deleting with the code", true,
         [&] {
             // The first five digits are typed by hand because typeCode would wait for the work to
             // end. The hold then goes in before the sixth digit sends the request.
             toCodeStep();
             const QString code = lastCode(kMemberEmail);
             auto* input = child<CodeInput>(QStringLiteral("account-delete-code"));
             for (int i = 0; i < 5; ++i) QTest::keyClicks(input->box(i), QString(code[i]));
             hold();
             QTest::keyClicks(input->box(5), QString(code[5]));  // the sixth digit submits
         }},
        {"deleting a username account", false,
         [&] {
             toPasswordStep(kUsernameSecret);
             hold();
             screen->continueDeletion();
         }},
    };
    // A holder that is still signed in is left as it is, so the member cases can share one
    // sign-in. The username case comes last and relies on the member being signed out by then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!holder->isSignedIn()) {
            ASSERT_TRUE(c.member ? signInMember() : signInUsername());
        }
        delete screen;
        open();
        passTime(3'000);
        c.start();
        leaveWhileItWaits(screen);
    }
    // Leaving the page drops the screen, not the request: the service still carries out the
    // deletion.
    EXPECT_FALSE(serviceState().findByUsername(kUsernameAccount)) << "the last deletion still went through";
}

TEST_F(AccountScreenTest, ACachedMembershipWithAStatusOfAnotherKindIsNotActive) {
    ASSERT_TRUE(signInMember());
    open();
    // The end date lies far in the future, so only the status can decide about the badge. A null
    // and the number 1 must be read as not active rather than fail on their type.
    for (const Json& status : {Json(), Json(1), Json("active")}) {
        run(settings->saveMembership(Json{{"status", status}, {"expired_at", "2999-01-01T00:00:00Z"}}));
        holder->applyCachedMembership();
        holder->notifyListeners();
        settle(20);
        EXPECT_EQ(child<QLabel>(QStringLiteral("account-member-badge")) != nullptr, status == Json("active")) << status.dump();
    }
}

TEST_F(AccountScreenTest, TheDeletionStepsSlideInFromTheRight) {
    ASSERT_TRUE(signInMember());
    open();
    ScreenEntranceAnimations* slide = screen->stepSlide();
    EXPECT_EQ(slide->controller()->state(), QAbstractAnimation::Stopped);
    child<QPushButton>(QStringLiteral("account-delete"))->click();
    ASSERT_EQ(slide->controller()->state(), QAbstractAnimation::Running);
    slide->controller()->setCurrentTime(150);
    // A rebuild in the middle (the holder notifies) keeps the step coming in.
    holder->notifyListeners();
    // The step is looked up after the notification, as a rebuild may have replaced the widget. An
    // offset still above 0 shows that the slide went on from 150 ms instead of jumping to its end.
    auto* step = child<QWidget>(QStringLiteral("account-flow-step"));
    ASSERT_TRUE(step);
    auto* effect = qobject_cast<FadeSlideEffect*>(step->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->offset().x(), 0.0);
    slide->controller()->setCurrentTime(600);
    EXPECT_EQ(step->graphicsEffect(), nullptr);
}

}  // namespace
}  // namespace nimbara::test
