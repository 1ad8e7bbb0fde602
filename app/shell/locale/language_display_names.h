#pragma once

#include "app/catalogue/locale_id.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

namespace nimbara {

// One UI language: its code ("en", "zh_SG") and its name in itself.
struct LanguageDisplayName {
    QStringView code;
    QStringView name;
};

// The 27 UI languages in the order of the supported locales and the language picker.
std::span<const LanguageDisplayName> languageDisplayNames();

// The language's own name for a code of the table; none for any other code.
std::optional<QString> languageDisplayName(QStringView code);

// A code of the table as a locale: "zh_SG" is zh with region SG, a code without "_"
// the language alone.
LocaleId localeOfLanguageCode(QStringView code);

// The codes of the table as locales, in table order.
std::vector<LocaleId> supportedAppLocales();

}  // namespace nimbara
