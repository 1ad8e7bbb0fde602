/*
 * Runs ProfileScreen in the fixture's page against a simulated service, as a member, a guest and a
 * signed-out person, and checks its texts, its layout and the work behind its entries. Most tests
 * first set up the account, language or theme, then call open, because the screen is built from
 * that state, and read the widgets back by object name. Dialogs and sheets open over the page, so
 * lookups start at its window. Language, link opener and build settings are shared by the process
 * and are put back by the tests that change them.
 */
#include "account/actions/actions_fixture.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/catalogue/current_localizations.h"
#include "app/notices/bell/notice_bell.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/fitted_text_button.h"
#include "app/notices/rating/rating_card.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/root/actions/settings_actions.h"
#include "platform/seams/build_settings.h"
#include "support/held_answer.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "simulator/scripted_answer.h"
#include "support/fakes_clipboard.h"

#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <QLabel>

namespace nimbara::test {
namespace {

// SetUp builds no screen: each test makes its own once the state it needs is in place, so the
// pointer is null until then.
class ProfileScreenTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        // What the root gives the page: the bell, the rating sheet, the settings entries.
        NoticeBell::install();
        RatingCard::install();
        SettingsActions::install();
    }
    // Builds the screen without the login guide. The page must already carry its theme, providers
    // and account. A test that opens twice deletes the earlier screen first, so two do not stand
    // in one page.
    void open(int width = 834) {
        page->resize(width, 1194);
        page->show();
        screen = new ProfileScreen(false, page.get());
        screen->resize(width, 1194);
        screen->show();
        settle(20);
    }
    // Searches the whole window, since dialogs and sheets are not inside the screen. Of several
    // matches the last is taken, which among siblings is normally the one added later. Null means
    // there is none, and many tests check for just that.
    template <typename T>
    T* child(const QString& name) const {
        const auto all = page->window()->findChildren<T*>(name);
        return all.isEmpty() ? nullptr : all.back();
    }

    // Polls for up to 100 times 10 ms, then gives the message and the navigation another 200 ms.
    // It returns even if the person is still signed in, so the callers check that themselves.
    void waitSignedOut() {
        drive(time, [](ProfileScreenTest* self) -> QCoro::Task<bool> {
            for (int i = 0; i < 100 && self->holder->isSignedIn(); ++i) co_await TimeSource::instance().sleep(10);
            co_await TimeSource::instance().sleep(200);
            co_return true;
        }(this));
    }

    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    ProfileScreen* screen = nullptr;
};

TEST_F(ProfileScreenTest, MembershipStatusAndRegistrationTexts) {
    ASSERT_TRUE(signInMember());
    struct Case {
        std::optional<Json> membership;
        QString status;
    };
    const Case cases[] = {
        {Json{{"status", "trial"}}, QStringLiteral("Trial")},
        {Json{{"status", "active"}}, QStringLiteral("Member")},
        {Json{{"status", "paused"}}, QStringLiteral("Expired")},
        {Json::object(), QStringLiteral("Expired")},
    };
    for (const Case& c : cases) {
        run(holder->applyMembership(*c.membership));
        EXPECT_EQ(ProfileScreen::statusText(*holder, *t), c.status) << c.membership->dump();
    }
    // A cached membership whose status is null or a number: expired, read without a throw.
    for (const Json& status : {Json(), Json(5)}) {
        // The expiry lies far in the future, so only the unreadable status can make this expired.
        // It has to be saved first, because the next call reads the membership from the settings.
        run(settings->saveMembership(Json{{"status", status}, {"expired_at", "2999-01-01T00:00:00Z"}}));
        holder->applyCachedMembership();
        EXPECT_EQ(ProfileScreen::statusText(*holder, *t), QStringLiteral("Expired")) << status.dump();
    }
    const QString registered = ProfileScreen::registrationText(*holder);
    // Ten characters are the length of a date such as 2024-01-31, which leaves no room for a time
    // of day.
    EXPECT_LE(registered.size(), 10);
}

