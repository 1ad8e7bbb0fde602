/*
 * Supplies the light and dark colour sets, the text styles and the Qt palette made from them. The
 * two sets are built on first use and live until exit, so references to them stay valid. A widget
 * tree can be marked with its own theme through apply; of looks for the nearest mark and otherwise
 * falls back to the application-wide choice made by setCurrent. The colour helpers serve both the
 * sets and the palette.
 */
#include "app/shell/ui/theme/app_theme.h"

#include "platform/seams/platform_brightness.h"

#include <QApplication>
#include <QWidget>

namespace nimbara {

namespace {

// Dynamic property holding a bool, written by apply and read by of; absent means the widget has no
// theme of its own.
constexpr const char* kThemeProperty = "nimbaraThemeDark";

AppTheme makeLight() {
    AppTheme t{};
    t.brightness = AppTheme::Brightness::light;
    t.primary = QColor(0xD6, 0x2C, 0x68);
    t.onPrimary = QColor(0xFF, 0xFF, 0xFF);
    t.secondary = QColor(0x1E, 0x8C, 0x82);
    t.onSecondary = QColor(0xFF, 0xFF, 0xFF);
    t.secondaryContainer = QColor(0xD3, 0xF1, 0xEC);
    t.onSecondaryContainer = QColor(0x00, 0x20, 0x1D);
    t.tertiary = QColor(0x7A, 0x5A, 0xA6);
    t.error = QColor(0xBA, 0x1A, 0x1A);
    t.onError = QColor(0xFF, 0xFF, 0xFF);
    // The 0.8 stays in the colour as alpha, so what lies beneath shows through.
    t.destructive = AppTheme::withOpacity(QColor(0xF4, 0x43, 0x36), 0.8);
    t.onDestructive = QColor(0xFF, 0xFF, 0xFF);
    t.surface = QColor(0xFF, 0xFF, 0xFF);
    t.onSurface = QColor(0x20, 0x1A, 0x1C);
    t.onSurfaceVariant = QColor(0x52, 0x43, 0x47);
    t.outline = QColor(0x84, 0x73, 0x77);
    t.background = QColor(0xFB, 0xF6, 0xF8);
    return t;
}

AppTheme makeDark() {
    AppTheme t{};
    t.brightness = AppTheme::Brightness::dark;
    // Pale accents with dark text on them, the reverse of the light set.
    t.primary = QColor(0xFF, 0x8D, 0xB8);
    t.onPrimary = QColor(0x5C, 0x11, 0x30);
    t.secondary = QColor(0x79, 0xD7, 0xCC);
    t.onSecondary = QColor(0x00, 0x37, 0x32);
    t.secondaryContainer = QColor(0x00, 0x50, 0x49);
    t.onSecondaryContainer = QColor(0x9E, 0xF2, 0xE6);
    t.tertiary = QColor(0xC9, 0xB2, 0xF0);
    t.error = QColor(0xFF, 0xB4, 0xAB);
    t.onError = QColor(0x69, 0x00, 0x05);
    // Not the colour on primary: that is dark here, and unreadable on red.
    t.destructive = AppTheme::withOpacity(QColor(0xF4, 0x43, 0x36), 0.8);
    t.onDestructive = QColor(0xFF, 0xFF, 0xFF);
    t.surface = QColor(0x22, 0x1B, 0x1F);
    t.onSurface = QColor(0xEC, 0xE0, 0xE3);
    t.onSurfaceVariant = QColor(0xD6, 0xC2, 0xC7);
    t.outline = QColor(0x9F, 0x8C, 0x91);
    t.background = QColor(0x16, 0x11, 0x14);
    return t;
}

// Null until setCurrent is called, and current() then answers with the light theme.
const AppTheme* g_current = nullptr;

}  // namespace

const AppTheme& AppTheme::light() {
    static const AppTheme theme = makeLight();
    return theme;
}

const AppTheme& AppTheme::dark() {
    static const AppTheme theme = makeDark();
    return theme;
}

const AppTheme& AppTheme::current() {
    return g_current ? *g_current : light();
}

void AppTheme::setCurrent(const AppTheme& theme) {
    // Points at one of the two lasting instances rather than at the argument, which may therefore
    // be a temporary.
    g_current = theme.isDark() ? &dark() : &light();
    // Without a widget application there is no palette to set, but the choice above is still
    // remembered.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The "System" theme reads the desktop's palette, which this one replaces.
        PlatformBrightness::keepDesktopPalette();
        QApplication::setPalette(theme.palette());
    }
}

