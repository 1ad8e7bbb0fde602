/*
 * Checks how a locale tag becomes a message catalogue and how that catalogue builds its texts. A
 * tag or a set of codes is first brought to canonical form as a LocaleId, then
 * localizationsForLocale or the delegate picks the catalogue class, whose texts are read through
 * typed methods or through byName with variant arguments. Most tests build their own catalogues
 * and share nothing. The last one works on the single CurrentLocalizations instance, so its
 * fixture clears that instance before and after.
 */
#include "app/catalogue/app_localizations.h"

#include "app/catalogue/app_localizations_en.h"
#include "app/catalogue/app_localizations_es.h"
#include "app/catalogue/app_localizations_fil.h"
#include "app/catalogue/app_localizations_id.h"
#include "app/catalogue/app_localizations_jv.h"
#include "app/catalogue/app_localizations_pt.h"
#include "app/catalogue/app_localizations_zh.h"
#include "app/catalogue/app_localizations_zh_sg.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/message_segment.h"
#include "app/catalogue/unsupported_locale_error.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <climits>
#include <typeindex>

namespace nimbara {
namespace {

// The supported codes are bare languages, so the regional zh_SG catalogue has to be added by hand.
// With 26 languages this gives 27 locales, and loops over them also reach the texts that zh_SG
// overrides.
std::vector<LocaleId> allCatalogueLocales() {
    std::vector<LocaleId> locales;
    for (QStringView code : supportedLanguageCodes()) locales.push_back(LocaleId(code));
    locales.push_back(LocaleId(u"zh", {}, u"SG"));
    return locales;
}

// Reading a tag accepts hyphens and underscores, trims blanks, sets the case of each part and
// replaces retired codes: "in" becomes "id" and region BU becomes MM. The empty tag stays an empty
// name rather than falling back to a default language.
TEST(LocaleIdTest, ReadsTagsInCanonicalForm) {
    struct Case {
        const char16_t* tag;
        const char16_t* name;
    } cases[] = {
        {u"in", u"id"},           {u"jw", u"jv"},           {u"iw", u"he"},          {u"mo", u"ro"},
        {u"en-BU", u"en_MM"},     {u"de_DD", u"de_DE"},     {u"zh-hant-tw", u"zh_Hant_TW"},
        {u"ZH_sg", u"zh_SG"},     {u"es_419", u"es_419"},   {u" pt_BR ", u"pt_BR"}, {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(LocaleId::fromTag(c.tag).name(), QString::fromUtf16(c.name)) << QString::fromUtf16(c.tag).toStdString();
    // Building from separate codes follows the same replacements as reading a tag, for language
    // and region at once: in + BU gives id_MM.
    EXPECT_EQ(LocaleId(u"in", {}, u"BU").name(), QStringLiteral("id_MM"));
    EXPECT_EQ(LocaleId::fromTag(u"zh_Hant_HK").tag(), QStringLiteral("zh-Hant-HK"));
}

// ICU's canonical form of codes given in their written case, or the codes as given
// when ICU cannot read them.
QString icuCanonicalName(const QString& language, const QString& script, const QString& region) {
    QStringList given{language};
    if (!script.isEmpty()) given << script;
    if (!region.isEmpty()) given << region;
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads language tags with hyphens, while the names compared here use underscores. That is
    // why the same parts are joined with one separator here and with the other in the results.
    icu::Locale locale = icu::Locale::forLanguageTag(given.join(u'-').toStdString(), status);
    if (U_SUCCESS(status) && !locale.isBogus()) locale.canonicalize(status);
    // A parse can end without an error code and still leave a bogus locale or one with no
    // language, so all three outcomes count as unreadable and return the given codes unchanged.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return given.join(u'_');
    // The parts are read back from the canonical locale, not from the input, because
    // canonicalisation may replace a language or add a script. Script and region are appended only
    // when present, which avoids doubled underscores.
    QStringList parts{QString::fromLatin1(locale.getLanguage())};
    if (*locale.getScript()) parts << QString::fromLatin1(locale.getScript());
    if (*locale.getCountry()) parts << QString::fromLatin1(locale.getCountry());
    return parts.join(u'_');
}

// LocaleId leaves ICU out for codes it knows to be canonical already and for codes ICU
// cannot read: every such combination, and their neighbours, must come out as ICU has it.
TEST(LocaleIdTest, AgreesWithIcuWhereItLeavesIcuOut) {
    std::vector<QString> languages;
    for (QStringView code : supportedLanguageCodes()) languages.push_back(code.toString());
    // Retired and legacy codes sit beside ones that are malformed as languages: too short, too
    // long, holding a digit or a non-ASCII letter. They exercise both the replacement path and the
    // path that keeps the codes as given.
    for (const char* code : {"iw", "in", "jw", "mo", "sh", "tl", "no", "root", "abcd", "c", "x", "e1", "abcdefghi", "\u00e9n"})
        languages.push_back(QString::fromUtf8(code));
    // The null region stands for "no region". With the 676 letter pairs and 419 there are 678
    // regions, so 40 languages and 6 scripts make 162,720 combinations.
    std::vector<QString> regions{QString()};
    for (char16_t a = u'A'; a <= u'Z'; ++a)
        for (char16_t b = u'A'; b <= u'Z'; ++b) regions.push_back(QString(QChar(a)) + QChar(b));
    regions.push_back(QStringLiteral("419"));
    for (const QString& language : languages)
        for (const char* script : {"", "Hans", "Hant", "Latn", "Cyrl", "Qaai"})
            for (const QString& region : regions) {
                const QString s = QString::fromLatin1(script);
                const QString want = icuCanonicalName(language, s, region);
                const QString got = LocaleId(language, s, region).name();
                // A mismatch is recorded without leaving the loops, so one run lists every
                // combination that disagrees.
                if (got != want) ADD_FAILURE() << language.toStdString() << " " << script << " " << region.toStdString() << ": "
                                               << got.toStdString() << " instead of " << want.toStdString();
            }
    EXPECT_EQ(LocaleId::fromTag(u"C").name(), QStringLiteral("c"));
}

// The expected localeName is that of the catalogue, not of the request: pt_BR is served by the pt
// class and reports "pt". Among the Chinese cases only region SG leads to the Simplified class,
// with or without a Hans script.
TEST(LocalizationsForLocaleTest, ChoosesTheClassThatServesTheLocale) {
    struct Case {
        LocaleId locale;
        std::type_index type;
        const char16_t* localeName;
    } cases[] = {
        {LocaleId(u"zh", {}, u"SG"), typeid(AppLocalizationsZhSg), u"zh_SG"},
        {LocaleId::fromTag(u"zh-Hans-SG"), typeid(AppLocalizationsZhSg), u"zh_SG"},
        {LocaleId(u"zh"), typeid(AppLocalizationsZh), u"zh"},
        {LocaleId::fromTag(u"zh_TW"), typeid(AppLocalizationsZh), u"zh"},
        {LocaleId::fromTag(u"zh_HK"), typeid(AppLocalizationsZh), u"zh"},
        {LocaleId(u"zh", u"Hant"), typeid(AppLocalizationsZh), u"zh"},
        // Simplified Chinese arrives as zh_SG from the shell; zh_CN handed over directly is Traditional.
        {LocaleId::fromTag(u"zh_CN"), typeid(AppLocalizationsZh), u"zh"},
        {LocaleId(u"in"), typeid(AppLocalizationsId), u"id"},
        {LocaleId(u"jw"), typeid(AppLocalizationsJv), u"jv"},
        {LocaleId::fromTag(u"pt_BR"), typeid(AppLocalizationsPt), u"pt"},
        {LocaleId::fromTag(u"es_419"), typeid(AppLocalizationsEs), u"es"},
        {LocaleId::fromTag(u"en_GB"), typeid(AppLocalizationsEn), u"en"},
        {LocaleId::fromTag(u"fil-PH"), typeid(AppLocalizationsFil), u"fil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_TRUE(AppLocalizations::delegate.isSupported(c.locale));
        const auto catalogue = AppLocalizations::delegate.load(c.locale);
        // A null result has to stop the test here, because the next line dereferences it.
        ASSERT_TRUE(catalogue);
        // typeid gives the dynamic class only for a reference to the polymorphic object; applied
        // to the smart pointer it would name the pointer type.
        const auto& loaded = *catalogue;
        EXPECT_EQ(std::type_index(typeid(loaded)), c.type);
        EXPECT_EQ(catalogue->localeName(), QString::fromUtf16(c.localeName));
    }
}

// Because the zh_SG class derives from the zh class, a key it does not override answers with the
// Traditional text. A new key in zh therefore shows up in zh_SG without any change there.
TEST(LocalizationsForLocaleTest, EveryLanguageHasItsOwnClassAndZhSgExtendsZh) {
    ASSERT_EQ(supportedLanguageCodes().size(), 26u);
    for (QStringView code : supportedLanguageCodes())
        EXPECT_EQ(localizationsForLocale(LocaleId(code))->localeName(), code.toString());
    const auto simplified = localizationsForLocale(LocaleId(u"zh", {}, u"SG"));
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(simplified.get()), nullptr);
    // Its own Simplified texts where it has them.
    EXPECT_EQ(simplified->notAvailableLabel(), QStringLiteral("暂不可用"));
    EXPECT_EQ(AppLocalizationsZh().notAvailableLabel(), QStringLiteral("目前無法領取"));
}

TEST(LocalizationsForLocaleTest, UnsupportedLanguageIsRefusedWithTheErrorText) {
    // Support is decided by the language: adding a script and region to sv does not make it
    // loadable. The full canonical name still appears in the message, here "sv_Latn_SE".
    for (const LocaleId& locale : {LocaleId(u"sv"), LocaleId::fromTag(u"sv_Latn_SE")}) {
        EXPECT_FALSE(isSupportedLanguage(locale));
        EXPECT_FALSE(AppLocalizations::delegate.isSupported(locale));
        const QString prefix = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". ")
                                   .arg(locale.name());
        try {
            // The line after this call is reached only if load returns, which is itself the
            // failure. An exception of another type passes the handler and fails the test too.
            AppLocalizations::delegate.load(locale);
            ADD_FAILURE() << "loaded " << locale.name().toStdString();
        } catch (const UnsupportedLocaleError& e) {
            EXPECT_TRUE(e.text().startsWith(prefix)) << e.what();
            EXPECT_GT(e.text().size(), prefix.size());  // followed by the request to report it
            EXPECT_EQ(e.locale(), locale);
        }
        EXPECT_THROW(localizationsForLocale(locale), UnsupportedLocaleError);
    }
}

TEST(AppLocalizationsDelegateTest, NeverReloadsAndLoadsAFreshCatalogueEachTime) {
    const AppLocalizationsDelegate other;
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(other));
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(AppLocalizations::delegate));
    // Both results live until the comparison ends, so different addresses prove two separate
    // objects rather than one address used twice.
    EXPECT_NE(AppLocalizations::delegate.load(LocaleId(u"de")), AppLocalizations::delegate.load(LocaleId(u"de")));
}

TEST(MessageCompositionTest, IntegersArePlainAsciiDecimal) {
    AppLocalizationsEn en;
    EXPECT_EQ(en.monthlyUsageLimitValue(1234567, -42), QStringLiteral("Monthly Usage Limit: 1234567G/-42G"));
    // The extremes catch a conversion that negates first: INT_MIN has no positive counterpart in
    // int.
    EXPECT_EQ(en.monthlyUsageLimitValue(INT_MIN, INT_MAX), QStringLiteral("Monthly Usage Limit: -2147483648G/2147483647G"));
    EXPECT_EQ(en.monthlyUsageLimitValue(0, 0), QStringLiteral("Monthly Usage Limit: 0G/0G"));
    // Also where the locale writes its own digits (ar, fa, bn, my...): no separators, ASCII digits.
    for (const LocaleId& locale : allCatalogueLocales()) {
        const QString text = localizationsForLocale(locale)->monthlyUsageLimitValue(1234567, 89);
        // Word order and units differ between languages, so only the digits are searched for. 89
        // does not occur inside 1234567, so the second search cannot be satisfied by the first
        // number.
        EXPECT_TRUE(text.contains(u"1234567") && text.contains(u"89")) << text.toStdString();
    }
}

TEST(MessageCompositionTest, TextParametersAreInsertedAsTheyAre) {
    AppLocalizationsEn en;
    // The value imitates the catalogue's own placeholders, QString::arg markers and markup. If
    // inserted text were scanned again, "{percent}" would turn into 20.
    const QString tricky = QStringLiteral("{percent} %1 <b>x</b> {{ }} {code}");
    EXPECT_EQ(en.promoCodeApplied(tricky, 20), QStringLiteral("Applied ") + tricky + QStringLiteral(" (20% off)"));
    EXPECT_EQ(en.startJourneyWith(QStringLiteral("%1%2")), QStringLiteral("Start your journey with %1%2"));
    EXPECT_EQ(en.startJourneyWith(QString()), QStringLiteral("Start your journey with "));
    // A parameter that the text states in words is accepted and not shown.
    EXPECT_EQ(en.ticketSubjectTooShort(7), QStringLiteral("Subject must be at least 5 characters"));
}

// Zero and one have wordings of their own, and other counts fill the general form. daysUnit
// returns the bare word, and for it 0 takes the same plural as larger counts.
TEST(MessageCompositionTest, EnglishPluralUsesExactFormsThenTheCount) {
    AppLocalizationsEn en;
    EXPECT_EQ(en.serversAvailable(0), QStringLiteral("No servers"));
    EXPECT_EQ(en.serversAvailable(1), QStringLiteral("1 server available"));
    EXPECT_EQ(en.serversAvailable(2), QStringLiteral("2 servers available"));
    EXPECT_EQ(en.serversAvailable(1234567), QStringLiteral("1234567 servers available"));
    EXPECT_EQ(en.daysUnit(1), QStringLiteral("day"));
    EXPECT_EQ(en.daysUnit(0), QStringLiteral("days"));
}

TEST(MessageCompositionTest, PiecesJoinInOrder) {
    // Literals, integers and strings may be mixed. The integer -0 is plain 0 and the empty literal
    // adds nothing, so the pieces a, 1, {b}, 0 give "a1{b}0".
    EXPECT_EQ(composeMessage({u"a", 1, QStringLiteral("{b}"), -0, u""}), QStringLiteral("a1{b}0"));
    EXPECT_EQ(composeMessage({}), QString());
}

TEST(ByNameTest, ComposesAnyKeyFromVariantArguments) {
    AppLocalizationsEn en;
    EXPECT_EQ(en.byName(u"notAvailableLabel"), en.notAvailableLabel());
    // A numeric string is accepted for an integer parameter, so "12" and 40 compose the same text
    // as two integers would.
    EXPECT_EQ(en.byName(u"monthlyUsageLimitValue", {QStringLiteral("12"), 40}), QStringLiteral("Monthly Usage Limit: 12G/40G"));
    EXPECT_EQ(en.byName(u"serversAvailable", {0}), QStringLiteral("No servers"));
    EXPECT_EQ(en.byName(u"promoCodeApplied", {QStringLiteral("%1"), 5}), QStringLiteral("Applied %1 (5% off)"));
    // Unknown keys and arguments that do not fit give nothing.
    EXPECT_EQ(en.byName(u"noSuchKey"), std::nullopt);
    // The argument count must match exactly: one too few here and one too many for a key without
    // parameters are both refused, as is a string that is not a number.
    EXPECT_EQ(en.byName(u"monthlyUsageLimitValue", {1}), std::nullopt);
    EXPECT_EQ(en.byName(u"monthlyUsageLimitValue", {QStringLiteral("twelve"), 40}), std::nullopt);
    EXPECT_EQ(en.byName(u"notAvailableLabel", {1}), std::nullopt);
}

TEST(ByNameTest, EveryKeyIsFoundAndComposesInEveryLocale) {
    // Comparing addresses rather than names means findKey must return the very entry of keys().
    // Two entries with the same name would fail, since only one of them can be found.
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) EXPECT_EQ(AppLocalizations::findKey(key.name), &key);
    for (const LocaleId& locale : allCatalogueLocales()) {
        const auto catalogue = localizationsForLocale(locale);
        for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
            QVariantList args;
            // Arguments follow the declared parameter types, so a key added later is covered
            // without touching this test.
            for (const auto& p : key.params) args << (p.type == AppLocalizations::ParamType::Int ? QVariant(3) : QVariant(QStringLiteral("x")));
            EXPECT_TRUE(catalogue->byName(key.name, args).has_value()) << key.name.toString().toStdString();
        }
    }
}