// The badge speaks the app's language, in that language's upper case.
TEST_F(ProfileScreenTest, TheStatusBadgeIsInTheAppsLanguage) {
    ASSERT_TRUE(signInMember());
    struct Case {
        const char* locale;
        const char* status;
        QString badge;
    };
    // Turkish is the telling case: its small i becomes a dotted İ, which upper-casing without the
    // language would turn into a plain I. Arabic has no letter case, so its word stays as it is.
    const Case cases[] = {
        {"de", "active", QStringLiteral("MITGLIED")},
        {"de", "trial", QStringLiteral("TESTPHASE")},
        {"ar", "active", QStringLiteral("عضو")},
        {"tr", "expired", QStringLiteral("SÜRESİ DOLMUŞ")},
        {"en", "active", QStringLiteral("MEMBER")},
    };
    // Runs on every way out of the test, so a failed assertion does not leave another language to
    // the tests after it.
    const auto restore = qScopeGuard([] { CurrentLocalizations::instance().clear(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        CurrentLocalizations::instance().setLocale(LocaleId::fromTag(QString::fromLatin1(c.locale)));
        run(holder->applyMembership(Json{{"status", c.status}}));
        open();
        const auto* badge = child<QLabel>(QStringLiteral("profile-status-badge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->text(), c.badge) << badge->text().toStdString();
        // The next round must find the badge of its own screen, not this one.
        delete screen;
        screen = nullptr;
    }
}

// The four links do not depend on an account; signing out and rating do, so their entries are
// missing here.
TEST_F(ProfileScreenTest, SignedOutShowsTheSignInCardAndTheLinks) {
    open();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("profile-sign-in-card")));
    for (const char* key : {"profile-wallet-entry", "profile-orders-entry", "profile-devices-entry",
                            "profile-referral-entry"})
        EXPECT_TRUE(child<QWidget>(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-logout-entry")));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-rate-speed-entry")));
    // Without the guide its pulse exists but never runs, and nothing of it is built.
    EXPECT_FALSE(screen->guidePulse()->isRepeating());
    EXPECT_EQ(screen->guidePulse()->controller()->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-guide-ring")));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-guide-glow")));
}

// The quick links stand in columns of equal width, whatever their titles: a long
// title does not take the room of the short one beside it (in Russian at 390 px
// "Устройства" was shortened beside "Реферальная программа").
TEST_F(ProfileScreenTest, QuickLinksStandInEqualColumns) {
    // The texts are given to this page alone, so there is no shared language to clear afterwards.
    // They must be in place before the screen is built.
    AppLocalizations::provide(page.get(), localizationsForLocale(LocaleId::fromTag(u"ru")));
    open(390);
    const auto card = [&](const char* key) { return child<QWidget>(QString::fromLatin1(key)); };
    ASSERT_TRUE(card("profile-devices-entry") && card("profile-referral-entry"));
    EXPECT_EQ(card("profile-wallet-entry")->width(), card("profile-orders-entry")->width());
    EXPECT_EQ(card("profile-devices-entry")->width(), card("profile-referral-entry")->width());
    // Equal widths alone are not enough: no label in the devices card may be shortened either.
    for (ElidedLabel* title : card("profile-devices-entry")->findChildren<ElidedLabel*>())
        EXPECT_FALSE(title->isElided()) << title->text().toStdString();
}