const AppTheme& AppTheme::of(const QWidget* widget) {
    // Starts at the widget itself, so its own mark beats an ancestor's. A null widget skips the
    // loop and gets the current theme.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kThemeProperty);
        if (v.isValid()) return v.toBool() ? dark() : light();
    }
    return current();
}

void AppTheme::apply(QWidget* root, const AppTheme& theme) {
    // Set before the palette, because setPalette notifies the widget at once and a handler that
    // calls of must already find the new mark.
    root->setProperty(kThemeProperty, theme.isDark());
    root->setPalette(theme.palette());
}

QColor AppTheme::withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // Scales the alpha the colour already has: 0.5 at opacity 0.38 becomes 0.19.
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

QColor AppTheme::blend(const QColor& background, const QColor& foreground, double opacity) {
    // The foreground's own alpha counts too, while the background's is ignored and the result is
    // opaque. Red 0x20 over 0xFF at 0.04 gives 255 - 223 * 0.04, about 246.
    const double a = foreground.alphaF() * opacity;
    auto mix = [a](double bg, double fg) { return bg + (fg - bg) * a; };
    return QColor::fromRgbF(static_cast<float>(mix(background.redF(), foreground.redF())),
                            static_cast<float>(mix(background.greenF(), foreground.greenF())),
                            static_cast<float>(mix(background.blueF(), foreground.blueF())));
}

// Sizes are in pixels, as font passes them to setPixelSize.
double AppTheme::styleSize(TextStyle style) {
    switch (style) {
    case TextStyle::headlineSmall: return 24;
    case TextStyle::titleLarge: return 22;
    case TextStyle::titleMedium: return 16;
    case TextStyle::titleSmall: return 14;
    case TextStyle::bodyLarge: return 16;
    case TextStyle::bodyMedium: return 14;
    case TextStyle::bodySmall: return 12;
    case TextStyle::labelLarge: return 14;
    case TextStyle::labelMedium: return 12;
    }
    return 14;
}

QFont AppTheme::font(TextStyle style, double pixelSize, int weight) const {
    QFont f = QApplication::font();
    // A size of zero or less selects the style's own. Rounding 0.3 would give 0, which Qt does not
    // accept as a pixel size, hence the minimum of 1.
    f.setPixelSize(qMax(1, qRound(pixelSize > 0 ? pixelSize : styleSize(style))));
    int w = 400;
    switch (style) {
    case TextStyle::titleMedium:
    case TextStyle::titleSmall:
    case TextStyle::labelLarge:
    case TextStyle::labelMedium: w = 500; break;
    default: break;
    }
    // A positive weight from the caller overrides the style's 400 or 500.
    f.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : w));
    return f;
}

QPalette AppTheme::palette() const {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Dims the window, field and button text of disabled widgets; the remaining roles are the
        // same in all three groups.
        const double dim = group == QPalette::Disabled ? 0.38 : 1.0;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, withOpacity(onSurface, dim));
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, blend(surface, primary, 0.04));
        p.setColor(group, QPalette::Text, withOpacity(onSurface, dim));
        p.setColor(group, QPalette::PlaceholderText, onSurfaceVariant);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, withOpacity(primary, dim));
        p.setColor(group, QPalette::BrightText, onPrimary);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, primary);
        // Tooltips swap the surface and its text colour, so they stand out from the window in both
        // themes.
        p.setColor(group, QPalette::ToolTipBase, onSurface);
        p.setColor(group, QPalette::ToolTipText, surface);
        p.setColor(group, QPalette::Light, blend(surface, onSurface, 0.04));
        p.setColor(group, QPalette::Midlight, blend(surface, outline, 0.2));
        p.setColor(group, QPalette::Mid, outline);
        // Mixed towards the text colour, so this role is darker than the background in the light
        // theme but lighter than it in the dark one.
        p.setColor(group, QPalette::Dark, blend(background, onSurface, 0.3));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return p;
}

}  // namespace nimbara