// The current catalogue outlives a single test. Clearing it first removes what an earlier test
// set, and clearing it afterwards keeps this test's locale from reaching the next.
class CurrentCatalogueTest : public testing::Test {
protected:
    void SetUp() override { CurrentLocalizations::instance().clear(); }
    void TearDown() override { CurrentLocalizations::instance().clear(); }
};

TEST_F(CurrentCatalogueTest, ViewsGetTheNearestScopeElseTheCurrentCatalogue) {
    QWidget root;
    // Both widgets are owned through their parent and are deleted when root leaves scope, so they
    // must not be deleted here.
    auto* child = new QWidget(&root);
    auto* grandchild = new QWidget(child);
    EXPECT_EQ(AppLocalizations::of(grandchild), nullptr);

    // The spy counts only signals sent after it is connected, so it has to exist before the first
    // setCurrent.
    QSignalSpy changed(&CurrentLocalizations::instance(), &CurrentLocalizations::changed);
    AppLocalizations::setCurrent(LocaleId(u"de"));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(AppLocalizations::of(grandchild));
    EXPECT_EQ(AppLocalizations::of(grandchild)->localeName(), QStringLiteral("de"));
    EXPECT_EQ(AppLocalizations::of(nullptr), AppLocalizations::current());

    AppLocalizations::setCurrent(LocaleId(u"de"));  // same locale: no reload
    EXPECT_EQ(changed.count(), 1);

    AppLocalizations::provide(child, AppLocalizations::delegate.load(LocaleId(u"zh", {}, u"SG")));
    // The lookup climbs from the widget to its parents and stops at the first scope: grandchild
    // finds the one on child, while root lies above it and still gets the current catalogue.
    EXPECT_EQ(AppLocalizations::of(grandchild)->localeName(), QStringLiteral("zh_SG"));
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), QStringLiteral("de"));
    // A scope whose locale has no catalogue answers nothing below it, whatever is above.
    AppLocalizations::provide(child, nullptr);
    EXPECT_EQ(AppLocalizations::of(grandchild), nullptr);
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), QStringLiteral("de"));

    // A language without a catalogue leaves none.
    AppLocalizations::setCurrent(LocaleId(u"sv"));
    // The count went from 1 to 2 across two provide calls and one setCurrent, so these three steps
    // sent a single signal between them.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(AppLocalizations::of(grandchild), nullptr);
    // The requested locale is remembered even though no catalogue could be loaded for it.
    EXPECT_EQ(CurrentLocalizations::instance().locale(), LocaleId(u"sv"));
}

}  // namespace
}  // namespace nimbara