TEST_F(ProfileScreenTest, TheLoginGuidePulsesUntilTheCardIsTapped) {
    // The steps of open are repeated here because open builds the screen without the guide.
    page->resize(834, 1194);
    page->show();
    screen = new ProfileScreen(true, page.get());
    screen->resize(834, 1194);
    screen->show();
    settle(20);
    ASSERT_TRUE(child<QWidget>(QStringLiteral("profile-guide-ring")));
    ASSERT_TRUE(child<QWidget>(QStringLiteral("profile-guide-glow")));
    // The border over the card takes no taps.
    EXPECT_TRUE(child<QWidget>(QStringLiteral("profile-guide-border"))->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The same pointer is used to the end of the test, so the screen must keep one pulse and not
    // make a new one on each rebuild.
    ScreenEntranceAnimations* pulse = screen->guidePulse();
    EXPECT_TRUE(pulse->isRepeating());
    EXPECT_EQ(pulse->controller()->state(), QAbstractAnimation::Running);
    // A rebuild (the holder notifies) keeps the one pulse going.
    holder->notifyListeners();
    settle(10);
    EXPECT_TRUE(pulse->isRepeating());

    auto* card = child<SurfaceCard>(QStringLiteral("profile-sign-in-card"));
    ASSERT_TRUE(card);
    // The guide's border lies over the card, so this click arrives only because the border lets
    // mouse events through.
    QTest::mouseClick(card, Qt::LeftButton);
    settle(10);
    EXPECT_FALSE(pulse->isRepeating());
    EXPECT_NE(pulse->controller()->state(), QAbstractAnimation::Running);
    // The navigator records a push with its own prefix, unlike the plain "/profile" recorded after
    // a sign-out.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /login")});

    // Asked for again, and then not: the pulse follows, and without it nothing of the guide shows.
    screen->setShowLoginGuide(true);
    screen->setShowLoginGuide(false);
    screen->setShowLoginGuide(true);
    EXPECT_EQ(pulse->controller()->state(), QAbstractAnimation::Running);
    screen->setShowLoginGuide(false);
    settle(10);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-guide-ring")));
}

TEST_F(ProfileScreenTest, PullingThePageRefreshesTheAccount) {
    ASSERT_TRUE(signInMember());
    // The device list is emptied and loaded again before the records are cleared, so that loading
    // is not counted below.
    service->setDevicesQuietly({});
    run(holder->loadDevices());
    sim.clearRecords();
    open();
    ASSERT_TRUE(screen->page());
    run(screen->page()->refresh());
    // At least one is asked for, since opening the page may send these requests as well. The
    // referral code below must be read exactly once.
    EXPECT_GE(hits("POST", "/device"), 1);
    EXPECT_GE(hits("GET", "/member"), 1);
    // The referral code and the referral statistics.
    EXPECT_EQ(hits("GET", "/affiliate"), 1);
    EXPECT_EQ(sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/affiliate")))->body, "{}");
    EXPECT_FALSE(holder->devices().empty());
    EXPECT_FALSE(holder->referralSummary().empty());
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("profile-referral-entry-subtitle"))->text(), holder->referralCode());
    // The pull indicator has to be gone once the refresh has finished.
    EXPECT_FALSE(screen->page()->isRefreshing());
}

// The support entry's marker reads the ticket cache: the refresh replaces it only with
// a list the service gave.
TEST_F(ProfileScreenTest, TheRefreshKeepsTheTicketCacheUnlessTheServiceAnswers) {
    ASSERT_TRUE(signInMember());
    // The cache reaches the screen through the page, so the settings are attached before open.
    ProviderScope::attach(page.get(), settings.get());
    const Json kept = Json::parse(R"([{"id":1,"subject":"Kept","status":"admin_responded"}])");
    run(settings->saveSupportTickets(kept));
    open();
    // The kept ticket has an answer from the support side, which is what brings the dot up.
    EXPECT_TRUE(child<QWidget>(QStringLiteral("support-unread-dot")));
    // Each script answers one request for the tickets. After both failures the cache must still
    // equal the kept list.
    for (const int code : {503, 429}) {
        sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/ticket")),
                   sim::ScriptedAnswer::envelope(code, QStringLiteral("No"), std::nullopt, code));
        run(screen->page()->refresh());
        EXPECT_EQ(settings->supportTickets(), kept) << code;
    }
    // No script is left, so the service answers with its own, empty list. Empty is still an answer
    // and replaces the kept ticket, unlike a failure.
    run(screen->page()->refresh());
    ASSERT_TRUE(settings->supportTickets());
    EXPECT_TRUE(settings->supportTickets()->empty());
}

