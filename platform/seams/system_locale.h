#pragma once

#include <QString>

#include <memory>

namespace nimbara {

// The user's platform locale as a code such as "en_US" or "de" (language, then
// "_" and region when there is one). Callers canonicalise it.
class SystemLocale {
public:
    virtual ~SystemLocale() = default;
    virtual QString localeCode() = 0;
    // The system asks for times of day on a 24-hour clock.
    virtual bool uses24HourClock() = 0;

    // Linux: the first set of LC_ALL, LC_MESSAGES and LANG; for the clock, the first
    // set of LC_ALL, LC_TIME and LANG.
    static std::shared_ptr<SystemLocale> createDefault();

    // "de_DE.UTF-8@euro" gives "de_DE"; "C", "POSIX" and empty give "en_US",
    // the locale a desktop without one runs in.
    static QString codeFromPosixLocale(const QString& value);
    // Whether the POSIX locale value writes times on a 24-hour clock: its short time
    // format has no AM/PM marker. "C", "POSIX" and empty do (as the C library's own).
    static bool uses24HourClockIn(const QString& value);
};

}  // namespace nimbara
