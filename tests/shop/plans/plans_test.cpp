// Plans and prices: the product list as plan entries, their names and durations,
// the display-price table, and money in words.
#include "app/backend/models/display_prices.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/locale/display_currency.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/plan_prices.h"
#include "app/shop/plans/product_helper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbara;

namespace {

// Parsing throws on malformed text, so a typing error in a test's JSON fails that test at once.
Json j(const char* text) { return Json::parse(text); }

// Fetched for its locale without touching the current catalogue, so these tests do not change the
// language for others. The static pointer keeps the reference valid.
const AppLocalizations& english() {
    static const auto catalogue = localizationsForLocale(LocaleId::fromTag(u"en"));
    return *catalogue;
}

// The price table, the distribution channel and the currency prefixes are shared by the whole
// process. They are put back after each test, because the tests below start from the App Store
// channel and the default prefixes.
class Plans : public ::testing::Test {
protected:
    void TearDown() override {
        storeDisplayPrices(nullptr);
        setDirectDistribution(false);
        updateDisplayCurrency(std::nullopt, std::nullopt);
    }
};

// Keeps the order of the entries, so comparing the result checks the sorting together with the
// colours.
std::vector<quint32> colours(const Json& entries) {
    std::vector<quint32> list;
    for (const Json& entry : entries) list.push_back(entry["color"].get<quint32>());
    return list;
}

TEST_F(Plans, NormalisedPlansAreSortedColouredAndPriced) {
    // Both forms of the list are taken, a bare array and an object with the array under products.
    EXPECT_EQ(ProductHelper::normalizeProducts(Json::array()), Json::array());
    EXPECT_EQ(ProductHelper::normalizeProducts(j(R"({"products":[]})")), Json::array());
    EXPECT_EQ(colours(ProductHelper::normalizeProducts(j(R"([{"id":"1","price":999,"period":30}])"))),
              std::vector<quint32>{0xFF2196F3});

    // 0, 500 and 1000 cents: blue, the blend of green and orange at 1.5, red.
    const Json three = ProductHelper::normalizeProducts(
        j(R"([{"id":"c","price":1000,"period":365},{"id":"a","price":0,"period":1},{"id":"b","price":500,"period":30}])"));
    // Given as c, a, b and returned by price as a, b, c, so the colours also prove the order.
    EXPECT_EQ(colours(three), (std::vector<quint32>{0xFF2196F3, 0xFFB3B95C, 0xFFF44336}));
    // Compared as text to fix the field order and number types as well: price stays a whole
    // number, while period and originalPrice are floating point. The list price is one month of 30
    // days at 1000 cents, and 4289968476 is 0xFFB3B95C in decimal.
    EXPECT_EQ(three[1].dump(), R"({"id":"b","name":"","period":30.0,"price":500,"originalPrice":1000.0,"color":4289968476})");

    // Equal prices by period; the first of the two dearest is the top one, the
    // other has the colour of its place.
    const Json ties = ProductHelper::normalizeProducts(j(R"([{"id":"y","price":900,"period":730},)"
                                                         R"({"id":"x","price":900,"period":365},{"id":"w","price":100},)"
                                                         R"({"id":"v","price":50},{"id":"u","price":10}])"));
    EXPECT_EQ(ties[3]["id"], "x");
    EXPECT_EQ(ties[4]["id"], "y");
    // Sorted as u, v, w, x, y. v and w are at 0.75 and 1.5 on the palette. x is red as the top
    // plan, and y is red because the last of five places is the palette's end anyway.
    EXPECT_EQ(colours(ties), (std::vector<quint32>{0xFF2196F3, 0xFF55B28C, 0xFFB3B95C, 0xFFF44336, 0xFFF44336}));

    // List prices: the service's when above 0, else ten units a month.
    const struct {
        // With no usable list price the period decides, at 1000 cents a month: 365 days count as
        // 12 months and 730 as 24, while one day or no period at all still counts as one month.
        // The huge period ends at 1000000 cents, so a broken value cannot give an endless price.
        const char* product;
        double originalPrice;
    } lists[] = {{R"({"id":"1","period":365})", 12000.0},      {R"({"id":"1","period":1})", 1000.0},
                 {R"({"id":"1","period":730,"original_price":0})", 24000.0},
                 {R"({"id":"1","period":30,"original_price":-5})", 1000.0},
                 {R"({"id":"1","period":30,"original_price":1299})", 1299.0},
                 {R"({"id":"1","period":1e300})", 1000000.0},  {R"({"id":"1"})", 1000.0}};
    for (const auto& c : lists) {
        SCOPED_TRACE(c.product);
        const std::string list = std::string("[") + c.product + "]";
        EXPECT_EQ(ProductHelper::normalizeProducts(Json::parse(list))[0]["originalPrice"], c.originalPrice);
    }
    const Json sku = ProductHelper::normalizeProducts(j(R"([{"id":"1","apple_sku":"SKU"},{"id":"2","apple_sku":""}])"));
    // An empty SKU is left out and not passed on, so whoever reads the plan can go by whether the
    // key is there.
    EXPECT_EQ(sku[0]["apple_sku"], "SKU");
    EXPECT_FALSE(sku[1].contains("apple_sku"));
}

// A product list from the service or an old cache: what cannot be sold is left
// out, never shown at a wrong price.
TEST_F(Plans, ProductsThatCannotBeSoldAreLeftOut) {
    // The id may be text or a number but must not be missing or empty. A missing or null price
    // becomes 0, while a price of the wrong type, below zero or too large for a whole number drops
    // the plan. Fractions of a cent are cut, 999.9 to 999. A period of the wrong type does not
    // cost the plan its place, as it does not touch the price.
    const struct {
        const char* product;
        bool kept;
        qint64 price;
    } cases[] = {
        {R"({"id":"1","price":999})", true, 999},        {R"({"id":7,"price":999})", true, 999},
        {R"({"price":999})", false, 0},                  {R"({"id":"","price":999})", false, 0},
        {R"({"id":"1"})", true, 0},                      {R"({"id":"1","price":null})", true, 0},
        {R"({"id":"1","price":"999"})", false, 0},       {R"({"id":"1","price":-1})", false, 0},
        {R"({"id":"1","price":999.9})", true, 999},      {R"({"id":"1","price":1e300})", false, 0},
        {R"({"id":"1","price":true})", false, 0},        {R"({"id":"1","price":999,"period":"30"})", true, 999},
        {R"("plan")", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        const std::string list = std::string("[") + c.product + "]";
        const Json plans = ProductHelper::normalizeProducts(Json::parse(list));
        // Has to stop the test on a mismatch, since the check below reads the first element.
        ASSERT_EQ(plans.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(plans[0]["price"], c.price);
        }
    }
}

TEST_F(Plans, PlanColoursAlongThePalette) {
    // The place on the palette is x = 3 * position / (count - 1), with blue at 0, green at 1,
    // orange at 2 and red at 3: the second of five is at 3 * 1 / 4 = 0.75. A single plan would
    // divide by zero there, and must come out blue even without the cheapest flag.
    const struct {
        int position;
        int count;
        bool cheapest;
        bool top;
        quint32 colour;
    } cases[] = {
        {0, 4, true, false, 0xFF2196F3}, {3, 4, false, true, 0xFFF44336}, {0, 1, false, false, 0xFF2196F3},
        {1, 4, false, false, 0xFF66BB6A},  // x = 1: exactly green
        {2, 4, false, false, 0xFFFFB74D},  // x = 2: exactly orange
        {1, 3, false, false, 0xFFB3B95C},  // x = 1.5
        {1, 5, false, false, 0xFF55B28C},  // x = 0.75: blue towards green
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.count);
        EXPECT_EQ(ProductHelper::planColor(c.position, c.count, c.cheapest, c.top), c.colour);
    }
}

TEST_F(Plans, PlanNamesDurationsAndBadges) {
    const AppLocalizations& t = english();
    QStringList logged;
    // The sink writes into logged by reference, so it has to be removed before that list goes out
    // of scope.
    const int sink = addDevLogSink([&](const DevLogLine& line) { logged << line.message; });
    const struct {
        // Names are matched across spellings, so hyphen, blank, underscore and case make no
        // difference. A name that is not known keeps its own words with " Package" added, so the
        // user still sees a sensible title.
        const char* name;
        const char* text;
    } names[] = {{"Monthly", "Monthly Package"},   {"one_day", "Daily Package"},      {"Two-Year", "2 Year Package"},
                 {"two year", "2 Year Package"},   {"2 Years", "2 Year Package"},     {"Biennial", "2 Year Package"},
                 {"Semi-Annual", "Semi-Annual Package"}, {"3 months", "Quarterly Package"}, {"45 Days", "45 Days Package"},
                 {"99999999999 Days", "99999999999 Days Package"}, {"Lifetime", "Lifetime Package"}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductHelper::getProductName(t, QString::fromUtf8(c.name)), QString::fromUtf8(c.text));
    }
    removeDevLogSink(sink);
    // Most of the names must pass without a log line. The check has to stop the test, as last()
    // needs a list that is not empty.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged.last(), QStringLiteral("ProductHelper.getProductName: unmatched product name \"Lifetime\" (key "
                                            "\"lifetime\") \u2014 falling back to untranslated English. Add a case "
                                            "above plus an l10n key for it."));

    const struct {
        // The largest unit that fits is used and the rest cut off: 1.5 is "1 day", 0.5 is 12
        // hours, and 0.01 * 1440 = 14.4 gives 14 minutes. Negative and not-a-number values end at
        // zero, and a huge one is held at 100000000 days, which keeps the conversion to a whole
        // number in range.
        double days;
        const char* text;
    } durations[] = {{30, "30 days"},       {1, "1 day"},          {1.5, "1 day"}, {0.5, "12 hours"},
                     {0.01, "14 minutes"}, {0, "0 minutes"},      {-5, "0 minutes"}, {1e300, "100000000 days"},
                     {std::nan(""), "0 minutes"}};
    for (const auto& c : durations) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(ProductHelper::getDurationLabel(t, c.days), QString::fromUtf8(c.text));
    }

    EXPECT_EQ(ProductHelper::getBadgeLabel(t, std::nullopt), QString());
    EXPECT_EQ(ProductHelper::getBadgeLabel(t, QString()), QString());
    // The service's key and the plain English label lead to the same text; a badge that is not
    // known is shown as it came.
    EXPECT_EQ(ProductHelper::getBadgeLabel(t, QStringLiteral("MOST_POPULAR")), QStringLiteral("Most Popular"));
    EXPECT_EQ(ProductHelper::getBadgeLabel(t, QStringLiteral("Best Value")), QStringLiteral("Best Value"));
    EXPECT_EQ(ProductHelper::getBadgeLabel(t, QStringLiteral("Hot")), QStringLiteral("Hot"));
}