TEST_F(ProfileScreenTest, SignedInCardAndSignOut) {
    ASSERT_TRUE(signInMember());
    // Loaded before open so that the devices entry has a number to show.
    run(holder->loadDevices());
    open();
    ASSERT_TRUE(child<QWidget>(QStringLiteral("profile-membership-card")));
    // Only the end is compared, as a label may stand before the address.
    EXPECT_TRUE(child<ElidedLabel>(QStringLiteral("profile-identifier"))->text().endsWith(kMemberEmail));
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("profile-devices-entry-subtitle"))->text(),
              QString::number(holder->devices().size()));
    auto* rate = child<QWidget>(QStringLiteral("profile-rate-speed-entry"));
    ASSERT_TRUE(rate);
    screen->openRating();
    settle(20);
    ASSERT_TRUE(ModalSheet::top(page.get()));
    EXPECT_TRUE(qobject_cast<RatingCard*>(ModalSheet::top(page.get())->content()));
    ModalSheet::top(page.get())->dismiss();
    // Gives the sheet time to close, so the next lookup of the top sheet does not find it.
    passTime(500);

    // "Cancel" only closes the dialog.
    screen->openLogoutDialog();
    settle(20);
    auto* cancel = child<DialogAction>(QStringLiteral("profile-logout-cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->label(), t->cancelButton());
    // Counted after the dialog is open, so a difference could come only from the cancel button.
    const int before = sim.totalHits();
    cancel->click();
    settle(20);
    passTime(500);
    EXPECT_FALSE(ModalSheet::top(page.get()));
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_EQ(sim.totalHits(), before);
    // Lets any tap throttle run out before the dialog is used again.
    passTime(1'000);

    screen->openLogoutDialog();
    settle(20);
    EXPECT_EQ(child<QLabel>(QStringLiteral("profile-logout-message"))->text(), t->logoutConfirmMessage());
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    waitSignedOut();
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(shown(), t->loggedOutSuccessfully());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
    settle(20);
    // The same screen is still open: it drops the member's entries when the holder signs out,
    // without being built again.
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-logout-entry")));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-rate-speed-entry")));
}

