// The shop's bonus cards: their texts and states from the bonus maps (bad ones
// included), the section's order, and every action: registration for an offer, one
// claim per tap burst, the share dialog leading to the share-bonus sheet, and the
// page or the account going while a claim is out.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/bell/notice_bell.h"
#include "app/referral/sharebonus/share_bonus_sheet.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shop/screen/bonus_card.h"
#include "app/shop/screen/bonus_section.h"
#include "app/shop/screen/bonus_texts.h"
#include "app/shop/screen/shop_screen.h"
#include "app/shell/ui/views/text_label.h"

#include <nlohmann/json.hpp>

namespace nimbara::test {
namespace {

// Sets the application's current language to English before handing out the texts, so tests that
// compare visible text call it even when they drop the result.
std::shared_ptr<const AppLocalizations> english() {
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    return AppLocalizations::of(nullptr);
}

TEST(BonusTexts, DurationsAndTitles) {
    const auto texts = english();
    // The largest fitting unit is used: days from 1 up, hours below a day, minutes below an hour.
    // So 0.1 days is 2.4 hours and keeps its fraction, while 0.02 days is 28.8 minutes and rounds
    // to 29. A negative amount reads as zero minutes.
    const std::pair<double, const char*> amounts[] = {
        {3, "+3d FREE"},     {2, "+2d FREE"},       {1.5, "+1.5d FREE"},       {0.5, "+12h FREE"},
        {0.25, "+6h FREE"},  {0.1, "+2.4h FREE"},   {0.02, "+29 minutes FREE"}, {0, "+0 minutes FREE"},
        {-2, "+0 minutes FREE"}, {1.0 / 48, "+30 minutes FREE"}, {400, "+400d FREE"},
    };
    for (const auto& [days, text] : amounts) EXPECT_EQ(bonusAmountText(*texts, days), QString::fromUtf8(text)) << days;
    // welcome_bonus has a title of its own; the other names become words, with underscores turned
    // into spaces, first letters raised and the rest lowered. Two underscores leave two spaces,
    // and an accented first letter is raised too.
    const std::pair<const char*, const char*> titles[] = {
        {"welcome_bonus", "Daily Bonus"}, {"refer_bonus", "Refer Bonus"}, {"share_bonus", "Share Bonus"},
        {"vip_gift_BONUS", "Vip Gift Bonus"}, {"", ""}, {"a__b", "A  B"}, {"élan vital", "Élan Vital"},
    };
    for (const auto& [name, title] : titles)
        EXPECT_EQ(bonusDisplayName(*texts, QString::fromUtf8(name)), QString::fromUtf8(title)) << name;
}

TEST(BonusTexts, BadFieldsCountAsMissing) {
    // A field of the wrong type is not converted: the text "3" gives 0 days, and neither 1 nor
    // "true" counts as true. A bonus that is not an object gives the same defaults as an empty
    // one.
    const struct Case {
        const char* bonus;
        const char* name;
        double days;
        bool available;
        bool claimed;
    } cases[] = {
        {R"({"name":"share_bonus","days":1,"available":true,"claimed":false})", "share_bonus", 1, true, false},
        {R"({"name":"x","days":0.25})", "x", 0.25, false, false},
        {R"({"name":"x","days":"3","available":1,"claimed":"true"})", "x", 0, false, false},
        {R"({"name":7,"days":null,"available":null})", "", 0, false, false},
        {R"(["share_bonus"])", "", 0, false, false},
        {R"("share_bonus")", "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bonus);
        const BonusFields fields = BonusFields::of(Json::parse(c.bonus));
        EXPECT_EQ(fields.name, QString::fromUtf8(c.name));
        // Exact comparison is fine here, since 0, 0.25 and 1 have exact binary forms.
        EXPECT_EQ(fields.days, c.days);
        EXPECT_EQ(fields.available, c.available);
        EXPECT_EQ(fields.claimed, c.claimed);
    }
}

TEST(BonusSectionView, ShowsTheShareBonusFirstAndNeverTheReferBonus) {
    english();
    // Seven entries give three cards. The three that are not objects are dropped, even the bare
    // text "share_bonus", and so is the refer bonus although it is available. The share bonus
    // moves from last to first and the other two keep their order.
    const Json bonuses = Json::parse(R"([{"name":"refer_bonus","days":7,"available":true},
        {"name":"welcome_bonus","days":3,"available":true}, 5, "share_bonus", null,
        {"name":"vip_gift","days":0.5}, {"name":"share_bonus","days":1,"available":true,"claimed":true}])");
    // Declared before the sections so that it is destroyed after them; a parent that went first
    // would try to delete children living on the stack.
    QWidget parent;
    BonusSection section(true, false, bonuses, {}, &parent);
    QStringList names;
    for (BonusCard* card : section.cards()) names << card->titleText();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Share Bonus"), QStringLiteral("Daily Bonus"), QStringLiteral("Vip Gift")}));

    // Loading wins over a list that already has a bonus in it. A list left empty by the refer
    // bonus rule, or a value that is no list, ends in the same placeholder as a truly empty list.
    const struct Case {
        const char* what;
        bool loading;
        const char* bonuses;
        const char* shown;
    } empties[] = {
        {"loading", true, R"([{"name":"welcome_bonus"}])", "shop-bonus-loading"},
        {"none", false, "[]", "shop-no-bonuses"},
        {"only the refer bonus", false, R"([{"name":"refer_bonus","available":true}])", "shop-no-bonuses"},
        {"no list", false, R"({"name":"welcome_bonus"})", "shop-no-bonuses"},
    };
    for (const Case& c : empties) {
        SCOPED_TRACE(c.what);
        BonusSection other(true, c.loading, Json::parse(c.bonuses), {}, &parent);
        EXPECT_TRUE(other.cards().isEmpty());
        EXPECT_TRUE(other.findChild<QWidget*>(QString::fromLatin1(c.shown)));
    }
}

TEST(BonusCardView, StatesAndWhatEachShows) {
    english();
    using State = BonusCard::State;
    // Signed in, a claimed flag turns the welcome bonus into a claimed card, but the share bonus
    // stays claimable with both flags set. With neither flag a bonus is unavailable. Signed out,
    // each bonus is an offer whatever its flags, and only then is there a description.
    const struct Case {
        const char* bonus;
        bool signedIn;
        State state;
        const char* chip;
        char32_t leading;
        const char* description;
    } cases[] = {
        {R"({"name":"welcome_bonus","days":3,"available":true})", true, State::claimable, "Claim Now", 0xF5BB, ""},
        {R"({"name":"share_bonus","days":1,"available":true,"claimed":true})", true, State::claimable, "Share", 0xF1E0, ""},
        {R"({"name":"welcome_bonus","days":3,"claimed":true})", true, State::claimed, "Claimed", 0xF058, ""},
        {R"({"name":"vip_gift_BONUS","days":3})", true, State::unavailable, "Not available", 0xF4D8, ""},
        {R"({"name":"welcome_bonus","days":3,"claimed":true})", false, State::offer, "Instant on signup", 0xF5BB,
         "Sign up now to get this bonus instantly!"},
        {R"({"name":"share_bonus","days":1})", false, State::offer, "Share", 0xF1E0,
         "Sign up and share to claim this bonus!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bonus);
        // Counted afresh for each case and declared before the card, whose callback holds a
        // reference to it.
        int taps = 0;
        BonusCard card(Json::parse(c.bonus), c.signedIn, [&taps] { ++taps; });
        EXPECT_EQ(card.state(), c.state);
        EXPECT_EQ(card.chipText(), QString::fromUtf8(c.chip));
        EXPECT_EQ(card.leadingGlyph().codePoint, c.leading);
        EXPECT_EQ(card.descriptionText(), QString::fromUtf8(c.description));
        card.tap();
        // The tap is sent to every card, so this also proves that claimed and unavailable cards
        // swallow it rather than run the callback.
        EXPECT_EQ(taps, card.tappable() ? 1 : 0);
        EXPECT_EQ(card.tappable(), c.state == State::claimable || c.state == State::offer);
    }
}

// Runs a real shop screen inside the base fixture's page, against the simulated service. A test
// signs in first if it needs an account, then calls open(), then taps cards and looks at the
// requests, messages or routes that follow.
class BonusCardsTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        // What the root gives the page: the header's bell and the share-bonus sheet.
        NoticeBell::install();
        ShareBonusSheet::install();
        english();
        page->resize(834, 1194);
    }
    // The screen goes before the base takes down the page that is its parent. Deleting null is
    // harmless, so a test may already have deleted the screen and cleared the pointer. Answers
    // still held are released before the wait, so that they are dealt with while the fixture is
    // still whole.
    void TearDown() override {
        delete screen;
        screen = nullptr;
        sim.release();
        waitIdle();
        ActionsFixture::TearDown();
    }

