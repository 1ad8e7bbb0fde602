/*
 * Chooses the text catalogue for a locale and hands it to widgets. One compile-time table maps
 * language codes to factories and also yields the list of supported codes, so the two cannot drift
 * apart. A widget gets its catalogue from the nearest ancestor that carries one as a dynamic
 * property, or else from the process-wide current one. Texts can also be fetched by key, with the
 * arguments checked before the call.
 */
#include "app/catalogue/app_localizations.h"

#include "app/catalogue/app_localizations_ar.h"
#include "app/catalogue/app_localizations_bn.h"
#include "app/catalogue/app_localizations_de.h"
#include "app/catalogue/app_localizations_en.h"
#include "app/catalogue/app_localizations_es.h"
#include "app/catalogue/app_localizations_fa.h"
#include "app/catalogue/app_localizations_fil.h"
#include "app/catalogue/app_localizations_fr.h"
#include "app/catalogue/app_localizations_hi.h"
#include "app/catalogue/app_localizations_id.h"
#include "app/catalogue/app_localizations_it.h"
#include "app/catalogue/app_localizations_ja.h"
#include "app/catalogue/app_localizations_jv.h"
#include "app/catalogue/app_localizations_km.h"
#include "app/catalogue/app_localizations_ko.h"
#include "app/catalogue/app_localizations_ms.h"
#include "app/catalogue/app_localizations_my.h"
#include "app/catalogue/app_localizations_pt.h"
#include "app/catalogue/app_localizations_ru.h"
#include "app/catalogue/app_localizations_ta.h"
#include "app/catalogue/app_localizations_te.h"
#include "app/catalogue/app_localizations_th.h"
#include "app/catalogue/app_localizations_tr.h"
#include "app/catalogue/app_localizations_ur.h"
#include "app/catalogue/app_localizations_vi.h"
#include "app/catalogue/app_localizations_zh.h"
#include "app/catalogue/app_localizations_zh_sg.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/unsupported_locale_error.h"

#include <QWidget>

#include <array>
#include <utility>

// Lets a QVariant hold the shared pointer, which provide() and of() rely on. The macro specialises
// a Qt template, so it has to stand outside the namespace.
Q_DECLARE_METATYPE(std::shared_ptr<const nimbara::AppLocalizations>)

namespace nimbara {

namespace {

using Factory = std::unique_ptr<AppLocalizations> (*)();

// Gives each catalogue class a function of the same signature, so the table can hold plain
// function pointers and nothing is built before it is asked for.
template <typename T>
std::unique_ptr<AppLocalizations> make() {
    return std::make_unique<T>();
}

struct LanguageClass {
    QStringView language;
    Factory create;
};

// Keep the size in step with the entries: too many do not compile, but too few leave a last entry
// with an empty language and a null factory. Regional variants are not listed here;
// localizationsForLocale() handles them.
constexpr std::array<LanguageClass, 26> kLanguages{{
    {u"ar", make<AppLocalizationsAr>},   {u"bn", make<AppLocalizationsBn>}, {u"de", make<AppLocalizationsDe>},
    {u"en", make<AppLocalizationsEn>},   {u"es", make<AppLocalizationsEs>}, {u"fa", make<AppLocalizationsFa>},
    {u"fil", make<AppLocalizationsFil>}, {u"fr", make<AppLocalizationsFr>}, {u"hi", make<AppLocalizationsHi>},
    {u"id", make<AppLocalizationsId>},   {u"it", make<AppLocalizationsIt>}, {u"ja", make<AppLocalizationsJa>},
    {u"jv", make<AppLocalizationsJv>},   {u"km", make<AppLocalizationsKm>}, {u"ko", make<AppLocalizationsKo>},
    {u"ms", make<AppLocalizationsMs>},   {u"my", make<AppLocalizationsMy>}, {u"pt", make<AppLocalizationsPt>},
    {u"ru", make<AppLocalizationsRu>},   {u"ta", make<AppLocalizationsTa>}, {u"te", make<AppLocalizationsTe>},
    {u"th", make<AppLocalizationsTh>},   {u"tr", make<AppLocalizationsTr>}, {u"ur", make<AppLocalizationsUr>},
    {u"vi", make<AppLocalizationsVi>},   {u"zh", make<AppLocalizationsZh>},
}};

// Derived from kLanguages, so a new language is added in one place. Its static storage keeps the
// span from supportedLanguageCodes() valid.
constexpr auto kLanguageCodes = [] {
    std::array<QStringView, kLanguages.size()> codes{};
    for (size_t i = 0; i < kLanguages.size(); ++i) codes[i] = kLanguages[i].language;
    return codes;
}();

// Compares the language alone, so any region of a listed language matches.
const LanguageClass* classFor(const LocaleId& locale) {
    for (const LanguageClass& entry : kLanguages)
        if (entry.language == locale.language()) return &entry;
    return nullptr;
}

constexpr const char* kScopeProperty = "nimbara.appLocalizations";

// Tries the conversion itself, because QVariant::canConvert looks only at the type: the string
// "12" passes here and "abc" does not, though both are strings.
bool convertsToInt(const QVariant& value) {
    bool ok = false;
    value.toInt(&ok);
    return ok;
}

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate;

AppLocalizations::AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}

AppLocalizations::~AppLocalizations() = default;

std::span<const QStringView> supportedLanguageCodes() {
    return kLanguageCodes;
}

bool isSupportedLanguage(const LocaleId& locale) {
    return classFor(locale) != nullptr;
}

std::unique_ptr<AppLocalizations> localizationsForLocale(const LocaleId& locale) {
    // Must come before the table lookup, which ignores the region and would return the general
    // "zh" catalogue. Other "zh" regions fall through to it.
    if (locale.language() == u"zh" && locale.region() == u"SG") return std::make_unique<AppLocalizationsZhSg>();
    if (const LanguageClass* entry = classFor(locale)) return entry->create();
    throw UnsupportedLocaleError(locale);
}

// The message becomes UTF-8 bytes for std::runtime_error; the locale itself is kept beside it.
UnsupportedLocaleError::UnsupportedLocaleError(const LocaleId& locale)
    : std::runtime_error(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                                        "The catalogue generator made no class for this language; please report "
                                        "this as a fault of the catalogue generator, with the locale and the "
                                        "catalogue's key and text files.")
                             .arg(locale.name())
                             .toStdString()),
      locale_(locale) {}

