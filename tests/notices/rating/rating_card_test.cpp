// The rating card in its sheet over a page under the account holder, against the
// simulator's /review.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/rating/rating_card.h"
#include "app/shell/ui/dialogs/modal_sheet.h"

#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

namespace nimbara::test {
namespace {

// Drives the rating card through real button clicks and compares three places: the card's own
// value, the stars as drawn, and the account record the simulator holds. Each test opens the sheet
// with open(), which sets the sheet and card pointers the other helpers read, so it has to come
// first. Answers are scripted before the request that should receive them.
class RatingCardTest : public ActionsFixture {
protected:
    // Opens the sheet and lets the card load.
    RatingCard* open() {
        page->resize(834, 1194);
        page->show();
        sheet = RatingCard::show(page.get());
        card = qobject_cast<RatingCard*>(sheet->content());
        settle(20);
        // The QPointer turns null if the card is deleted, and that counts as finished, so the wait
        // neither hangs nor reads a dead card.
        EXPECT_TRUE(spinUntil([this] { return !card || !card->isLoading(); }));
        settle(10);
        return card;
    }
    QToolButton* star(int n) const { return card->findChild<QToolButton*>(QStringLiteral("rating-star-%1").arg(n)); }
    int filledStars() const {
        // Filled and outlined stars are the same glyph in the solid and the regular face.
        const QFont solid = RatingCard::kStarGlyph.font(10);
        // If both faces resolved to the same weight, the comparison below could not tell a filled
        // star from an empty one.
        EXPECT_NE(solid.weight(), RatingCard::kEmptyStarGlyph.font(10).weight());
        int filled = 0;
        for (int n = 1; n <= RatingCard::kStars; ++n)
            filled += star(n)->font().family() == solid.family() && star(n)->font().weight() == solid.weight();
        return filled;
    }
    void tap(int n) {
        star(n)->click();
        // A successful rating closes the sheet and may delete the card, so callers check the
        // pointer before using it again.
        EXPECT_TRUE(spinUntil([this] { return !card || !card->isSubmitting(); }));
        settle(10);
    }
    State::Account& member() { return *serviceState().findByEmail(kMemberEmail); }

    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    QPointer<ModalSheet> sheet;
    QPointer<RatingCard> card;
};

TEST_F(RatingCardTest, ShowsTheStoredRatingAndSendsATappedOne) {
    ASSERT_TRUE(signInMember());
    struct Case {
        Json stored;
        int shown;
    };
    // Fractions are cut, not rounded (4.9 shows 4), a value above the range is capped (7 shows 5),
    // and an answer without data shows no stars.
    const Case cases[] = {{4, 4}, {4.9, 4}, {7, 5}, {Json(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/review")),
                   sim::ScriptedAnswer::envelope(0, QString(), c.stored.is_null() ? Json() : Json{{"stars", c.stored}}));
        open();
        EXPECT_EQ(card->rating(), c.shown);
        EXPECT_EQ(filledStars(), c.shown);
        sheet->dismiss();
        passTime(500);
    }

    open();
    // Clicked directly because tap() waits until sending ends, when the state checked below would
    // be gone.
    star(2)->click();
    // While it is sent: the tapped value at once, nothing tappable, the bar showing.
    EXPECT_TRUE(card->isSubmitting());
    EXPECT_EQ(filledStars(), 2);
    for (int n = 1; n <= RatingCard::kStars; ++n) EXPECT_FALSE(star(n)->isEnabled());
    EXPECT_FALSE(card->findChild<QToolButton*>(QStringLiteral("rating-close"))->isEnabled());
    EXPECT_TRUE(card->findChild<QProgressBar*>(QStringLiteral("rating-progress"))->isVisible());
    EXPECT_TRUE(spinUntil([this] { return shown() == t->ratingThanks(); }));
    EXPECT_EQ(member().stars, 2);
    // Closing may already have deleted the sheet, which nulls the pointer.
    EXPECT_TRUE(sheet.isNull() || sheet->isClosing());
}

TEST_F(RatingCardTest, ARefusedOrImpossibleRatingKeepsTheSheetOpen) {
    // Signed out: empty stars, and a tap fails without a request.
    open();
    EXPECT_EQ(filledStars(), 0);
    tap(3);
    EXPECT_EQ(shown(), t->ratingSubmitFailed());
    EXPECT_EQ(hits("POST", "/review"), 0);
    sheet->dismiss();
    passTime(500);

    ASSERT_TRUE(signInMember());
    open();
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/review")),
               sim::ScriptedAnswer::envelope(400, QStringLiteral("Stars must be 1 to 5"), std::nullopt, 400));
    tap(5);
    // Fatal on failure, since the checks after it dereference the card.
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(shown(), t->ratingSubmitFailed());
    EXPECT_EQ(card->rating(), 5);
    EXPECT_EQ(filledStars(), 5);
    EXPECT_TRUE(star(1)->isEnabled());
    EXPECT_FALSE(sheet->isClosing());
    // The tapped 5 stays on the card only; the account still has no rating.
    EXPECT_FALSE(member().stars.has_value());
}

}  // namespace
}  // namespace nimbara::test
