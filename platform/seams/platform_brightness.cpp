#include "platform/seams/platform_brightness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

namespace nimbara {

namespace {
class QtPlatformBrightness final : public PlatformBrightness {
public:
    bool isDark() override {
        if (!qGuiApp) return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
        if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#endif
        const QPalette palette = QGuiApplication::palette();
        return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    }
};
}  // namespace

std::shared_ptr<PlatformBrightness> PlatformBrightness::createDefault() {
    return std::make_shared<QtPlatformBrightness>();
}

}  // namespace nimbara