bool AppLocalizationsDelegate::isSupported(const LocaleId& locale) const {
    return isSupportedLanguage(locale);
}

// Throws UnsupportedLocaleError instead of returning null, so ask isSupported() first where the
// language may be unlisted.
std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const LocaleId& locale) const {
    return localizationsForLocale(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const {
    return false;
}

std::shared_ptr<const AppLocalizations> AppLocalizations::of(const QWidget* view) {
    // Starts at the view itself, so a scope widget sees its own catalogue; a null view goes
    // straight to the current one.
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        // The nearest scope answers, also when it has no catalogue (an unsupported locale).
        const QVariant v = w->property(kScopeProperty);
        // isValid() tells whether the property was set, not whether the pointer is non-null. A
        // stored null therefore ends the walk and is returned.
        if (v.isValid()) return v.value<std::shared_ptr<const AppLocalizations>>();
    }
    return current();
}

std::shared_ptr<const AppLocalizations> AppLocalizations::ofOrEnglish(const QWidget* view) {
    if (auto found = of(view)) return found;
    // Built on the first miss and then shared by later callers.
    static const std::shared_ptr<const AppLocalizations> english = localizationsForLocale(LocaleId::fromTag(u"en"));
    return english;
}

// Setting a null catalogue is not the same as setting none: it hides the catalogues of outer
// scopes and the current one from the widgets below.
void AppLocalizations::provide(QWidget* scope, std::shared_ptr<const AppLocalizations> catalogue) {
    scope->setProperty(kScopeProperty, QVariant::fromValue(std::move(catalogue)));
}

std::shared_ptr<const AppLocalizations> AppLocalizations::current() {
    return CurrentLocalizations::instance().catalogue();
}

// Widgets under a scope set by provide() keep that scope's catalogue.
void AppLocalizations::setCurrent(const LocaleId& locale) {
    CurrentLocalizations::instance().setLocale(locale);
}

std::optional<QString> AppLocalizations::byName(QStringView key, const QVariantList& args) const {
    const Key* k = findKey(key);
    // The count must match exactly, which also keeps the indexing below within args.
    if (!k || qsizetype(k->params.size()) != args.size()) return std::nullopt;
    for (size_t i = 0; i < k->params.size(); ++i) {
        const QVariant& arg = args[qsizetype(i)];
        // An Int parameter needs a value that really converts, while other parameters need only a
        // type that can become a string. A misfit gives no text, so invoke() runs only with
        // checked arguments.
        if (k->params[i].type == ParamType::Int ? !convertsToInt(arg) : !arg.canConvert<QString>())
            return std::nullopt;
    }
    return k->invoke(*this, args);
}

}  // namespace nimbara