// Money in the display currency and in US dollars, with the prefixes the shell
// takes from the catalogue of the UI language.
TEST_F(Plans, MoneyInWords) {
    const struct {
        // Rounds to the nearest cent, 1234.9 to 1235, whereas plan prices are cut. -0.4 rounds to
        // zero and must not keep its minus sign. These amounts rely on no prefix having been set,
        // which gives A$.
        double cents;
        const char* text;
    } amounts[] = {{12345, "A$123.45"}, {5, "A$0.05"},  {100000, "A$1000.00"}, {-250, "A$-2.50"},
                   {0, "A$0.00"},       {-0.4, "A$0.00"}, {1234.9, "A$12.35"},   {std::nan(""), "A$0.00"}};
    for (const auto& c : amounts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatMoney(c.cents), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(formatUsd(1299), QStringLiteral("US$12.99"));

    const struct {
        const char* locale;
        const char* money;
        const char* usd;
    } locales[] = {{"en", "A$123.45", "US$123.45"},
                   {"ja", "豪ドル 123.45", "米ドル 123.45"},
                   {"fil", "A$123.45", "US$ 123.45"},
                   {"zh_SG", "澳元 123.45", "美元 123.45"}};
    for (const auto& c : locales) {
        SCOPED_TRACE(c.locale);
        const auto catalogue = localizationsForLocale(LocaleId::fromTag(QString::fromLatin1(c.locale)));
        // Both prefixes come from the catalogue unchanged, including a blank at the end where the
        // language has one. Filipino shows that they are independent: only its US dollar prefix
        // has the blank.
        updateDisplayCurrency(catalogue->currencyNameAud(), catalogue->currencyNameUsd());
        EXPECT_EQ(formatMoney(12345), QString::fromUtf8(c.money));
        EXPECT_EQ(formatUsd(12345), QString::fromUtf8(c.usd));
    }
}

TEST_F(Plans, DisplayPricesByPlatform) {
    // The keys are the platform followed by _onetime, with _usd added for dollars. Annual holds a
    // negative and an oversized price and Daily is no object at all; each must count as having no
    // price.
    const Json table = j(R"({"Monthly":{"ios_onetime":999,"ios_onetime_usd":649,"windows_onetime":1999.6,"windows_onetime_usd":"x"},)"
                         R"("Annual":{"ios_onetime":-5,"ios_onetime_usd":1e300,"other":1},"Daily":7})");
    storeDisplayPrices(&table);
    EXPECT_EQ(pricePlatformKey(), QStringLiteral("ios"));
    EXPECT_TRUE(isAppStoreBuild());
    EXPECT_EQ(displayPriceFor(QStringLiteral("Monthly")), 999);
    EXPECT_EQ(displayPriceUsdFor(QStringLiteral("Monthly")), 649);
    EXPECT_EQ(displayPriceFor(QStringLiteral("Annual")), std::nullopt);
    EXPECT_EQ(displayPriceUsdFor(QStringLiteral("Annual")), std::nullopt);
    EXPECT_EQ(displayPriceFor(QStringLiteral("Daily")), std::nullopt);
    EXPECT_EQ(displayPriceFor(QStringLiteral("Weekly")), std::nullopt);
    // Changes which keys are read, without the table being stored again. 1999.6 is cut to 1999,
    // and the unreadable dollar price gives none: it does not fall back to the ios value.
    setDirectDistribution(true);
    EXPECT_EQ(pricePlatformKey(), QStringLiteral("windows"));
    EXPECT_EQ(displayPriceFor(QStringLiteral("Monthly")), 1999);
    EXPECT_EQ(displayPriceUsdFor(QStringLiteral("Monthly")), std::nullopt);

    const Json monthly = ProductHelper::normalizeProducts(j(R"([{"id":"2","name":"Monthly","price":1299,"period":30}])"))[0];
    // Direct distribution is still on, so the table's 1999 wins over the plan's own 1299.
    const Json card = shopCardEntry(monthly);
    EXPECT_EQ(card["apple_sku"], "HARBELLOWPLANMON");
    EXPECT_EQ(card["billing"], "onetime");
    EXPECT_EQ(card["displayPrice"], 1999);
    // A missing dollar price leaves the key out, while a missing badge is present as null; readers
    // have to treat the two differently.
    EXPECT_FALSE(card.contains("displayPriceUsd"));
    EXPECT_EQ(card["badge"], Json());
    const Json annual =
        shopCardEntry(ProductHelper::normalizeProducts(j(R"([{"id":"4","name":"Annual","price":8999,"apple_sku":"X"}])"))[0]);
    EXPECT_EQ(annual["badge"], "MOST_POPULAR");
    // The product id is derived from the plan's name and replaces the "X" that the entry brought
    // along.
    EXPECT_EQ(annual["apple_sku"], "HARBELLOWPLANYEA");
    // The table has no windows price for Annual, so the plan's own price is shown.
    EXPECT_EQ(annual["displayPrice"], 8999);
    EXPECT_EQ(formatDisplayPrice(annual), QStringLiteral("A$89.99"));
    EXPECT_EQ(shopCardEntry(j(R"({"name":"Lifetime"})"))["displayPrice"], 0);
}

TEST_F(Plans, DiscountsAndTheUsListPrice) {
    const struct {
        // The percentage is the saving on the list price: 500 of 1500 gives 33. The dollar list
        // price scales the dollar price by the same ratio and ends in 99: 1299 * 2000 / 1000 =
        // 2598 becomes 2599, and 649 * 1000 / 650 = 998.46 becomes 999. There is none without a
        // discount, without a dollar price above zero, with a price of 0 to divide by, or when the
        // result would be too large. Prices given as text count as no discount.
        const char* entry;
        bool discount;
        qint64 percent;
        std::optional<qint64> usdList;
    } cases[] = {
        {R"({"price":1000,"originalPrice":2000.0,"displayPriceUsd":1299})", true, 50, 2599},
        {R"({"price":1000,"originalPrice":1000.0,"displayPriceUsd":1299})", false, 0, std::nullopt},
        {R"({"price":1000,"originalPrice":1500.0})", true, 33, std::nullopt},
        {R"({"price":1000,"originalPrice":1500.0,"displayPriceUsd":0})", true, 33, std::nullopt},
        {R"({"price":0,"originalPrice":1500.0,"displayPriceUsd":100})", true, 100, std::nullopt},
        {R"({"price":1,"originalPrice":1e300,"displayPriceUsd":100})", true, 100, std::nullopt},
        {R"({"price":650,"originalPrice":1000.0,"displayPriceUsd":649})", true, 35, 999},
        {R"({"price":1000})", false, 0, std::nullopt},
        {R"({})", false, 0, std::nullopt},
        {R"({"price":"1000","originalPrice":"2000"})", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const Json entry = j(c.entry);
        EXPECT_EQ(hasDiscount(entry), c.discount);
        EXPECT_EQ(discountPercent(entry), c.percent);
        EXPECT_EQ(usdOriginalPrice(entry), c.usdList);
    }
    EXPECT_EQ(formatUsdOriginalPrice(j(R"({"price":1000,"originalPrice":2000.0,"displayPriceUsd":1299})")),
              QStringLiteral("US$25.99"));
    // Without a list price the plan's own price takes its place.
    EXPECT_EQ(formatOriginalPrice(j(R"({"price":1000})")), QStringLiteral("A$10.00"));
}

TEST_F(Plans, InAppProductsOfPlanNames) {
    const struct {
        // Case, hyphen and blank do not matter, so the spellings of the two-year plan share one
        // id. A name that is unknown or missing gives no id and no error, and callers must be
        // ready for that.
        std::optional<QString> name;
        std::optional<QString> id;
    } cases[] = {{QStringLiteral("Two-Year"), QStringLiteral("HARBELLOWPLANTWY")},
                 {QStringLiteral("two year"), QStringLiteral("HARBELLOWPLANTWY")},
                 {QStringLiteral("TwoYear"), QStringLiteral("HARBELLOWPLANTWY")},
                 {QStringLiteral("semi annual"), QStringLiteral("HARBELLOWPLANSEM")},
                 {QStringLiteral("Daily"), QStringLiteral("HARBELLOWPLANDAY")},
                 {QStringLiteral("Lifetime"), std::nullopt},
                 {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(inAppProductIdForPlan(c.name), c.id);
    }
}

}  // namespace
