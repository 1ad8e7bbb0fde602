#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace nimbara {

// The app's light and dark themes: colours by role and the text styles the views
// use. Views never hard-code a colour without a meaning; they ask the theme of
// their place in the widget tree (`AppTheme::of`).
class AppTheme {
public:
    enum class Brightness { light, dark };

    // Named text styles of the theme (raw sizes, not scaled).
    enum class TextStyle {
        headlineSmall,
        titleLarge,
        titleMedium,
        titleSmall,
        bodyLarge,
        bodyMedium,
        bodySmall,
        labelLarge,
        labelMedium,
    };

    static const AppTheme& light();
    static const AppTheme& dark();

    // The theme applied to the nearest ancestor of `widget` (itself included) by
    // apply(); the current app-wide theme when none was applied above it.
    static const AppTheme& of(const QWidget* widget);

    // Makes `theme` the theme of `root` and everything below it: sets the widget
    // palette, so every view below gets a PaletteChange and restyles.
    static void apply(QWidget* root, const AppTheme& theme);

    // The app-wide theme (light until the root view chooses).
    static const AppTheme& current();
    static void setCurrent(const AppTheme& theme);

    // `color` with its alpha multiplied by `opacity`.
    static QColor withOpacity(const QColor& color, double opacity);
    // `foreground` at `opacity` composed over an opaque `background`.
    static QColor blend(const QColor& background, const QColor& foreground, double opacity);

    Brightness brightness;
    bool isDark() const { return brightness == Brightness::dark; }

    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor error;
    QColor onError;
    // A filled action that ends something (the sign-out's confirmation) and its text.
    QColor destructive;
    QColor onDestructive;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor background;  // page background

    // A font of the theme's style at `pixelSize` (the style's own size when <= 0).
    QFont font(TextStyle style, double pixelSize = 0, int weight = -1) const;
    static double styleSize(TextStyle style);

    QPalette palette() const;
};

}  // namespace nimbara
