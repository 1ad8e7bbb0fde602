/*
 * Checks the way from a stored or system language tag to the locale the interface uses. Chinese
 * tags have rules of their own, which give no answer for other languages; those are matched
 * against the supported list, whose first entry is the last resort. The table of language names
 * supplies the keys for that list, and its order carries over, so moving a row also moves a
 * supported locale.
 */
#include "app/shell/locale/language_display_names.h"
#include "app/shell/locale/resolve_app_locale.h"

#include <gtest/gtest.h>

using namespace nimbara;

namespace {
// Keeps "no decision" apart from a resolved name by passing the empty optional through, so the
// cases below can expect either.
std::optional<QString> resolvedName(const char* tag) {
    const std::optional<LocaleId> out = resolveAppLocale(LocaleId::fromTag(QString::fromUtf8(tag)));
    return out ? std::optional<QString>(out->name()) : std::nullopt;
}
}  // namespace

TEST(LanguageDisplayNames, TheTwentySevenLanguagesInPickerOrderWithTheirOwnNames) {
    // The table as the users see it, in UTF-8 as written.
    const char* expected[][2] = {
        {"en", "English"}, {"fil", "Filipino"}, {"fr", "Français"}, {"de", "Deutsch"},
        {"id", "Bahasa Indonesia"}, {"it", "Italiano"}, {"jv", "Basa Jawa"}, {"ms", "Bahasa Melayu"},
        {"pt", "Português"}, {"es", "Español"}, {"tr", "Türkçe"}, {"vi", "Tiếng Việt"},
        {"zh", "繁體中文"}, {"zh_SG", "简体中文(新加坡)"}, {"bn", "বাংলা"}, {"my", "မြန်မာ"},
        {"km", "ភាសាខ្មែរ"}, {"hi", "हिन्दी"}, {"ja", "日本語"}, {"ko", "한국어"},
        {"ru", "Русский"}, {"ta", "தமிழ்"}, {"te", "తెలుగు"}, {"th", "ไทย"},
        {"ar", "العربية"}, {"fa", "فارسی"}, {"ur", "اردو"},
    };
    const auto table = languageDisplayNames();
    // Has to stop the test on a mismatch, since the loop runs to the table's size and would
    // otherwise read past the end of the expected rows.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].code.toString(), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(table[i].name.toString(), QString::fromUtf8(expected[i][1])) << expected[i][0];
    }
    EXPECT_EQ(languageDisplayName(u"zh_SG"), QString::fromUtf8("简体中文(新加坡)"));
    EXPECT_EQ(languageDisplayName(u"en_US"), std::nullopt);  // a system code, not a table key
    // The lookup is case-sensitive: "zh" is a key, "ZH" finds nothing.
    EXPECT_EQ(languageDisplayName(u"ZH"), std::nullopt);

    // Supported locales: split at "_", one part the language alone.
    const std::vector<LocaleId> locales = supportedAppLocales();
    ASSERT_EQ(locales.size(), 27u);
    EXPECT_EQ(locales.front(), LocaleId(u"en"));
    // Index 13 is the row "zh_SG": the part after the underscore becomes the region, and the
    // script in the middle stays empty.
    EXPECT_EQ(locales[13], LocaleId(u"zh", {}, u"SG"));
    EXPECT_EQ(locales[12], LocaleId(u"zh"));
}

