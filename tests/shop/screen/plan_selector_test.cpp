// The plan selector's quantity, totals and colours, and the plan grid's columns.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/screen/plan_grid.h"
#include "app/shop/screen/plan_selector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QPushButton>
#include <QToolButton>

namespace nimbara::test {
namespace {

// The base plan for these tests: 1999 a unit, 30 days a period. The original price equals the
// price, so there is no discount; a test that needs one, or another period or no colour, copies
// the object and changes that one key.
Json monthlyPlan() {
    return Json{{"id", "2"}, {"name", "Monthly"}, {"period", 30}, {"price", 1999}, {"originalPrice", 1999.0},
                {"color", 0xFF66BB6A}};
}

class PlanSelectorTest : public ::testing::Test {
protected:
    // The current language is shared by the whole process, and the tests compare English texts
    // such as "30 days" and "Save", so it is set before a selector is built.
    void SetUp() override { AppLocalizations::setCurrent(LocaleId::fromTag(u"en")); }
    // Joins the texts of all the chips marked as selected. Comparing the result with a single
    // number therefore checks two things at once: that chip is marked, and no other is.
    QString selectedChips(const PlanSelector& selector) const {
        QStringList chosen;
        for (QPushButton* chip : selector.chips())
            if (chip->property("selected").toBool()) chosen << chip->text();
        return chosen.join(u',');
    }
};

TEST_F(PlanSelectorTest, QuantityStepsChipsAndTotals) {
    // Collects each confirmed quantity instead of a flag, so the end of the test can tell one
    // confirmation from several.
    std::vector<int> confirmed;
    PlanSelector selector(monthlyPlan(), [&](int quantity) { confirmed.push_back(quantity); });
    EXPECT_EQ(selector.quantity(), 1);
    EXPECT_FALSE(selector.minusButton()->isEnabled());
    EXPECT_TRUE(selector.plusButton()->isEnabled());
    EXPECT_EQ(selectedChips(selector), "1");
    EXPECT_EQ(selector.amountText(), formatMoney(1999));
    EXPECT_EQ(selector.durationText(), QStringLiteral("30 days"));

    selector.minusButton()->click();  // disabled at 1: nothing
    EXPECT_EQ(selector.quantity(), 1);
    // Eleven steps from the starting 1 reach 12, the upper limit, where the plus button goes off.
    for (int i = 0; i < 11; ++i) selector.plusButton()->click();
    EXPECT_EQ(selector.quantity(), 12);
    EXPECT_FALSE(selector.plusButton()->isEnabled());
    EXPECT_EQ(selectedChips(selector), "12");
    // Qt ignores click() on a disabled button, so this checks that the limit holds at the button
    // itself.
    selector.plusButton()->click();
    EXPECT_EQ(selector.quantity(), 12);

    struct Case {
        int chip;
        QString amount;
        QString days;
    };
    // The order goes up and down, so each chip has to replace the quantity and not add to it. For
    // chip 6 the amount is 6 x 1999 = 11994 and the duration 6 x 30 = 180 days.
    const Case cases[] = {
        {6, formatMoney(11994), QStringLiteral("180 days")},
        {3, formatMoney(5997), QStringLiteral("90 days")},
        {1, formatMoney(1999), QStringLiteral("30 days")},
        {12, formatMoney(23988), QStringLiteral("360 days")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        QPushButton* chip = selector.findChild<QPushButton*>(QStringLiteral("plan-selector-chip-%1").arg(c.chip));
        ASSERT_TRUE(chip);
        chip->click();
        EXPECT_EQ(selector.quantity(), c.chip);
        EXPECT_EQ(selectedChips(selector), QString::number(c.chip));
        EXPECT_EQ(selector.amountText(), c.amount);
        EXPECT_EQ(selector.durationText(), c.days);
        // The label on screen is checked as well as the accessor, because a total can be right
        // while the label still shows the former one.
        EXPECT_EQ(selector.findChild<TextLabel*>(QStringLiteral("plan-selector-amount"))->plainText(), c.amount);
    }
    // The last case left the quantity at 12, so one step back gives 11. The list then holds that
    // single 11, which shows that none of the chip and step clicks before it confirmed anything.
    selector.minusButton()->click();
    EXPECT_EQ(selector.quantity(), 11);
    selector.purchaseButton()->click();
    EXPECT_EQ(confirmed, std::vector<int>{11});
}

TEST_F(PlanSelectorTest, UnitFiguresAndAccent) {
    struct Case {
        const char* name;
        Json plan;
        double unit;
        qint64 days;
    };
    // A display price wins over the price, and a price given as text counts as 0. A missing period
    // gives 30 days and a fractional one loses its fraction. Even a plan that is an array gets the
    // defaults, 0 and 30, and does not throw.
    const Case cases[] = {
        {"display price first", Json{{"displayPrice", 1500}, {"price", 1999}}, 1500, 30},
        {"price", Json{{"price", 1999}, {"period", 90}}, 1999, 90},
        {"nothing", Json::object(), 0, 30},
        {"price as text", Json{{"price", "1999"}}, 0, 30},
        {"30.5 days", Json{{"price", 100}, {"period", 30.5}}, 100, 30},
        {"not a map", Json::array(), 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanSelector::unitCents(c.plan), c.unit);
        EXPECT_EQ(PlanSelector::unitDays(c.plan), c.days);
    }
    Json half = monthlyPlan();
    half["period"] = 30.5;
    PlanSelector selector(half, {});
    // The fraction is dropped before multiplying: 30.5 becomes 30 and 2 x 30 is 60. Multiplying
    // first would give 61 days.
    selector.setQuantity(2);
    EXPECT_EQ(selector.durationText(), QStringLiteral("60 days"));
    EXPECT_EQ(selector.accent(), QColor::fromRgba(0xFF66BB6A));
    Json plain = monthlyPlan();
    plain.erase("color");
    PlanSelector uncoloured(plain, {});
    // With no colour in the plan the accent comes from the theme, so a known theme has to be
    // applied before the accent is read.
    AppTheme::apply(&uncoloured, AppTheme::dark());
    EXPECT_EQ(uncoloured.accent(), AppTheme::dark().primary);
}

TEST_F(PlanSelectorTest, SaveRowOnlyWithADiscountAndCloseDoesNotConfirm) {
    // Gathers the label of each information row under the selector, so that a missing "Save" row
    // can be told without relying on row positions.
    auto rowLabels = [](const PlanSelector& selector) {
        QStringList labels;
        for (const InfoRow* row : selector.findChildren<InfoRow*>()) labels << row->labelText()->plainText();
        return labels;
    };
    bool confirmed = false;
    PlanSelector full(monthlyPlan(), [&](int) { confirmed = true; });
    EXPECT_FALSE(rowLabels(full).contains(QStringLiteral("Save")));
    Json discounted = monthlyPlan();
    // Twice the price of 1999, which is what makes the saving appear.
    discounted["originalPrice"] = 3998.0;
    PlanSelector cheaper(discounted, {});
    EXPECT_TRUE(rowLabels(cheaper).contains(QStringLiteral("Save")));
    full.closeButton()->click();  // outside a sheet: nothing to close, nothing bought
    EXPECT_FALSE(confirmed);
}

TEST(PlanGrid, ColumnsByWidthAndShortLastRow) {
    struct Case {
        int width;
        int columns;
    };
    // The widths sit on both sides of each switch: 339 and 340 for the second column, 659 and 660
    // for the third. 1200 shows that three is the most, and 0 that there is still one column, so a
    // division by the count stays valid.
    for (const Case& c : {Case{659, 2}, Case{660, 3}, Case{339, 1}, Case{340, 2}, Case{1200, 3}, Case{0, 1}})
        EXPECT_EQ(PlanGrid::columnsFor(c.width), c.columns) << c.width;
    QList<QWidget*> cards;
    for (int i = 0; i < 5; ++i) {
        auto* card = new QWidget;
        // Minimum heights of 100, 110, 120, 130 and 140, all different, so the height of a row
        // shows which card set it.
        card->setMinimumHeight(100 + i * 10);
        cards << card;
    }
    PlanGrid grid(cards);
    grid.resize(700, grid.heightForWidth(700));
    grid.show();
    // Three columns have two gaps between them. The division drops any remainder, so all the cards
    // get the same whole width.
    const int cell = (700 - 2 * PlanGrid::kGap) / 3;
    for (QWidget* card : cards) EXPECT_EQ(card->width(), cell);
    // Rows of three and two, each as high as its tallest card; the second keeps the width.
    EXPECT_EQ(cards[0]->height(), 120);
    EXPECT_EQ(cards[3]->y(), 120 + PlanGrid::kGap);
    EXPECT_EQ(cards[4]->height(), 140);
    // The fifth card is the second in its row, so it starts one cell and one gap in. A short row
    // that was stretched or centred would put it elsewhere.
    EXPECT_EQ(cards[4]->x(), cell + PlanGrid::kGap);
    EXPECT_EQ(grid.heightForWidth(700), 120 + PlanGrid::kGap + 140);
}

}  // namespace
}  // namespace nimbara::test