    // Call it after any sign-in, because the cards' states depend on the account. It loads the
    // bonuses explicitly and waits for them, so cards can be looked up as soon as it returns.
    void open() {
        screen = new ShopScreen(page.get());
        screen->resize(page->size());
        screen->show();
        page->show();
        waitIdle();
        run(holder->loadBonuses(true));
        screen->setBonusesExpanded(true);
        waitIdle();
        passTime(5'000);  // past the sign-in's greeting
    }
    // Gives null when there is no such card. Tests look the card up again for each use instead of
    // keeping the pointer, so a card rebuilt after a claim does no harm.
    BonusCard* card(const char* name) const {
        return screen->findChild<BonusCard*>(QStringLiteral("shop-bonus-") + QLatin1String(name));
    }
    // Counts requests, not successes, which is how a double claim would show.
    int claims() const { return sim.hits("POST", sim::Simulator::api("/bonus")); }
    // Searches the whole page, since the dialog lies outside the screen, and skips hidden actions
    // with the same label. Null when none is visible.
    DialogAction* dialogAction(const QString& label) const {
        for (DialogAction* action : page->findChildren<DialogAction*>())
            if (action->label() == label && action->isVisible()) return action;
        return nullptr;
    }

    // A child of the page, but deleted by the tests or by TearDown; null while there is no screen.
    ShopScreen* screen = nullptr;
};

TEST_F(BonusCardsTest, TheSectionStartsClosedAndOpensOnItsHeader) {
    // Built by hand because open() would expand the section.
    screen = new ShopScreen(page.get());
    screen->show();
    page->show();
    waitIdle();
    EXPECT_FALSE(screen->bonusesExpanded());
    QWidget* content = screen->findChild<QWidget*>(QStringLiteral("shop-bonus-content"));
    ASSERT_TRUE(content);
    // isHidden asks about the widget's own state, so a hidden ancestor could not make this pass by
    // accident.
    EXPECT_TRUE(content->isHidden());
    screen->setBonusesExpanded(true);
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("shop-bonus-content"))->isHidden());
}

