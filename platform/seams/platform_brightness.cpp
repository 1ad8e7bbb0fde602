#include "platform/seams/platform_brightness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

#include <optional>

namespace nimbara {

namespace {

std::optional<QPalette>& keptPalette() {
    static std::optional<QPalette> kept;
    return kept;
}

// The desktop's palette as far as Qt 6.4 shows it: the application palette until
// the app sets its own (Qt then marks it with AA_SetPalette), the last one kept after.
QPalette desktopPalette() {
    PlatformBrightness::keepDesktopPalette();
    return keptPalette().value_or(QGuiApplication::palette());
}

class QtPlatformBrightness final : public PlatformBrightness {
public:
    QtPlatformBrightness() { keepDesktopPalette(); }
    bool isDark() override {
        if (!qGuiApp) return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
        if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#endif
        const QPalette palette = desktopPalette();
        return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    }
};

}  // namespace

std::shared_ptr<PlatformBrightness> PlatformBrightness::createDefault() {
    return std::make_shared<QtPlatformBrightness>();
}

void PlatformBrightness::keepDesktopPalette() {
    if (qGuiApp && !QCoreApplication::testAttribute(Qt::AA_SetPalette)) keptPalette() = QGuiApplication::palette();
}

}  // namespace nimbara
