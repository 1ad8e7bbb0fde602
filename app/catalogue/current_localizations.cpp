/*
 * Holds one locale and its catalogue in a singleton that is never destroyed, and signals changes
 * to them.
 */
#include "app/catalogue/current_localizations.h"

#include "app/catalogue/app_localizations.h"

namespace nimbara {

CurrentLocalizations& CurrentLocalizations::instance() {
    static CurrentLocalizations* current = new CurrentLocalizations;  // lives for the process
    return *current;
}

void CurrentLocalizations::setLocale(const LocaleId& locale) {
    if (locale_ == locale) return;
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate;
    // Assigned before locale_: if load throws, both fields keep their old values and the same
    // locale can be tried again.
    catalogue_ = delegate.isSupported(locale) ? delegate.load(locale) : nullptr;
    locale_ = locale;
    emit changed();
}

void CurrentLocalizations::clear() {
    if (!locale_ && !catalogue_) return;
    locale_.reset();
    catalogue_.reset();
    emit changed();
}

}  // namespace nimbara
