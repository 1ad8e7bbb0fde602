#pragma once

#include <memory>

namespace nimbara {

class AppLocalizations;
class LocaleId;

// The catalogue's localisation delegate: the localisation scope asks it whether a locale
// is supported and loads the catalogue for it. Immutable and stateless; the one instance
// is AppLocalizations::delegate.
class AppLocalizationsDelegate {
public:
    constexpr AppLocalizationsDelegate() = default;

    // True when the locale's language is one of the catalogue's 26; script and region play no part.
    bool isSupported(const LocaleId& locale) const;

    // The catalogue for the locale, complete at return, so the first frame after a locale
    // change already has it. Throws UnsupportedLocaleError for a language without one.
    std::shared_ptr<const AppLocalizations> load(const LocaleId& locale) const;

    // A scope never reloads for a delegate: the catalogue depends on the locale only.
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

}  // namespace nimbara
