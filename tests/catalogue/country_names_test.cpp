/*
 * Checks how a country given as a code or an English name is turned into a code, a flag emoji and
 * a name in the user's language, and checks the region name tables that hold those names. The
 * tests start with single values and end with sweeps over region_data::kCodes, which compare each
 * table with fixed counts and expected entries. They only read constant data, so their order does
 * not matter.
 */
#include "app/catalogue/country_names.h"
#include "app/catalogue/region_name_table.h"
#include "app/catalogue/cldr/region_name_data.h"

#include <gtest/gtest.h>

#include <map>

namespace nimbara {
namespace {

QString q(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Matching ignores case and outer blanks, and takes codes, full names, short names, older names
// and aliases such as "uk". Punctuation counts: "Côte d’Ivoire" with the typographic apostrophe
// gives CI, while the straight apostrophe finds no key.
TEST(CountryCodeForTest, NamesAndCodesGiveTheCode) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  uk ", u"GB"},
        {u"gReAt BrItAiN", u"GB"},
        {u"United Kingdom", u"GB"},
        {u"Türkiye", u"TR"},
        {u"Turkey", u"TR"},
        {u"Hong Kong SAR China", u"HK"},
        {u"Hong Kong", u"HK"},
        {u"Czechia", u"CZ"},
        {u"Czech Republic", u"CZ"},
        {u"UAE", u"AE"},
        {u"Korea", u"KR"},
        {u"United States of America", u"US"},
        {u"Côte d’Ivoire", u"CI"},
        {u"St. Barthélemy", u"BL"},
        {u"Bosnia & Herzegovina", u"BA"},
        {u"Myanmar (Burma)", u"MM"},
        {u"de", u"DE"},
        // No key: the value trimmed and upper-cased, nothing else.
        {u"Côte d'Ivoire", u"CÔTE D'IVOIRE"},
        {u" Atlantis ", u"ATLANTIS"},
        {u"", u""},
    };
    for (const auto& [value, code] : cases) EXPECT_EQ(countryCodeFor(q(value)), q(code)) << QString::fromUtf16(value).toStdString();
}

TEST(CountryCodeForTest, EveryIsoCodesEnglishNameLeadsBackToIt) {
    const RegionNameTable& english = RegionNameTable::english();
    int iso = 0;
    for (const std::u16string_view code : region_data::kCodes) {
        const QStringView c(code.data(), qsizetype(code.size()));
        // The code list also holds regions that are not ISO countries, such as EU, XK and 001, and
        // these are passed over.
        if (!RegionNameTable::isIsoCode(c)) continue;
        ++iso;
        EXPECT_EQ(countryCodeFor(english.lookup(c)->name), c.toString());
    }
    // The total guards the filter above: if it wrongly rejected codes, the loop would check fewer
    // names and still pass.
    EXPECT_EQ(iso, 249);
}

// Each letter maps to a regional indicator counted from U+1F1E6 for A: D is 3 further, U+1F1E9,
// and E is 4 further, U+1F1EA. Names and aliases are resolved first, so "uk" shows the letters G
// and B. XK and EU get flags although they are not ISO countries; anything that does not end as
// two ASCII letters gets the white flag.
TEST(CountryFlagTest, RegionalIndicatorsOrTheWhiteFlag) {
    const QString whiteFlag = q(u"\U0001F3F3\uFE0F");
    EXPECT_EQ(countryFlag(u"Germany"), q(u"\U0001F1E9\U0001F1EA"));
    EXPECT_EQ(countryFlag(u"uk"), q(u"\U0001F1EC\U0001F1E7"));
    EXPECT_EQ(countryFlag(u"XK"), q(u"\U0001F1FD\U0001F1F0"));
    EXPECT_EQ(countryFlag(u"eu"), q(u"\U0001F1EA\U0001F1FA"));
    EXPECT_EQ(countryFlag(u"419"), whiteFlag);
    EXPECT_EQ(countryFlag(u""), whiteFlag);
    EXPECT_EQ(countryFlag(u"Atlantis"), whiteFlag);
    EXPECT_EQ(countryFlag(u"Ü1"), whiteFlag);
}

// For Chinese, the script decides when there is one, so zh-Hans-HK is Simplified; otherwise the
// regions SG, CN and MY select Simplified. Subtags are compared whole, so zh-SGX stays
// Traditional. This differs from the message catalogues, where a zh_CN locale is served the
// Traditional class.
TEST(LocalizedCountryNameTest, NamesInTheTagsLanguage) {
    struct Case {
        const char16_t* value;
        const char16_t* tag;
        const char16_t* expected;
    } cases[] = {
        {u"US", u"de", u"Vereinigte Staaten"},
        {u"HK", u"de", u"Hongkong"},  // short name
        {u"MO", u"de", u"Macau"},
        {u"uk", u"de", u"Vereinigtes Königreich"},
        {u"Germany", u"de-AT", u"Deutschland"},
        {u"TW", u"zh", u"台灣"},
        {u"HK", u"zh", u"香港"},
        {u"TW", u"zh-SG", u"台湾"},
        {u"MO", u"zh-SG", u"澳门"},
        {u"TW", u"ZH_sg", u"台湾"},
        {u"TW", u"zh-CN", u"台湾"},
        {u"TW", u"zh-my-x", u"台湾"},
        {u"TW", u"zh-Hans-HK", u"台湾"},
        {u"TW", u"zh-Hant-HK", u"台灣"},
        {u"TW", u"zh-TW", u"台灣"},
        {u"TW", u"zh-SGX", u"台灣"},
        {u"HK", u"en", u"Hong Kong"},
        {u"GB", u"en", u"United Kingdom"},  // short names for HK and MO alone
        {u"CI", u"en", u"Côte d’Ivoire"},
        {u"DE", u"sv", u"Germany"},         // no catalogue language: English
        {u"DE", u"", u"Germany"},
        // Not an ISO country: unchanged, although the tables know the codes.
        {u"XK", u"de", u"XK"},
        {u"EU", u"de", u"EU"},
        {u"001", u"de", u"001"},
        {u" Atlantis ", u"de", u" Atlantis "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localizedCountryName(q(c.value), c.tag), q(c.expected))
            << q(c.value).toStdString() << " / " << q(c.tag).toStdString();
}

TEST(RegionNameTableTest, HoldsTheCldrRecordsOfEachLanguage) {
    const RegionNameTable& english = RegionNameTable::english();
    EXPECT_EQ(english.lookup(u"de")->name, QStringLiteral("Germany"));
    EXPECT_EQ(english.lookup(u"CQ")->name, QStringLiteral("Sark"));
    // Sark is recorded in the English table alone, which is why the counts at the end differ by
    // one.
    EXPECT_FALSE(RegionNameTable::forLanguage(u"de")->lookup(u"CQ"));
    EXPECT_EQ(RegionNameTable::forLanguage(u"de")->lookup(u"001")->name, QStringLiteral("Welt"));
    EXPECT_FALSE(english.lookup(u"QQ"));
    EXPECT_FALSE(english.lookup(u""));
    EXPECT_EQ(RegionNameTable::forLanguage(u"sv"), nullptr);
    // The addresses must match: plain "zh" is the Traditional table itself, not a copy, and
    // Simplified has to be requested separately.
    EXPECT_EQ(&RegionNameTable::traditionalChinese(), RegionNameTable::forLanguage(u"zh"));

    // These maps are complete: a code missing from one must have an empty field in the table, so
    // an unexpected extra short or variant name fails as well.
    const std::map<QString, QString> shortNames = {{"BA", "Bosnia"}, {"GB", "UK"},        {"HK", "Hong Kong"},
                                                   {"MM", "Myanmar"}, {"MO", "Macao"},     {"PS", "Palestine"},
                                                   {"UN", "UN"},      {"US", "US"}};
    const std::map<QString, QString> variants = {
        {"CD", "Congo (DRC)"},    {"CG", "Congo (Republic)"}, {"CI", "Ivory Coast"},
        {"CV", "Cabo Verde"},     {"CZ", "Czech Republic"},   {"FK", "Falkland Islands (Islas Malvinas)"},
        {"NZ", "Aotearoa New Zealand"}, {"SZ", "Swaziland"},  {"TL", "East Timor"},
        {"TR", "Turkey"}};
    for (const std::u16string_view code : region_data::kCodes) {
        const QString c = QString::fromUtf16(code.data(), qsizetype(code.size()));
        const auto entry = english.lookup(c);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->shortName.toString(), shortNames.count(c) ? shortNames.at(c) : QString()) << c.toStdString();
        EXPECT_EQ(entry->variantName.toString(), variants.count(c) ? variants.at(c) : QString()) << c.toStdString();
    }
    // The main name and the variant must not be swapped: CV is "Cape Verde" here and "Cabo Verde"
    // only as its variant.
    EXPECT_EQ(english.lookup(u"CV")->name, QStringLiteral("Cape Verde"));

    // Every table: 294 codes (English 295 with CQ), short names for HK and MO.
    std::vector<const RegionNameTable*> tables{&RegionNameTable::simplifiedChinese()};
    // The Simplified table has no language code of its own and was put in first, so the 26
    // languages bring the list to 27 tables.
    for (const char16_t* language : {u"ar", u"bn", u"de", u"en", u"es", u"fa", u"fil", u"fr", u"hi", u"id", u"it",
                                     u"ja", u"jv", u"km", u"ko", u"ms", u"my", u"pt", u"ru", u"ta", u"te", u"th",
                                     u"tr", u"ur", u"vi", u"zh"}) {
        tables.push_back(RegionNameTable::forLanguage(language));
        ASSERT_TRUE(tables.back()) << QString::fromUtf16(language).toStdString();
    }
    for (const RegionNameTable* table : tables) {
        int count = 0;
        for (const std::u16string_view code : region_data::kCodes)
            count += table->lookup(QStringView(code.data(), qsizetype(code.size()))).has_value();
        // The table is recognised by address, which relies on forLanguage("en") returning the same
        // object as english(). A copy would be held to 294 and fail with its 295 entries.
        EXPECT_EQ(count, table == &english ? 295 : 294) << table->language().toString().toStdString();
        EXPECT_FALSE(table->lookup(u"HK")->shortName.isEmpty());
        EXPECT_FALSE(table->lookup(u"MO")->shortName.isEmpty());
    }
}

}  // namespace
}  // namespace nimbara
