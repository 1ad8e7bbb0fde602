#include "platform/seams/platform_brightness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>

#include <optional>

namespace nimbara {

namespace {

struct DesktopPalette {
    std::optional<QPalette> kept;
    bool stale = false;    // the desktop said its theme changed since `kept` was read
    bool reading = false;  // the application palette is the desktop's for a moment
};

DesktopPalette& desktop() {
    static DesktopPalette state;
    return state;
}

// Hears the desktop's theme changes, and hides from every view the moment in which
// the application palette is the desktop's while it is read.
class DesktopWatch final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::ThemeChange:
            if (!desktop().reading) desktop().stale = true;
            break;
        case QEvent::ApplicationPaletteChange:
        case QEvent::PaletteChange:
            if (desktop().reading) return true;
            break;
        default: break;
        }
        return QObject::eventFilter(watched, e);
    }
};

void watchDesktop() {
    static QPointer<DesktopWatch> watch;
    if (watch || !qGuiApp) return;
    watch = new DesktopWatch(qGuiApp);
    qGuiApp->installEventFilter(watch);
}

bool appHasOwnPalette() { return QCoreApplication::testAttribute(Qt::AA_SetPalette); }

// Qt 6.4 has no public way to read the platform theme's palette once the app has set
// its own: for a moment the application palette goes back to the desktop's (an empty
// palette resolves to it) and then to the app's. The views see neither change, and
// the app's palette, whose every role is set, comes back exactly as it was.
QPalette readPastOwnPalette() {
    DesktopPalette& state = desktop();
    const QPalette own = QGuiApplication::palette();
    state.reading = true;
    QGuiApplication::setPalette(QPalette());
    const QPalette desktopPalette = QGuiApplication::palette();
    QGuiApplication::setPalette(own);
    state.reading = false;
    return desktopPalette;
}

// The desktop's palette: the application palette while the app has not set one of
// its own; after that the one kept from before, read again once the desktop has said
// that its theme changed.
QPalette desktopPalette() {
    watchDesktop();
    DesktopPalette& state = desktop();
    if (state.reading) return state.kept.value_or(QGuiApplication::palette());
    if (!appHasOwnPalette()) {
        state.kept = QGuiApplication::palette();
        state.stale = false;
    } else if (state.stale || !state.kept) {
        state.kept = readPastOwnPalette();
        state.stale = false;
    }
    return *state.kept;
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
    if (!qGuiApp) return;
    watchDesktop();
    DesktopPalette& state = desktop();
    if (!state.reading && !appHasOwnPalette()) {
        state.kept = QGuiApplication::palette();
        state.stale = false;
    }
}

}  // namespace nimbara
