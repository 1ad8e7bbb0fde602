#include "app/catalogue/app_localizations.h"
#include "app/catalogue/plural_category.h"

#include <QString>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace nimbara {
namespace {

using C = PluralCategory;

const PluralForms kAllSix = C::Zero | C::One | C::Two | C::Few | C::Many | C::Other;

struct Case {
    const char* locale;
    PluralForms forms;
    std::vector<std::pair<int, C>> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.locale;
}

class PluralSelection : public testing::TestWithParam<Case> {};

TEST_P(PluralSelection, PicksTheFormForEachCount) {
    const Case& c = GetParam();
    for (const auto& [count, form] : c.expected)
        EXPECT_EQ(choosePluralForm(QString::fromLatin1(c.locale), count, c.forms), form)
            << c.locale << " count " << count;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PluralSelection,
    testing::Values(
        // English: the exact zero form only where the message has one.
        Case{"en", C::Zero | C::One | C::Other, {{0, C::Zero}, {1, C::One}, {2, C::Other}, {21, C::Other}}},
        Case{"en", C::One | C::Other, {{0, C::Other}, {1, C::One}, {2, C::Other}}},
        // Japanese has the category other alone, but exact zero and one forms still win.
        Case{"ja", C::Zero | C::One | C::Other, {{0, C::Zero}, {1, C::One}, {2, C::Other}, {7, C::Other}}},
        Case{"ja", C::Other, {{0, C::Other}, {1, C::Other}}},
        // An exact two form wins for 2 also where 2 is not of category two.
        Case{"ja", C::Zero | C::One | C::Two | C::Other, {{2, C::Two}, {3, C::Other}, {22, C::Other}}},
        // Arabic with all six forms.
        Case{"ar", kAllSix,
             {{0, C::Zero}, {1, C::One}, {2, C::Two}, {3, C::Few}, {10, C::Few}, {11, C::Many}, {99, C::Many},
              {100, C::Other}, {101, C::Other}, {102, C::Other}, {103, C::Few}, {111, C::Many}}},
        // Category two falls back to few, then other; few and many fall back to other.
        Case{"ar", C::One | C::Few | C::Other, {{2, C::Few}, {5, C::Few}, {11, C::Other}}},
        Case{"ar", C::Zero | C::One | C::Other, {{2, C::Other}, {3, C::Other}, {11, C::Other}}},
        // Russian: one covers 21, 31...; 11 to 14 are many.
        Case{"ru", C::Zero | C::One | C::Few | C::Many | C::Other,
             {{0, C::Zero}, {1, C::One}, {2, C::Few}, {5, C::Many}, {11, C::Many}, {12, C::Many}, {21, C::One},
              {22, C::Few}, {25, C::Many}, {101, C::One}, {111, C::Many}}},
        Case{"ru", C::One | C::Few | C::Many | C::Other, {{0, C::Many}, {1, C::One}}},
        // Filipino: one covers 1, 2, 3 and every count not ending in 4, 6 or 9.
        Case{"fil", C::One | C::Other,
             {{1, C::One}, {2, C::One}, {3, C::One}, {4, C::Other}, {5, C::One}, {6, C::Other}, {7, C::One},
              {8, C::One}, {9, C::Other}, {10, C::One}, {14, C::Other}, {21, C::One}}},
        // Javanese and Chinese (also zh_SG) have the category other alone.
        Case{"jv", kAllSix, {{3, C::Other}, {11, C::Other}, {100, C::Other}}},
        Case{"zh_SG", C::One | C::Other, {{1, C::One}, {2, C::Other}, {21, C::Other}}}),
    [](const testing::TestParamInfo<Case>& param) {
        std::string name = std::string(param.param.locale) + "_" + std::to_string(param.index);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(PluralCategoryTest, CategoriesFollowTheLanguageOfTheLocaleName) {
    EXPECT_EQ(pluralCategory(u"ru", 21), C::One);
    EXPECT_EQ(pluralCategory(u"ja", 1), C::Other);
    EXPECT_EQ(pluralCategory(u"zh_SG", 1), C::Other);
    EXPECT_EQ(pluralCategory(u"fil", 2), C::One);
    EXPECT_EQ(pluralCategory(u"ar", 0), C::Zero);
}

// The categories come from tables the generator took from ICU: for every catalogue
// language, ICU's own selection at the counts where rules turn (small counts, hundreds,
// thousands, whole millions) and at the end of int.
TEST(PluralCategoryTest, EveryCatalogueLanguageAsIcuSelects) {
    std::vector<int> counts;
    for (int n = 0; n < 3000; ++n) counts.push_back(n);
    for (int n = 3000; n < 3000000; n += 997) counts.push_back(n);
    for (long long n = 0; n <= INT_MAX; n += 1000000) {
        counts.push_back(int(n));
        counts.push_back(int(n + 1));
        counts.push_back(int(n + 100));
    }
    for (int n = INT_MAX - 150; n < INT_MAX; ++n) counts.push_back(n);
    counts.push_back(INT_MAX);
    for (QStringView language : supportedLanguageCodes()) {
        if (language == u"jv") continue;  // other for every count, whatever ICU says
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(language.toLatin1().constData()), status));
        ASSERT_TRUE(U_SUCCESS(status) && rules) << language.toString().toStdString();
        const char* const names[] = {"zero", "one", "two", "few", "many", "other"};
        int wrong = 0;
        for (int n : counts) {
            std::string expected;
            rules->select(int32_t(n)).toUTF8String(expected);
            const char* shown = names[int(pluralCategory(language, n))];
            if (expected == shown) continue;
            ADD_FAILURE() << language.toString().toStdString() << " " << n << ": " << shown << " where ICU selects " << expected;
            if (++wrong == 5) break;
        }
    }
}

}  // namespace
}  // namespace nimbara
