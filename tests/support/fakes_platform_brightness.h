/*
 * Reports light or dark from a flag a test can flip between calls.
 */
#pragma once

#include "platform/seams/platform_brightness.h"

namespace nimbara::test {

class FakePlatformBrightness final : public PlatformBrightness {
public:
    bool dark = false;
    bool isDark() override { return dark; }
};

}  // namespace nimbara::test