TEST_F(BonusCardsTest, ASignedOutOfferLeadsToRegistrationAndClaimsNothing) {
    open();
    ASSERT_TRUE(card("welcome_bonus"));
    EXPECT_EQ(card("welcome_bonus")->state(), BonusCard::State::offer);
    card("welcome_bonus")->tap();
    card("welcome_bonus")->tap();  // within the throttle
    // Exactly one entry: the second tap must not push the page again.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /register")});
    EXPECT_EQ(claims(), 0);
}

TEST_F(BonusCardsTest, AClaimableCardClaimsOnceAndTurnsClaimed) {
    ASSERT_TRUE(signInMember());
    open();
    ASSERT_TRUE(card("welcome_bonus"));
    ASSERT_EQ(card("welcome_bonus")->state(), BonusCard::State::claimable);
    // A double tap, then a tap past the throttle while the first claim is out.
    holdRequest("POST", QStringLiteral("/bonus"));
    card("welcome_bonus")->tap();
    card("welcome_bonus")->tap();
    // The claim has to have reached the service before the clock moves; otherwise the third tap
    // might not meet a claim in flight.
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    // With the throttle over, only the claim still in flight can stop the next tap.
    passTime(600);
    card("welcome_bonus")->tap();
    sim.release();
    waitIdle();
    passTime(100);
    EXPECT_EQ(claims(), 1);
    EXPECT_EQ(shown(), QStringLiteral("Bonus claimed successfully!"));
    // Looked up anew, as the claim may have replaced the card.
    ASSERT_TRUE(card("welcome_bonus"));
    EXPECT_EQ(card("welcome_bonus")->state(), BonusCard::State::claimed);
    // A claimed card takes no taps.
    passTime(5'000);
    // The clock has passed the throttle again, so it is the claimed state that refuses this tap.
    card("welcome_bonus")->tap();
    waitIdle();
    EXPECT_EQ(claims(), 1);
}

TEST_F(BonusCardsTest, ARefusedClaimSaysSo) {
    ASSERT_TRUE(signInMember());
    open();
    // Called directly because the section shows no card for the refer bonus, so no tap could lead
    // here.
    run(screen->claimBonus(QStringLiteral("refer_bonus")));  // no referrer: refused
    waitIdle();
    EXPECT_EQ(shown(), QStringLiteral("Failed to claim bonus. Please try again."));
}

TEST_F(BonusCardsTest, TheShareBonusOpensItsDialogAndThenTheSheet) {
    ASSERT_TRUE(signInMember());
    open();
    ASSERT_TRUE(card("share_bonus"));
    card("share_bonus")->tap();
    passTime(400);
    // Unlike the welcome bonus, a tap on the share bonus only opens a dialog.
    EXPECT_EQ(claims(), 0);
    ASSERT_TRUE(ModalSheet::top(page.get()));
    DialogAction* share = dialogAction(QStringLiteral("Share"));
    ASSERT_TRUE(share);
    // Gathers every label and checks for membership only, so the order and any further texts are
    // left open.
    QStringList texts;
    for (TextLabel* label : ModalSheet::top(page.get())->findChildren<TextLabel*>()) texts << label->plainText();
    for (const char* expected : {"Package Details", "Price", "FREE", "Duration", "1d", "Features",
                                 "Unlimited bandwidth", "Advanced security features"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(u'|').toStdString();
    auto* dialog = ModalSheet::top(page.get())->findChild<AppDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Share Bonus"));
    share->click();
    passTime(400);
    // Fetched again: the sheet has taken the dialog's place, and pointers into the dialog may be
    // dead by now.
    ModalSheet* top = ModalSheet::top(page.get());
    ASSERT_TRUE(top);
    // The cast gives null for any other content, so this also tells the sheet from the first
    // dialog.
    auto* sheet = qobject_cast<ShareBonusSheet*>(top->content());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedOption(), 0);
    EXPECT_EQ(claims(), 0);  // the dialog does not claim
}

TEST_F(BonusCardsTest, AClaimAnswerAfterTheAccountOrPageWentShowsNothing) {
    // Both rounds share one fixture and one service, so each has to undo what the round before
    // left behind.
    for (const bool signOut : {true, false}) {
        SCOPED_TRACE(signOut ? "signed out" : "page gone");
        ASSERT_TRUE(signInMember());
        // Without this the welcome bonus could still count as claimed from the first round, and
        // the second round's tap would do nothing.
        for (auto& [id, account] : serviceState().accounts) account.claimedBonuses.clear();
        open();
        holdRequest("POST", QStringLiteral("/bonus"));
        ASSERT_TRUE(card("welcome_bonus"));
        card("welcome_bonus")->tap();
        if (signOut) {
            // Signing out earlier could overtake the claim, and then no answer would be late.
            ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
            run(holder->logout());
            waitIdle();
            // Lets any message from signing out run off first, so the empty text below speaks for
            // the late answer alone.
            passTime(5'000);
            sim.release();
            waitIdle();
            passTime(100);
            EXPECT_EQ(shown(), QString());
        } else {
            leaveWhileItWaits(screen);
        }
        delete screen;
        screen = nullptr;
        // The next round signs in again, so it must start signed out.
        run(holder->logout());
        passTime(5'000);
    }
}

}  // namespace
}  // namespace nimbara::test
