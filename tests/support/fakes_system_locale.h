/*
 * Answers the locale code and the clock format from two independent fields, so "en_US" can go with
 * a 24-hour clock.
 */
#pragma once

#include "platform/seams/system_locale.h"

namespace nimbara::test {

class FakeSystemLocale final : public SystemLocale {
public:
    QString code = QStringLiteral("en_US");
    bool twentyFourHour = false;
    QString localeCode() override { return code; }
    bool uses24HourClock() override { return twentyFourHour; }
};

}  // namespace nimbara::test
