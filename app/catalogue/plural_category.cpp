#include "app/catalogue/plural_category.h"

#include <QString>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nimbara {

namespace {

// Each catalogue language's category of a count as ICU selects it: those of 0 to 199, and
// from 200 on that of 100 + count % 100, or `millions` for whole millions (fr, es, it, pt
// have "many" there). Loading ICU's rules keeps its plural, number and locale code and data
// resident for the rest of the process.
struct PluralTable {
    const char16_t* language;
    std::uint8_t millions;
    std::array<std::uint8_t, 200> small;
};

#include "app/catalogue/app_localizations_plurals.inc"

std::optional<PluralCategory> tableCategory(QStringView language, int count) {
    if (count < 0) return std::nullopt;
    const auto* table = std::find_if(std::begin(kPluralTables), std::end(kPluralTables),
                                     [language](const PluralTable& t) { return language == QStringView(t.language); });
    if (table == std::end(kPluralTables)) return std::nullopt;
    const std::uint8_t index = count < 200            ? table->small[std::size_t(count)]
                               : count % 1000000 == 0 ? table->millions
                                                      : table->small[std::size_t(100 + count % 100)];
    return PluralCategory(index);
}

// For a language without a table: one rule set per language, created on first use;
// PluralRules::select is const and may be called from any thread once built.
class RuleCache {
public:
    const icu::PluralRules* rulesFor(QStringView language) {
        std::lock_guard lock(mutex_);
        for (const auto& [name, rules] : rules_)  // a few dozen languages at most
            if (name == language) return rules.get();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(language.toLatin1().constData()), status));
        if (U_FAILURE(status)) rules.reset();
        rules_.emplace_back(language.toString(), std::move(rules));
        return rules_.back().second.get();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<QString, std::unique_ptr<icu::PluralRules>>> rules_;
};

PluralCategory categoryOfKeyword(const icu::UnicodeString& keyword) {
    if (keyword == u"zero") return PluralCategory::Zero;
    if (keyword == u"one") return PluralCategory::One;
    if (keyword == u"two") return PluralCategory::Two;
    if (keyword == u"few") return PluralCategory::Few;
    if (keyword == u"many") return PluralCategory::Many;
    return PluralCategory::Other;
}

}  // namespace

PluralCategory pluralCategory(QStringView localeName, int count) {
    const qsizetype cut = localeName.indexOf(u'_');
    const QStringView language = cut < 0 ? localeName : localeName.left(cut);
    // Javanese has the single category other, whatever a data release says.
    if (language == u"jv") return PluralCategory::Other;
    if (const std::optional<PluralCategory> category = tableCategory(language, count)) return *category;
    static RuleCache cache;
    const icu::PluralRules* rules = cache.rulesFor(language);
    if (!rules) return PluralCategory::Other;
    return categoryOfKeyword(rules->select(int32_t(count)));
}

PluralCategory choosePluralForm(QStringView localeName, int count, PluralForms forms) {
    if (count == 0 && forms.has(PluralCategory::Zero)) return PluralCategory::Zero;
    if (count == 1 && forms.has(PluralCategory::One)) return PluralCategory::One;
    if (count == 2 && forms.has(PluralCategory::Two)) return PluralCategory::Two;
    const PluralCategory category = pluralCategory(localeName, count);
    if (forms.has(category)) return category;
    if (category == PluralCategory::Two && forms.has(PluralCategory::Few)) return PluralCategory::Few;
    return PluralCategory::Other;
}

}  // namespace nimbara
