#include "app/catalogue/locale_id.h"

#include <QStringList>

#include <unicode/locid.h>

#include <algorithm>
#include <array>

namespace nimbara {

namespace {

bool isAlpha(QStringView s) {
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return !s.isEmpty();
}

bool isDigits(QStringView s) {
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return !s.isEmpty();
}

bool isAsciiUpper(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// ICU reads no language subtag out of one letter, more than eight, or anything but
// ASCII letters ("C", the POSIX locale's name): it fails, and the codes stay as given.
bool icuCannotRead(const QString& language) {
    return language.size() == 1 || language.size() > 8 ||
           !std::all_of(language.begin(), language.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// The two-letter regions CLDR replaces (territory aliases).
constexpr std::array<QStringView, 27> kAliasedRegions{
    u"AN", u"BU", u"CS", u"CT", u"DD", u"DY", u"FQ", u"FX", u"HV", u"JT", u"MI", u"NH", u"NQ", u"NT",
    u"PC", u"PU", u"PZ", u"QU", u"RH", u"SU", u"TP", u"UK", u"VD", u"WK", u"YD", u"YU", u"ZR"};

// The catalogue's languages, none of them an alias; listed here because this reader
// also builds without the catalogue (the locale-tag fuzz target).
constexpr std::array<QStringView, 26> kCatalogueLanguages{
    u"ar", u"bn", u"de", u"en", u"es", u"fa", u"fil", u"fr", u"hi", u"id", u"it", u"ja", u"jv",
    u"km", u"ko", u"ms", u"my", u"pt", u"ru", u"ta", u"te", u"th", u"tr", u"ur", u"vi", u"zh"};

// Codes ICU gives back as they are: a catalogue language, with no script or a common
// one, and no region or a two-letter one that is no alias. Start-up reads a few of
// these (the system's locale, the catalogue's), and going to ICU for them made its
// code and alias data resident before the first frame. The tests hold every such
// combination against ICU.
bool alreadyCanonical(const QString& language, const QString& script, const QString& region) {
    if (std::find(kCatalogueLanguages.begin(), kCatalogueLanguages.end(), QStringView(language)) ==
        kCatalogueLanguages.end())
        return false;
    if (!script.isEmpty() && script != u"Hans" && script != u"Hant" && script != u"Latn") return false;
    if (region.isEmpty()) return true;
    return region.size() == 2 && isAsciiUpper(region) &&
           std::find(kAliasedRegions.begin(), kAliasedRegions.end(), QStringView(region)) == kAliasedRegions.end();
}

QString titleCase(QStringView s) {
    QString out = s.toString().toLower();
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

}  // namespace

LocaleId::LocaleId(QStringView language, QStringView script, QStringView region)
    : language_(language.trimmed().toString().toLower()),
      script_(titleCase(script.trimmed())),
      region_(region.trimmed().toString().toUpper()) {
    if (language_.isEmpty() || icuCannotRead(language_) || alreadyCanonical(language_, script_, region_)) return;
    // ICU replaces deprecated language and region subtags by CLDR's alias data.
    QString tag = language_;
    if (!script_.isEmpty()) tag += u'-' + script_;
    if (!region_.isEmpty()) tag += u'-' + region_;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return;
    locale.canonicalize(status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return;
    language_ = QString::fromLatin1(locale.getLanguage());
    script_ = QString::fromLatin1(locale.getScript());
    region_ = QString::fromLatin1(locale.getCountry());
}

LocaleId LocaleId::fromTag(QStringView tag) {
    const QStringList parts = tag.trimmed().toString().replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return LocaleId();
    QStringView script;
    QStringView region;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        if (script.isNull() && region.isNull() && part.size() == 4 && isAlpha(part))
            script = part;
        else if (region.isNull() && ((part.size() == 2 && isAlpha(part)) || (part.size() == 3 && isDigits(part))))
            region = part;
        else
            break;  // variants and extensions play no part in choosing texts
    }
    return LocaleId(parts[0], script, region);
}

QString LocaleId::name() const {
    QStringList parts{language_};
    if (!script_.isEmpty()) parts << script_;
    if (!region_.isEmpty()) parts << region_;
    return parts.join(u'_');
}

QString LocaleId::tag() const {
    return name().replace(u'_', u'-');
}

}  // namespace nimbara
