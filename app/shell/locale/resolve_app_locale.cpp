/*
 * Turns a chosen or system language code into the locale the UI uses. resolveUiLocale() parses the
 * code, lets resolveAppLocale() settle Chinese, and matches any other language against the table
 * through resolveSupportedLocale().
 */
#include "app/shell/locale/resolve_app_locale.h"

#include "app/shell/locale/language_display_names.h"

#include <vector>

namespace nimbara {

std::optional<LocaleId> resolveAppLocale(const std::optional<LocaleId>& preferred) {
    if (!preferred) return std::nullopt;
    // LocaleId holds canonical codes already ("in" reads as "id", region "BU" as "MM").
    if (preferred->language() != QLatin1String("zh")) return std::nullopt;
    const QString script = preferred->script().toLower();
    const QString region = preferred->region().toUpper();
    // Either sign is enough: zh_Hans_TW becomes zh_SG because of its script, although its region
    // is not listed.
    if (script == QLatin1String("hans") || region == QLatin1String("CN") || region == QLatin1String("SG") ||
        region == QLatin1String("MY"))
        return LocaleId(u"zh", {}, u"SG");
    return LocaleId(u"zh");
}

// Makes one pass over the list. A full match returns at once, while the three pointers remember
// the first candidate of each weaker rank, to be tried in order afterwards. For zh_Hant_SG against
// zh and zh_SG, the region match zh_SG wins over the earlier zh.
LocaleId resolveSupportedLocale(const std::optional<LocaleId>& preferred, std::span<const LocaleId> supported) {
    if (supported.empty()) return LocaleId(u"en");
    if (!preferred || preferred->isEmpty()) return supported.front();
    const LocaleId& want = *preferred;
    const LocaleId* languageAndRegion = nullptr;
    const LocaleId* languageAndScript = nullptr;
    const LocaleId* languageOnly = nullptr;
    for (const LocaleId& candidate : supported) {
        if (candidate.language() != want.language()) continue;
        if (candidate.script() == want.script() && candidate.region() == want.region()) return candidate;
        // An empty wanted region must not count as a match, or it would pair with every candidate
        // that has no region. The script test below follows the same rule.
        if (!languageAndRegion && !want.region().isEmpty() && candidate.region() == want.region())
            languageAndRegion = &candidate;
        if (!languageAndScript && !want.script().isEmpty() && candidate.script() == want.script())
            languageAndScript = &candidate;
        if (!languageOnly) languageOnly = &candidate;
    }
    if (languageAndRegion) return *languageAndRegion;
    if (languageAndScript) return *languageAndScript;
    if (languageOnly) return *languageOnly;
    return supported.front();
}

LocaleId resolveUiLocale(const std::optional<QString>& chosenCode, const QString& systemCode) {
    // A choice that is missing or blank falls back to the system code.
    const QString code = chosenCode && !chosenCode->trimmed().isEmpty() ? chosenCode->trimmed() : systemCode;
    const std::optional<LocaleId> preferred =
        code.isEmpty() ? std::nullopt : std::optional<LocaleId>(LocaleId::fromTag(code));
    if (std::optional<LocaleId> chinese = resolveAppLocale(preferred)) return *chinese;
    // Only the table's locales of the preferred language can match (the table's codes
    // are canonical already); making every locale of the table would canonicalise 27
    // codes on the way to the first frame.
    std::vector<LocaleId> candidates;
    // "pt_BR" collects just pt, which then wins as the language-only match.
    if (preferred) {
        for (const LanguageDisplayName& entry : languageDisplayNames()) {
            const qsizetype cut = entry.code.indexOf(u'_');
            if ((cut < 0 ? entry.code : entry.code.left(cut)) == preferred->language())
                candidates.push_back(localeOfLanguageCode(entry.code));
        }
    }
    // A language outside the table, or no code at all, ends at the table's first entry, English.
    if (candidates.empty()) return LocaleId(languageDisplayNames().front().code);
    return resolveSupportedLocale(preferred, candidates);
}

bool isRightToLeft(const LocaleId& locale) {
    const QString& language = locale.language();
    return language == QLatin1String("ar") || language == QLatin1String("fa") || language == QLatin1String("ur");
}

}  // namespace nimbara
