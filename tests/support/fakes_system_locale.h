#pragma once

#include "platform/seams/system_locale.h"

namespace nimbara::test {

class FakeSystemLocale final : public SystemLocale {
public:
    QString code = QStringLiteral("en_US");
    QString localeCode() override { return code; }
};

}  // namespace nimbara::test
