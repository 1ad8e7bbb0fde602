// The share-bonus sheet over the account holder and the simulator: the links it
// builds, every way a share ends (with its claim or none and the shop's reload
// flag), and the panel or page going while one of its waits is held.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/referral/links/referral_links.h"
#include "app/shop/data/bonus_claim.h"
#include "app/referral/sharebonus/messenger_share_link.h"
#include "app/referral/sharebonus/share_bonus_sheet.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shop/data/shop_reload_policy.h"
#include "platform/seams/build_settings.h"
#include "referral/sharebonus/share_bonus_fakes.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QUrlQuery>

namespace nimbara::test {
namespace {

// Letters, digits and -_.!~*'() stay as they are; every other character becomes the percent form
// of its UTF-8 bytes in capital hex. Ü is the two bytes C3 9C, so it gives %C3%9C, and a space
// gives %20, not a plus.
TEST(MessengerShareLink, EncodesEachValueAsOneUriComponent) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a b:c/d", "a%20b%3Ac%2Fd"},
        {"x&y#z?w=1+2%", "x%26y%23z%3Fw%3D1%2B2%25"},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"码 Ünï", "%E7%A0%81%20%C3%9Cn%C3%AF"},
        {"{message}", "%7Bmessage%7D"},
        {"", ""},
    };
    // The input holds non-Latin text and must be read as UTF-8, while the expected side is plain
    // ASCII.
    for (const auto& c : cases) EXPECT_EQ(encodeUriComponent(QString::fromUtf8(c.text)), QLatin1String(c.encoded)) << c.text;
}

