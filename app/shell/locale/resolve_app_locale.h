#pragma once

#include "app/catalogue/locale_id.h"

#include <optional>
#include <span>

namespace nimbara {

// The app's own rule for Chinese: zh with script Hans, or with region CN, SG or MY,
// is zh_SG (Simplified); zh in any other script or region, or alone, is zh
// (Traditional). Any other language, or no locale, answers none: the standard
// resolution decides.
std::optional<LocaleId> resolveAppLocale(const std::optional<LocaleId>& preferred);

// The toolkit's standard resolution of a preferred locale against the supported
// ones: the same language, script and region; else the same language and region;
// else the same language and script; else the first supported locale of the
// language; else the first supported locale. No locale gives the first supported.
LocaleId resolveSupportedLocale(const std::optional<LocaleId>& preferred, std::span<const LocaleId> supported);

// The UI locale of the app: the chosen language code (a key of the language table,
// or whatever the preferences hold), else the system's locale code; resolved by
// resolveAppLocale, then by the standard resolution against the 27 UI languages.
LocaleId resolveUiLocale(const std::optional<QString>& chosenCode, const QString& systemCode);

// Arabic, Persian and Urdu are written right to left.
bool isRightToLeft(const LocaleId& locale);

}  // namespace nimbara
