#pragma once

#include "app/catalogue/locale_id.h"

#include <QObject>

#include <memory>
#include <optional>

namespace nimbara {

class AppLocalizations;

// The process-wide catalogue of the app locale, which AppLocalizations::of falls back to.
// The root view sets the locale; views connect to changed() and read their texts again.
class CurrentLocalizations : public QObject {
    Q_OBJECT
public:
    static CurrentLocalizations& instance();

    // Loads the catalogue for the locale through AppLocalizations::delegate. A locale
    // whose language has no catalogue leaves none (of() then answers nullptr). Emits
    // changed() unless the locale is the one already set.
    void setLocale(const LocaleId& locale);
    // Back to no locale and no catalogue (tests).
    void clear();

    std::optional<LocaleId> locale() const { return locale_; }
    std::shared_ptr<const AppLocalizations> catalogue() const { return catalogue_; }

signals:
    void changed();

private:
    CurrentLocalizations() = default;

    std::optional<LocaleId> locale_;
    std::shared_ptr<const AppLocalizations> catalogue_;
};

}  // namespace nimbara
