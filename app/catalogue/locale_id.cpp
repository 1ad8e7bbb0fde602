#include "app/catalogue/locale_id.h"

#include <QStringList>

#include <unicode/locid.h>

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
    if (language_.isEmpty()) return;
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
