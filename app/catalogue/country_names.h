#pragma once

#include <QString>
#include <QStringView>

// Country of a server as the service names it (a two-letter code or an English name),
// turned into what the connection screens show. None of these fails.
namespace nimbara {

// The two-letter code for a country name or code; otherwise the value trimmed and upper-cased.
QString countryCodeFor(QStringView value);

// The flag (two regional indicator symbols) of the value's code, or the white flag when
// the code is not two letters A-Z.
QString countryFlag(QStringView value);

// The country's CLDR name in the language of `languageTag` ("de", "zh", "zh-SG",
// "zh-Hant-HK"...); the value unchanged when it names no ISO 3166-1 country.
QString localizedCountryName(const QString& value, QStringView languageTag);

}  // namespace nimbara
