#pragma once

#include <QMarginsF>
#include <QString>

#include <optional>

class QWidget;

namespace nimbara {

// Device class by window width: below 600 mobile, below 1200 tablet, else desktop.
enum class DeviceType { mobile, tablet, desktop };

// Finer size class by window width.
enum class ScreenSize { compact, small, medium, large, xlarge, xxlarge };

// Landscape only when width > height; a square window is portrait.
enum class Orientation { portrait, landscape };

// "DeviceType.mobile", "ScreenSize.xlarge", ...
QString toString(DeviceType type);
QString toString(ScreenSize size);

// Named arguments of symmetricPadding / paddingOnly, e.g.
//   ResponsiveMetrics::symmetricPadding({.horizontal = 16});
//   ResponsiveMetrics::paddingOnly({.left = 8, .bottom = 4});
struct SymmetricPadding {
    double horizontal = 0;
    double vertical = 0;
};
struct PaddingOnly {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Turns design lengths (logical px of the design reference sizes 390x844 mobile,
// 834x1194 tablet, 1440x900 desktop) into lengths for the current window.
// Process-wide values: a page view calls init() at the start of its build and
// every view built after it reads the values of that latest init().
// UI thread only.
class ResponsiveMetrics {
public:
    ResponsiveMetrics() = delete;

    // Window size of `widget` (its top-level window; the screen's available size
    // while that window has no size yet). textScale defaults to the platform's
    // (the TextScale seam).
    static void init(const QWidget* widget, std::optional<double> textScale = std::nullopt);
    // Explicit logical window size.
    static void init(double width, double height, double textScale = 1.0);

    static double width();
    static double height();
    static Orientation orientation();
    static bool isLandscape();
    static double textScale();
    static DeviceType deviceType();
    static ScreenSize screenSize();
    static bool isMobile();
    static bool isTablet();
    static bool isDesktop();
    static double scale();  // clamped design scale
    static double unit();   // min(width, height) / 100

    static double scaled(double x);
    static double fontSize(double x);
    static double captionFontSize();   // fontSize(12)
    static double bodyFontSize();      // fontSize(14)
    static double headlineFontSize();  // fontSize(28)
    // Also follows the user's text scale, up to maxTextScale (not on desktop).
    static double textSize(double x, double maxTextScale);
    static double iconSize(double x);

    static QMarginsF symmetricPadding(SymmetricPadding args = {});
    static QMarginsF allPadding(double x);
    static QMarginsF paddingOnly(PaddingOnly args = {});
    // A gap: scaled(value) when given, else the device's default gap.
    static double spacing(std::optional<double> value = std::nullopt);
    // Circular corner radius for all four corners: scaled(x).
    static double radius(double x);
};

}  // namespace nimbara