TEST_F(ProfileScreenTest, TheCopiedUserIdIsConfirmedForFourSeconds) {
    ASSERT_TRUE(signInMember());
    passTime(3'000);  // the sign-in's own message is over
    open();
    auto clipboard = std::make_shared<FakeClipboard>();
    // The fake takes the clipboard's place before the click, so the copied text can be read back.
    registerPlugin<Clipboard>(clipboard);
    child<QToolButton>(QStringLiteral("profile-uid-copy"))->click();
    EXPECT_EQ(clipboard->content, holder->userId());
    EXPECT_EQ(shown(), t->userIdCopied());
    // The two steps enclose the four seconds: the message still stands at 3.9 s and is gone at 4.1
    // s.
    passTime(3'900);
    EXPECT_EQ(shown(), t->userIdCopied());
    passTime(200);
    EXPECT_EQ(shown(), QString());
}

// In a narrow window each half of the settings row is narrow: the theme labels of
// languages with long words are shrunk to fit, never cut.
TEST_F(ProfileScreenTest, TheThemeLabelsFitANarrowWindowInEveryLanguage) {
    const auto restore = qScopeGuard([] { CurrentLocalizations::instance().clear(); });
    for (const char16_t* locale : {u"ta", u"my", u"en"}) {
        SCOPED_TRACE(QStringView(locale).toString().toStdString());
        CurrentLocalizations::instance().setLocale(LocaleId::fromTag(locale));
        open(390);
        for (const char* name : {"profile-theme-light", "profile-theme-dark"}) {
            const auto* label = child<FittedTextButton>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << name;
            // Measures the text in the font chosen for it: its width must not exceed the label's.
            EXPECT_LE(QFontMetricsF(label->fittedFont()).horizontalAdvance(label->text()), label->width()) << name;
        }
        delete screen;
        screen = nullptr;
    }
}

// The sign-out's confirmation is red with white text; in the dark theme the text
// colour on primary is dark, and on red it could not be read.
TEST_F(ProfileScreenTest, TheLogoutConfirmationReadsInTheDarkTheme) {
    // The relative luminance of the WCAG contrast rule. Each channel is turned from its sRGB value
    // into linear light before it is weighted: 0.5 becomes about 0.214, not 0.5.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    ASSERT_TRUE(signInMember());
    // The dialog takes its colours from the page, so the theme is applied before anything is
    // built.
    AppTheme::apply(page.get(), AppTheme::dark());
    open();
    screen->openLogoutDialog();
    settle(20);
    const auto* confirm = child<DialogAction>(QStringLiteral("profile-logout-confirm"));
    ASSERT_TRUE(confirm);
    const AppTheme& theme = AppTheme::dark();
    const QColor background = confirm->background();
    // The button's fill may be partly transparent, so it is blended over the page colour to get
    // what the eye sees. QColor(rgb()) drops the alpha, which would otherwise count twice.
    const QColor behind = AppTheme::blend(theme.background, QColor(background.rgb()), background.alphaF());
    const double text = luminance(confirm->foreground());
    const double fill = luminance(behind);
    // Contrast is the lighter luminance plus 0.05 over the darker plus 0.05: white on black gives
    // 1.05 / 0.05 = 21. WCAG asks for at least 4.5 for normal text.
    EXPECT_GE((std::max(text, fill) + 0.05) / (std::min(text, fill) + 0.05), 4.5);
    EXPECT_EQ(confirm->foreground(), QColor(Qt::white));
}

TEST_F(ProfileScreenTest, AConfirmationTooSoonAfterTheLastLeavesTheDialogOpen) {
    ASSERT_TRUE(signInMember());
    open();
    screen->openLogoutDialog();
    settle(20);
    ASSERT_TRUE(ModalSheet::top(page.get()));
    // The test uses up the confirm button's throttle itself. True means the key was free, so the
    // click that follows is the one that comes too soon.
    ASSERT_TRUE(throttleTap(TapKeys::logoutConfirmButton()));  // a confirmation a moment ago
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    settle(20);
    ASSERT_TRUE(ModalSheet::top(page.get()));
    // A sheet that is sliding away could still be the top one, so its being there does not prove
    // that it stays open.
    EXPECT_FALSE(ModalSheet::top(page.get())->isClosing());
    EXPECT_TRUE(holder->isSignedIn());
    // Once the throttle let go, the same dialog signs out.
    passTime(1'000);
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    waitSignedOut();
    EXPECT_FALSE(holder->isSignedIn());
}

TEST_F(ProfileScreenTest, AGuestIsWarnedAndSignedOutLocally) {
    // The guest is created on the service, which is why requests are counted only from just before
    // the confirmation.
    ASSERT_TRUE(run(holder->createGuestSilently()));
    open();
    // A guest has no address, so the "not available" text stands in its place.
    EXPECT_TRUE(child<ElidedLabel>(QStringLiteral("profile-identifier"))->text().endsWith(t->notAvailableLabel()));
    screen->openLogoutDialog();
    settle(20);
    EXPECT_EQ(child<QLabel>(QStringLiteral("profile-logout-message"))->text(), t->guestDataWarning());
    const int before = sim.totalHits();
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    waitSignedOut();
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(sim.totalHits(), before);  // a guest's sign-out stays local
}

// Waits until the test lets go and then fails, so the error arrives when the page has already
// gone. The hold is passed as a pointer and must outlive the coroutine.
QCoro::Task<bool> heldLinkOpener(Hold* hold) {
    co_await hold->pass();
    throw std::runtime_error("no browser");
}

// The person leaves the profile while one of its operations waits on a held answer
// (the rating sheet it opened goes with the window).
TEST_F(ProfileScreenTest, LeavingWhileAnOperationWaitsEndsItQuietly) {
    ASSERT_TRUE(signInMember());
    // Null both when no sheet is open and when the top one holds something else.
    const auto ratingCard = [&]() -> RatingCard* {
        ModalSheet* sheet = ModalSheet::top(page.get());
        return sheet ? qobject_cast<RatingCard*>(sheet->content()) : nullptr;
    };
    Hold browser;
    // No legal dialog comes up over a page that has gone.
    const auto legalShown = [&] { return page->window()->findChild<QWidget*>(QStringLiteral("legal-document-text")) != nullptr; };
    SettingsActions::setLinkOpener([&browser](QUrl) { return heldLinkOpener(&browser); });
    // The build settings are global, so the old address is kept and written back at the end.
    const QString savedSite = BuildSettings::current().webSite;
    BuildSettings::current().webSite = QStringLiteral("https://nimbara.test");
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<bool()> waiting;
        std::function<void()> answer;
    };
    // Left empty on purpose: leaveWhileItWaits then falls back to its own check for a held
    // request.
    const std::function<bool()> requestWaits;  // the default: a held request
    // Also empty, which makes the loop below release the simulator's request.
    const std::function<void()> releaseRequest;
    // Signing out stands last because the cases before it need the member to be signed in.
    const Case cases[] = {
        {"refreshing the account", [&] {
             holdRequest("POST", QStringLiteral("/user"));
             screen->refresh();
         }, requestWaits, releaseRequest},
        {"loading the rating", [&] {
             holdRequest("GET", QStringLiteral("/review"));
             screen->openRating();
         }, requestWaits, releaseRequest},
        {"sending a rating", [&] {
             screen->openRating();
             settle(20);
             // The sheet must have come up before it is rated, or the card would not be there to
             // use.
             passTime(500);
             ASSERT_TRUE(ratingCard());
             // Loading and sending a rating share one path and differ in the method, so this hold
             // leaves the loading alone.
             holdRequest("POST", QStringLiteral("/review"));
             ratingCard()->rate(4);
         }, requestWaits, releaseRequest},
        {"the terms of use", [&] {
             holdRequest("GET", QStringLiteral("/public/legal"));
             SettingsActions::showUserAgreement(screen);
         }, requestWaits, releaseRequest},
        {"the web site", [&] {
             // Closes the gate first, so the opener stops at it instead of failing at once.
             browser.closed = true;
             SettingsActions::openWebsite(screen);
         }, [&] { return browser.holding(); }, [&] { browser.release(); }},
        {"signing out", [&] {
             const auto& identity = service->deviceIdentity();
             // The path to hold contains the device's serial: the one from the device identity if
             // there is one, otherwise the device id. With neither, the hold would match the wrong
             // path, so the case stops.
             QString serial = identity && identity->is_object() ? QString::fromStdString(identity->value("serial", std::string()))
                                                                : QString();
             if (serial.isEmpty()) serial = service->deviceId().value_or(QString());
             ASSERT_FALSE(serial.isEmpty());
             holdRequest("DELETE", QStringLiteral("/device/") + serial);
             screen->confirmLogout(false);
         }, requestWaits, releaseRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the first round there is no screen yet, and deleting null does nothing.
        delete screen;
        open();
        passTime(3'000);
        c.start();
        // The rating sheet goes with the window.
        leaveWhileItWaits(screen, c.waiting, [&] {
            // The sheet goes before the answer comes, so the answer finds neither the page nor the
            // card. With no sheet open this deletes null.
            delete ModalSheet::top(page.get());
            if (c.answer)
                c.answer();
            else
                sim.release();
        });
        EXPECT_FALSE(legalShown());
    }
    // The request had already been sent when the page went, and the holder outlives the page, so
    // the account still changes.
    EXPECT_FALSE(holder->isSignedIn()) << "the sign-out still went through";
    // Reached even when a case's assertion fails, because that assertion leaves only its own
    // lambda.
    BuildSettings::current().webSite = savedSite;
    // The opener set above points at the local hold, so it must not stay behind after this test.
    SettingsActions::setLinkOpener({});
}

TEST_F(ProfileScreenTest, WithoutAHolderOnlyServiceUnavailable) {
    QWidget orphan;
    // Nothing above the orphan provides a holder, so the screen must show its unavailable text
    // instead of reading an account.
    auto* alone = new ProfileScreen(false, &orphan);
    orphan.show();
    settle(20);
    EXPECT_TRUE(alone->findChild<QLabel*>(QStringLiteral("profile-unavailable")));
}

}  // namespace
}  // namespace nimbara::test