TEST(MessengerShareLink, EachMessengerHasItsOwnLink) {
    BuildSettings& settings = BuildSettings::current();
    // The settings are one object for the whole process, so the hosts are put back at the end. The
    // checks in between are EXPECT, not ASSERT, so a failed one still reaches that last line.
    const BuildSettings saved = settings;
    settings.whatsAppShareHost = QStringLiteral("wa.example");
    settings.telegramShareHost = QStringLiteral("tg.example");
    const QString message = QStringLiteral("Use my referral code A&B #1: check official website https://s.test/r/A%26B");
    const QString url = QStringLiteral("https://s.test/r/A%26B");
    // The link already holds %26, and its percent sign is encoded once more to %2526. Whoever
    // decodes the parameter once gets the working link with %26 back; without the second step the
    // code A&B would arrive broken.
    const QString encodedMessage = QStringLiteral(
        "Use%20my%20referral%20code%20A%26B%20%231%3A%20check%20official%20website%20https%3A%2F%2Fs.test%2Fr%2FA%2526B");
    EXPECT_EQ(messengerShareLink(ShareTarget::whatsApp, message, url, QStringLiteral("t")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://wa.example/?text=") + encodedMessage);
    // Telegram takes the link and the text as two parameters, whereas WhatsApp takes the message
    // alone, which already has the link in it.
    EXPECT_EQ(messengerShareLink(ShareTarget::telegram, message, url, QStringLiteral("t")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://tg.example/share/url?url=https%3A%2F%2Fs.test%2Fr%2FA%2526B&text=") + encodedMessage);
    // A value that holds a placeholder's name is not replaced again.
    EXPECT_EQ(messengerShareLink(ShareTarget::telegram, QStringLiteral("{url}"), QStringLiteral("{message}"), {})
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://tg.example/share/url?url=%7Bmessage%7D&text=%7Burl%7D"));
    // The system share sheet is not reached by a link, so its target gives an empty QUrl.
    EXPECT_TRUE(messengerShareLink(ShareTarget::system, message, url, {}).isEmpty());
    settings = saved;
}

// Puts the two fakes behind the platform seams while the account, the page and the simulated
// service come from the base fixture. The tests drive the real sheet and then look at four traces:
// what the fakes recorded, the claim requests the service got, the reload flag and the message
// shown.
class ShareBonusSheetTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        // The tests compare English texts, so the language is fixed before any sheet is built.
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        registerPlugin<ShareSheet>(shareSheet);
        registerPlugin<UrlLauncher>(launcher);
        // The reload flag is static and outlives a fixture, so it is cleared here and again in
        // TearDown; otherwise one test's share would show up in the next.
        ShopReloadPolicy::setReloadShopOnResume(false);
        page->resize(834, 1194);
        page->show();
    }
    void TearDown() override {
        // Calls still parked in a fake are let go first, so they can finish while the page and the
        // holder still exist. The base TearDown has to come last for the same reason.
        shareSheet->hold.release();
        launcher->hold.release();
        waitIdle();
        ShopReloadPolicy::setReloadShopOnResume(false);
        ActionsFixture::TearDown();
    }

    ShareBonusSheet* openSheet() {
        ModalSheet* sheet = ShareBonusSheet::open(page.get(), Json{{"name", "share_bonus"}, {"days", 1}});
        passTime(400);
        // The cast gives null when the sheet's content is of another type.
        return qobject_cast<ShareBonusSheet*>(sheet->content());
    }
    // Picks `option` and presses "Share", then lets everything run out.
    void shareWith(int option) {
        ShareBonusSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        // The options are numbered 0 for the system sheet, 1 for WhatsApp and 2 for Telegram. The
        // click on a tile selects it, and the share button then starts the share.
        sheet->optionTiles().at(option)->click();
        EXPECT_EQ(sheet->selectedOption(), option);
        sheet->shareButton()->click();
        settleShare();
    }
    // Waits twice, because the time passed in between can start new work, such as what follows a
    // closing sheet.
    void settleShare() {
        waitIdle();
        passTime(400);
        waitIdle();
    }
    void checkInvitation(bool shortDomain);
    // The count grows over a whole test, so tests that claim in several rounds compare it with the
    // value taken before the round.
    int claims() const { return sim.hits("POST", sim::Simulator::api("/bonus")); }
    // Signs the member in; the greeting has gone before the test looks at messages.
    void signIn() {
        ASSERT_TRUE(signInMember());
        passTime(5'000);
    }

    std::shared_ptr<FakeShareSheet> shareSheet = std::make_shared<FakeShareSheet>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
};

// In the table, claims says whether a claim request is sent, not whether it succeeds. The last row
// shows the difference: the service refuses a bonus already claimed, yet one request went out and
// the shop is still marked for reload, because the flag follows the share and not the claim's
// answer.
TEST_F(ShareBonusSheetTest, OnlyAShareThatWentOutClaimsAndMarksTheShop) {
    enum class Setup { none, dismissed, unavailable, throws, cannotOpen, openFails, launcherThrows, claimedBefore };
    const struct Case {
        const char* what;
        int option;
        Setup setup;
        bool claims;
        bool flag;
        const char* message;
    } cases[] = {
        {"system, shared", 0, Setup::none, true, true, "Bonus claimed successfully!"},
        {"system, dismissed", 0, Setup::dismissed, false, false, ""},
        {"system, unavailable", 0, Setup::unavailable, false, false, "Could not open System"},
        {"system, raises", 0, Setup::throws, false, false, "Could not open System"},
        {"WhatsApp, opened", 1, Setup::none, true, true, "Bonus claimed successfully!"},
        {"WhatsApp, cannot open", 1, Setup::cannotOpen, false, false, "Could not open WhatsApp"},
        {"Telegram, opening fails", 2, Setup::openFails, false, false, "Could not open Telegram"},
        {"Telegram, launcher raises", 2, Setup::launcherThrows, false, false, "Could not open Telegram"},
        {"Telegram, already claimed", 2, Setup::claimedBefore, true, true, "Failed to claim bonus. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signIn();
        // The service's state carries over between rounds. Without this, the claim from the first
        // row would make the WhatsApp row end with the failure message.
        for (auto& [id, account] : serviceState().accounts) account.claimedBonuses.clear();
        if (c.setup == Setup::claimedBefore)
            for (auto& [id, account] : serviceState().accounts)
                if (account.email == kMemberEmail) account.claimedBonuses.insert(QStringLiteral("share_bonus"));
        // Every switch of both fakes is set anew in each round, so nothing is left over from the
        // row before.
        shareSheet->answer = c.setup == Setup::dismissed     ? ShareStatus::dismissed
                             : c.setup == Setup::unavailable ? ShareStatus::unavailable
                                                             : ShareStatus::success;
        shareSheet->throws = c.setup == Setup::throws;
        launcher->canOpen = c.setup != Setup::cannotOpen;
        launcher->opens = c.setup != Setup::openFails;
        launcher->throws = c.setup == Setup::launcherThrows;
        ShopReloadPolicy::setReloadShopOnResume(false);
        const int before = claims();
        shareWith(c.option);
        EXPECT_EQ(claims() - before, c.claims ? 1 : 0);
        EXPECT_EQ(ShopReloadPolicy::reloadShopOnResume(), c.flag);
        EXPECT_EQ(shown(), QString::fromUtf8(c.message));
        // A dismissed sheet can stay on top while it is still closing, so either no sheet or a
        // closing one is accepted.
        EXPECT_TRUE(ModalSheet::top(page.get()) == nullptr || ModalSheet::top(page.get())->isClosing());
        // The next round signs in again, so this one signs out and lets its message run out first.
        run(holder->logout());
        passTime(5'000);
    }
}

// The service's rule is read once per process: one case per test.
void ShareBonusSheetTest::checkInvitation(bool shortDomain) {
    // The rule has to be in place before the sign-in and the shares that may read it. The domain
    // is written with capitals while the expected link is built from go.nimbara.test, so the app
    // must arrive at the lower-case form.
    serviceState().rule["referral_short_domains"] =
        shortDomain ? Json::array({"Go.Nimbara.test"}) : Json::array();
    signIn();
    launcher->asked.clear();
    shareSheet->calls.clear();
    // One share per option: the first reaches the share sheet, the other two ask the launcher.
    // That gives one recorded call and two questions, with WhatsApp at index 0 and Telegram at
    // index 1.
    shareWith(0);
    shareWith(1);
    shareWith(2);
    // The expected links come from the app's own builders and the holder's code, so this checks
    // which link goes where and how it is encoded, not how a referral link is composed.
    ReferralLinks made;
    made.code = holder->referralCode();
    ASSERT_FALSE(made.code.isEmpty());
    made.siteLink = buildReferralLink(made.code);
    if (shortDomain) made.shortLink = buildShortReferralLink(made.code, QStringLiteral("go.nimbara.test"));
    EXPECT_EQ(!made.shortLink.isEmpty(), shortDomain);
    const QString message =
        shortDomain ? QStringLiteral("Use my referral code %1: download directly from %2 or check official website %3")
                            .arg(made.code, made.shortLink, made.siteLink)
                      : QStringLiteral("Use my referral code %1: check official website %2").arg(made.code, made.siteLink);
    ASSERT_EQ(shareSheet->calls.size(), 1u);
    EXPECT_EQ(shareSheet->calls[0].text, message);
    EXPECT_EQ(shareSheet->calls[0].subject, QStringLiteral("Join Velmira with my referral code!"));
    // Where the platform shows its share sheet as a popover, this rectangle places it, so it may
    // not be empty.
    EXPECT_FALSE(shareSheet->calls[0].anchor.isEmpty());
    ASSERT_EQ(launcher->asked.size(), 2u);
    EXPECT_EQ(launcher->asked[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://") + BuildSettings::current().whatsAppShareHost + QStringLiteral("/?text=") +
                  encodeUriComponent(message));
    EXPECT_EQ(launcher->asked[1].toString(QUrl::FullyEncoded),
              QStringLiteral("https://") + BuildSettings::current().telegramShareHost +
                  QStringLiteral("/share/url?url=") + encodeUriComponent(made.preferredLink()) +
                  QStringLiteral("&text=") + encodeUriComponent(message));
    // The expected strings above use the same encoder as the app. This check does not: an encoded
    // :// has to be in the link whatever that encoder does.
    EXPECT_TRUE(launcher->asked[1].toString(QUrl::FullyEncoded).contains(QStringLiteral("%3A%2F%2F")));
}

TEST_F(ShareBonusSheetTest, TheInvitationCarriesTheCodeAndSiteLinkEncoded) { checkInvitation(false); }

TEST_F(ShareBonusSheetTest, TheInvitationCarriesTheShortLinkEncoded) { checkInvitation(true); }

TEST_F(ShareBonusSheetTest, WithoutACodeThePanelClosesAndSaysSo) {
    // Signed out: no affiliate record and no user, so no code.
    shareWith(1);
    EXPECT_EQ(shown(), QStringLiteral("Could not load your referral code. Please try again."));
    // The flow has to stop before the launcher, since there is no code to put in a link, and a
    // share that never went out must neither claim nor mark the shop.
    EXPECT_TRUE(launcher->asked.empty());
    EXPECT_EQ(claims(), 0);
    EXPECT_FALSE(ShopReloadPolicy::reloadShopOnResume());
}

TEST_F(ShareBonusSheetTest, ClosingThePanelWhileItLoadsSharesNothing) {
    // These are two requests the panel waits for before it can share; each is held in its own
    // round.
    const char* held[][2] = {{"GET", "/affiliate"}, {"GET", "/public/rule"}};
    for (const auto& request : held) {
        SCOPED_TRACE(request[1]);
        signIn();
        holdRequest(request[0], QString::fromLatin1(request[1]));
        ShareBonusSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        sheet->share(0);
        // The panel may be dismissed only once the request is really held; any earlier and the
        // test would cover a share that had not started loading.
        ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
        ModalSheet::top(page.get())->dismiss();
        // The answer now arrives for a panel that is closed, and must not lead to a share, a claim
        // or a message.
        sim.release();
        settleShare();
        EXPECT_TRUE(shareSheet->calls.empty());
        EXPECT_EQ(claims(), 0);
        EXPECT_EQ(shown(), QString());
        run(holder->logout());
        passTime(5'000);
    }
}

TEST_F(ShareBonusSheetTest, ThePageGoesWhileTheShareOrTheClaimWaits) {
    enum class Wait { share, launcher, claim };
    for (const Wait wait : {Wait::share, Wait::launcher, Wait::claim}) {
        SCOPED_TRACE(int(wait));
        // The page is destroyed in the middle of each round, so every round starts with a new one,
        // tied to the same holder.
        page = std::make_unique<QWidget>();
        ProviderScope::attach(page.get(), holder.get());
        page->resize(834, 1194);
        page->show();
        signIn();
        for (auto& [id, account] : serviceState().accounts) account.claimedBonuses.clear();
        // One of the three waits is closed per round. The releases further down run for all three,
        // whichever was used.
        if (wait == Wait::share) shareSheet->hold.closed = true;
        if (wait == Wait::launcher) launcher->hold.closed = true;
        if (wait == Wait::claim) holdRequest("POST", QStringLiteral("/bonus"));
        const int before = claims();
        ShareBonusSheet* sheet = openSheet();
        ASSERT_TRUE(sheet);
        // Option 0 goes through the share sheet. WhatsApp serves both other rounds, since its path
        // meets the launcher first and the claim afterwards.
        sheet->share(wait == Wait::share ? 0 : 1);
        ASSERT_TRUE(spinUntil([&] {
            return shareSheet->hold.holding() || launcher->hold.holding() || sim.heldAnswers() == 1;
        }));
        // The panel goes with its page while the share is still suspended, so whatever resumes
        // after the release may not touch either of them. The claim must therefore depend on the
        // holder, which lives on.
        page.reset();
        shareSheet->hold.release();
        launcher->hold.release();
        sim.release();
        settleShare();
        EXPECT_EQ(claims() - before, 1);  // the share went out: the claim still reaches the service
        EXPECT_TRUE(ShopReloadPolicy::reloadShopOnResume());
        ShopReloadPolicy::setReloadShopOnResume(false);
        // Leaves a valid page behind, so that page is not null when the loop ends.
        page = std::make_unique<QWidget>();
        ProviderScope::attach(page.get(), holder.get());
        run(holder->logout());
        passTime(5'000);
    }
}

TEST_F(ShareBonusSheetTest, ABonusIsClaimedOnceAndNotForAnotherAccount) {
    signIn();
    // Two claims while one is out: one request.
    holdRequest("POST", QStringLiteral("/bonus"));
    // A QPointer turns null if the holder is destroyed, so the claim can notice that without
    // keeping it alive.
    const QPointer<ApiProvider> owner(holder.get());
    auto first = launch(BonusClaim::claim(owner, QStringLiteral("share_bonus")));
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    EXPECT_TRUE(BonusClaim::inFlight(QStringLiteral("share_bonus")));
    auto second = launch(BonusClaim::claim(owner, QStringLiteral("share_bonus")));
    // The second claim ends without waiting for anything, so it is done as soon as it is launched.
    // Its result may be read only after this check.
    ASSERT_TRUE(second->done);
    EXPECT_EQ(*second->result, BonusClaim::Outcome::dropped);
    // The account signs out before the answer: the answer is nobody's.
    run(holder->logout());
    sim.release();
    waitIdle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(*first->result, BonusClaim::Outcome::dropped);
    // The mark is cleared even though the answer was dropped; if it stayed, every later claim of
    // this bonus would be dropped too.
    EXPECT_FALSE(BonusClaim::inFlight(QStringLiteral("share_bonus")));
    EXPECT_EQ(claims(), 1);

    // After a share, the claim's answer for an account that went shows nothing.
    signIn();
    // The first claim did reach the service, so the account may count as having claimed. Clearing
    // that lets the second claim run as a first one.
    for (auto& [id, account] : serviceState().accounts) account.claimedBonuses.clear();
    holdRequest("POST", QStringLiteral("/bonus"));
    ShareBonusSheet* sheet = openSheet();
    sheet->share(0);
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    run(holder->logout());
    sim.release();
    settleShare();
    EXPECT_EQ(shown(), QString());
}

}  // namespace
}  // namespace nimbara::test