TEST(ResolveAppLocale, ChineseScriptsAndRegionsAndOtherLanguages) {
    struct Case {
        const char* tag;
        std::optional<const char*> resolved;
    };
    // Separator and letter case make no difference. A simplified script settles on zh_SG whatever
    // the region, so zh_Hans_TW differs from zh_TW. Without it the region counts: CN, SG and MY
    // give zh_SG, TW and HK give zh. That is why zh-Hant-CN ends at zh_SG although zh-Hant alone
    // gives zh.
    const Case cases[] = {
        {"zh-Hans", "zh_SG"},     {"zh_Hans_TW", "zh_SG"},  // the script decides first
        {"zh-hans-hk", "zh_SG"},  {"zh_CN", "zh_SG"},
        {"zh_SG", "zh_SG"},       {"zh_MY", "zh_SG"},
        {"zh_cn", "zh_SG"},       {"zh_TW", "zh"},
        {"zh_HK", "zh"},          {"zh-Hant-CN", "zh_SG"},  // region CN wins over a traditional script
        {"zh-Hant", "zh"},        {"zh", "zh"},
        {"en_US", std::nullopt},  {"sv", std::nullopt},
        {"in", std::nullopt},  // canonical "id": not Chinese, the standard resolution decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::optional<QString> got = resolvedName(c.tag);
        if (c.resolved)
            EXPECT_EQ(got, QString::fromLatin1(*c.resolved));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    // With no system locale at all there is nothing to decide, and the result is empty as well.
    EXPECT_EQ(resolveAppLocale(std::nullopt), std::nullopt);
}

TEST(ResolveUiLocale, ChosenLanguageElseSystemThenStandardResolutionWithEnglishLast) {
    struct Case {
        std::optional<const char*> chosen;
        const char* system;
        const char* ui;
    };
    // A stored choice that is not empty shuts out the system language even when it is unsupported:
    // "xx" on a German system gives English, not German. Unlike the name lookup, a stored code
    // matches in any letter case, as "ZH_sg" shows.
    const Case cases[] = {
        {std::nullopt, "en_US", "en"},          {std::nullopt, "de", "de"},
        {std::nullopt, "sv_SE", "en"},          // not among the 27
        {std::nullopt, "pt_BR", "pt"},          {std::nullopt, "zh_CN", "zh_SG"},
        {std::nullopt, "zh_TW", "zh"},          {std::nullopt, "in_ID", "id"},  // deprecated code
        {std::nullopt, "jw", "jv"},             {std::nullopt, "", "en"},
        {"zh_SG", "de", "zh_SG"},               {"zh", "zh_CN", "zh"},  // a stored choice stays
        {"ar", "en_US", "ar"},                  {"xx", "de", "en"},   // a stored code not among the 27
        {"../../etc", "de", "en"},              {"", "fr_CA", "fr"},  // an empty choice follows the system
        {"ZH_sg", "en", "zh_SG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chosen.value_or("<none>")) + " / " + c.system);
        // A missing choice is passed as an empty optional and "" as a present but empty string;
        // the table holds both because both must follow the system.
        const LocaleId ui = resolveUiLocale(c.chosen ? std::optional<QString>(QString::fromLatin1(*c.chosen)) : std::nullopt,
                                            QString::fromLatin1(c.system));
        EXPECT_EQ(ui.name(), QString::fromLatin1(c.ui));
    }
}

TEST(ResolveSupportedLocale, PrefersLanguageAndRegionThenLanguageThenFirst) {
    // The order matters: English stands first because the first entry is the fallback. Plain pt
    // stands beside pt_BR so that pt_PT, which has no exact match, can be seen to take the bare
    // language rather than the other region.
    const std::vector<LocaleId> supported{LocaleId(u"en"), LocaleId(u"pt"), LocaleId(u"pt", {}, u"BR"),
                                          LocaleId(u"zh", u"Hant")};
    EXPECT_EQ(resolveSupportedLocale(LocaleId(u"pt", {}, u"BR"), supported), LocaleId(u"pt", {}, u"BR"));
    EXPECT_EQ(resolveSupportedLocale(LocaleId(u"pt", {}, u"PT"), supported), LocaleId(u"pt"));
    // No entry carries the region TW, so language and script together pick the match.
    EXPECT_EQ(resolveSupportedLocale(LocaleId(u"zh", u"Hant", u"TW"), supported), LocaleId(u"zh", u"Hant"));
    EXPECT_EQ(resolveSupportedLocale(LocaleId(u"fi"), supported), LocaleId(u"en"));
    EXPECT_EQ(resolveSupportedLocale(std::nullopt, supported), LocaleId(u"en"));
}

TEST(RightToLeft, ArabicPersianAndUrduOnly) {
    for (const char* code : {"ar", "fa", "ur"}) EXPECT_TRUE(isRightToLeft(localeOfLanguageCode(QString::fromLatin1(code))));
    // Hebrew is written from right to left but is not among the app's languages, and it is
    // expected to be false here: the answer covers the three languages above, not scripts in
    // general.
    for (const char* code : {"en", "zh_SG", "he", "ja"})
        EXPECT_FALSE(isRightToLeft(localeOfLanguageCode(QString::fromLatin1(code)))) << code;
}
