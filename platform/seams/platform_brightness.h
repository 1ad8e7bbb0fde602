#pragma once

#include <memory>

namespace nimbara {

// Whether the desktop asks for a dark appearance.
class PlatformBrightness {
public:
    virtual ~PlatformBrightness() = default;
    virtual bool isDark() = 0;

    // Qt's colour-scheme hint where Qt has one, else the desktop's palette: dark when
    // the window background is darker than the window text. The desktop's palette is
    // the application's until the app sets a palette of its own; from then on it is
    // the one kept from before, read again after the desktop says its theme changed
    // (a ThemeChange event), so the answer follows the desktop while the app runs.
    static std::shared_ptr<PlatformBrightness> createDefault();
    // Keeps the application palette as the desktop's while the app has not set one:
    // whoever sets the application palette calls this first.
    static void keepDesktopPalette();
};

}  // namespace nimbara
