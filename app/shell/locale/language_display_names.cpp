/*
 * Holds the table of UI languages and answers lookups from it, as names or as locales. The table
 * is constant static data, so the span and the views inside it stay valid for the whole run.
 */
#include "app/shell/locale/language_display_names.h"

#include <array>

namespace nimbara {

namespace {
// The order carries meaning: locale resolution falls back to the first entry, and zh stands before
// zh_SG, so a match on the language alone finds zh first.
constexpr std::array<LanguageDisplayName, 27> kNames{{
    {u"en", u"English"},
    {u"fil", u"Filipino"},
    {u"fr", u"Fran\u00e7ais"},
    {u"de", u"Deutsch"},
    {u"id", u"Bahasa Indonesia"},
    {u"it", u"Italiano"},
    {u"jv", u"Basa Jawa"},
    {u"ms", u"Bahasa Melayu"},
    {u"pt", u"Portugu\u00eas"},
    {u"es", u"Espa\u00f1ol"},
    {u"tr", u"T\u00fcrk\u00e7e"},
    {u"vi", u"Ti\u1ebfng Vi\u1ec7t"},
    {u"zh", u"\u7e41\u9ad4\u4e2d\u6587"},
    {u"zh_SG", u"\u7b80\u4f53\u4e2d\u6587(\u65b0\u52a0\u5761)"},
    {u"bn", u"\u09ac\u09be\u0982\u09b2\u09be"},
    {u"my", u"\u1019\u103c\u1014\u103a\u1019\u102c"},
    {u"km", u"\u1797\u17b6\u179f\u17b6\u1781\u17d2\u1798\u17c2\u179a"},
    {u"hi", u"\u0939\u093f\u0928\u094d\u0926\u0940"},
    {u"ja", u"\u65e5\u672c\u8a9e"},
    {u"ko", u"\ud55c\uad6d\uc5b4"},
    {u"ru", u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    {u"ta", u"\u0ba4\u0bae\u0bbf\u0bb4\u0bcd"},
    {u"te", u"\u0c24\u0c46\u0c32\u0c41\u0c17\u0c41"},
    {u"th", u"\u0e44\u0e17\u0e22"},
    {u"ar", u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
    {u"fa", u"\u0641\u0627\u0631\u0633\u06cc"},
    {u"ur", u"\u0627\u0631\u062f\u0648"},
}};
}  // namespace

std::span<const LanguageDisplayName> languageDisplayNames() { return kNames; }

// Compares the code exactly, so "zh_SG" is found but "zh-SG" and "ZH_SG" are not.
std::optional<QString> languageDisplayName(QStringView code) {
    for (const LanguageDisplayName& entry : kNames)
        if (entry.code == code) return entry.name.toString();
    return std::nullopt;
}

// For "zh_SG" the separator is at 2, so the language is "zh" and the region "SG". The script stays
// empty.
LocaleId localeOfLanguageCode(QStringView code) {
    const qsizetype at = code.indexOf(u'_');
    if (at < 0) return LocaleId(code);
    return LocaleId(code.left(at), {}, code.mid(at + 1));
}

std::vector<LocaleId> supportedAppLocales() {
    std::vector<LocaleId> locales;
    locales.reserve(kNames.size());
    for (const LanguageDisplayName& entry : kNames) locales.push_back(localeOfLanguageCode(entry.code));
    return locales;
}

}  // namespace nimbara
