#pragma once

#include <memory>

namespace nimbara {

// Whether the desktop asks for a dark appearance.
class PlatformBrightness {
public:
    virtual ~PlatformBrightness() = default;
    virtual bool isDark() = 0;

    // Qt's colour-scheme hint where Qt has one, else the application palette: dark
    // when the window background is darker than the window text.
    static std::shared_ptr<PlatformBrightness> createDefault();
};

}  // namespace nimbara
