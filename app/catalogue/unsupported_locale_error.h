#pragma once

#include "app/catalogue/locale_id.h"

#include <stdexcept>

namespace nimbara {

// Asked for a catalogue of a language that has none.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const LocaleId& locale);
    const LocaleId& locale() const { return locale_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    LocaleId locale_;
};

}  // namespace nimbara
