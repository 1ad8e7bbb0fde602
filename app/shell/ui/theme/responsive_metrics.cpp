/*
 * Sorts a window size into device, size and orientation classes and turns design lengths into
 * lengths for that window. Each init() ends in compute(), which derives all the values together
 * into the shared `g`; the sizing methods are plain arithmetic on it, many by way of scaled() or
 * fontSize(). A result therefore belongs to the latest init(), and `g` has no lock, so calls must
 * stay on one thread.
 */
#include "app/shell/ui/theme/responsive_metrics.h"

#include "platform/seams/plugin_registry.h"
#include "platform/seams/text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace nimbara {

namespace {

constexpr double kDesktopDesignWidth = 1440;

struct Values {
    double width = 0;
    double height = 0;
    Orientation orientation = Orientation::portrait;
    double textScale = 1.0;
    DeviceType deviceType = DeviceType::mobile;
    ScreenSize screenSize = ScreenSize::compact;
    double scale = 1.0;
    double unit = 0;
};

Values compute(double width, double height, double textScale) {
    Values v;
    v.width = width;
    v.height = height;
    v.orientation = width > height ? Orientation::landscape : Orientation::portrait;
    v.textScale = textScale;

    v.deviceType = width < 600 ? DeviceType::mobile : width < 1200 ? DeviceType::tablet : DeviceType::desktop;

    // The limits 600 and 1200 match the device types: compact to medium are mobile, large and
    // xlarge tablet, xxlarge desktop. Keep the two in step.
    if (width < 360)
        v.screenSize = ScreenSize::compact;
    else if (width < 412)
        v.screenSize = ScreenSize::small;
    else if (width < 600)
        v.screenSize = ScreenSize::medium;
    else if (width < 840)
        v.screenSize = ScreenSize::large;
    else if (width < 1200)
        v.screenSize = ScreenSize::xlarge;
    else
        v.screenSize = ScreenSize::xxlarge;

    const bool landscape = v.orientation == Orientation::landscape;
    switch (v.deviceType) {
    case DeviceType::desktop:
        // Desktop starts at 1200 px, where the ratio is already 0.83, so only the upper bound
        // takes effect, above 2880 px.
        v.scale = std::clamp(width / kDesktopDesignWidth, 0.8, 2.0);
        break;
    case DeviceType::tablet: {
        const double dw = landscape ? 1194 : 834;
        const double dh = landscape ? 834 : 1194;
        // The tighter axis decides, so content fits both ways: 1000x1300 gives min(1.20, 1.09) =
        // 1.09.
        v.scale = std::clamp(std::min(width / dw, height / dh), 0.9, 1.5);
        break;
    }
    case DeviceType::mobile: {
        const double dw = landscape ? 844 : 390;
        const double dh = landscape ? 390 : 844;
        v.scale = std::clamp(std::min(width / dw, height / dh), 0.85, 1.3);
        break;
    }
    }

    v.unit = std::min(width, height) / 100;
    return v;
}

// Plain process-wide values: the sizing calls of a build read them without lookups.
// Until the first init() they describe the mobile design size.
Values g = compute(390, 844, 1.0);

// Needs a window wider than high yet under 600 wide, such as 568x320. At 844x390 the width already
// makes it a tablet.
bool mobileLandscape() {
    return g.deviceType == DeviceType::mobile && g.orientation == Orientation::landscape;
}

}  // namespace

QString toString(DeviceType type) {
    switch (type) {
    case DeviceType::mobile: return QStringLiteral("DeviceType.mobile");
    case DeviceType::tablet: return QStringLiteral("DeviceType.tablet");
    case DeviceType::desktop: return QStringLiteral("DeviceType.desktop");
    }
    return {};
}

QString toString(ScreenSize size) {
    switch (size) {
    case ScreenSize::compact: return QStringLiteral("ScreenSize.compact");
    case ScreenSize::small: return QStringLiteral("ScreenSize.small");
    case ScreenSize::medium: return QStringLiteral("ScreenSize.medium");
    case ScreenSize::large: return QStringLiteral("ScreenSize.large");
    case ScreenSize::xlarge: return QStringLiteral("ScreenSize.xlarge");
    case ScreenSize::xxlarge: return QStringLiteral("ScreenSize.xxlarge");
    }
    return {};
}

void ResponsiveMetrics::init(const QWidget* widget, std::optional<double> textScale) {
    QSizeF size;
    const QScreen* screen = nullptr;
    if (widget) {
        const QWidget* window = widget->window();
        size = window->size();
        screen = window->screen();
    }
    // A window that has not been laid out yet has no size: use the screen's.
    if (size.isEmpty()) {
        // Also reached with a null widget, as a default QSizeF counts as empty.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            size = screen->availableSize();
    }
    init(size.width(), size.height(), textScale ? *textScale : plugin<TextScale>().factor());
}

void ResponsiveMetrics::init(double width, double height, double textScale) {
    // Sends no event: sizes that views have already set stay until a restyle event reaches them,
    // so follow this with notifyMetricsChanged() for existing views.
    g = compute(width, height, textScale);
}

double ResponsiveMetrics::width() { return g.width; }
double ResponsiveMetrics::height() { return g.height; }
Orientation ResponsiveMetrics::orientation() { return g.orientation; }
bool ResponsiveMetrics::isLandscape() { return g.orientation == Orientation::landscape; }
double ResponsiveMetrics::textScale() { return g.textScale; }
DeviceType ResponsiveMetrics::deviceType() { return g.deviceType; }
ScreenSize ResponsiveMetrics::screenSize() { return g.screenSize; }
bool ResponsiveMetrics::isMobile() { return g.deviceType == DeviceType::mobile; }
bool ResponsiveMetrics::isTablet() { return g.deviceType == DeviceType::tablet; }
bool ResponsiveMetrics::isDesktop() { return g.deviceType == DeviceType::desktop; }
double ResponsiveMetrics::scale() { return g.scale; }
double ResponsiveMetrics::unit() { return g.unit; }

// On desktop 36 becomes 48 at a width of 1920, and the factor keeps growing past the 2.0 where
// `scale` stops. In mobile landscape at 568x320 the scale is 0.85, so 36 becomes 27.54.
double ResponsiveMetrics::scaled(double x) {
    // Desktop lengths follow the window width without the clamp of `scale`.
    if (g.deviceType == DeviceType::desktop)
        return x * g.width / kDesktopDesignWidth;
    if (mobileLandscape())
        return x * g.scale * 0.9;
    return x * g.scale;
}

// A 360 px wide mobile window turns 14 into 12.92, while a 1920 px desktop reaches a factor of
// 1.47 and is held at 1.2, giving 16.8. `x` must not be negative, since the clamp bounds would
// swap.
double ResponsiveMetrics::fontSize(double x) {
    double factor = g.scale;
    if (g.deviceType == DeviceType::desktop)
        factor = g.scale * 1.1;
    else if (g.deviceType == DeviceType::mobile)
        factor = std::clamp(g.width / 390, 0.85, 1.0);  // mobile fonts never grow
    double size = std::clamp(factor * x, 0.8 * x, 1.2 * x);
    // The platform scales text again afterwards; keep the total at most 1.2x.
    if (g.textScale > 1.2)
        size = size * 1.2 / g.textScale;
    return size;
}

double ResponsiveMetrics::captionFontSize() { return fontSize(12); }
double ResponsiveMetrics::bodyFontSize() { return fontSize(14); }
double ResponsiveMetrics::headlineFontSize() { return fontSize(28); }

// Multiplies the text scale in after fontSize() has reduced for it: at 390 px with text scale 1.5,
// fontSize(14) is 11.2, and a maximum of 2 gives 16.8. The inner max keeps the clamp's upper bound
// from falling below 1.0.
double ResponsiveMetrics::textSize(double x, double maxTextScale) {
    if (g.deviceType == DeviceType::desktop)
        return fontSize(x);
    return fontSize(x) * std::clamp(g.textScale, 1.0, std::max(1.0, maxTextScale));
}

// The reductions stack: a 350x300 window is compact and landscape, so 0.85 is applied three times,
// to 0.61, and the lower bound lifts it to 0.7; 18 becomes 12.6.
double ResponsiveMetrics::iconSize(double x) {
    double factor = g.scale;
    if (g.screenSize == ScreenSize::compact)
        factor = g.scale * 0.85;
    else if (g.screenSize == ScreenSize::small)
        factor = g.scale * 0.9;
    if (mobileLandscape())
        factor *= 0.85;
    if (g.deviceType == DeviceType::desktop)
        return std::clamp(factor * x, 0.8 * x, 1.5 * x);
    return std::clamp(factor * x, 0.7 * x, 1.2 * x);
}

QMarginsF ResponsiveMetrics::symmetricPadding(SymmetricPadding args) {
    double h = scaled(args.horizontal);
    double v = scaled(args.vertical);
    if (mobileLandscape()) {
        // These come on top of the 0.9 already in scaled(), making 0.81 and 0.63 of the plain
        // scale.
        h *= 0.9;
        v *= 0.7;
    } else if (g.deviceType == DeviceType::desktop) {
        // A desktop window narrower than 1440 would shrink padding below its design value: 16
        // would be 13.3 at 1200.
        h = std::max(h, args.horizontal);
        v = std::max(v, args.vertical);
    }
    return QMarginsF(h, v, h, v);
}

QMarginsF ResponsiveMetrics::allPadding(double x) {
    double a = scaled(x);
    if (g.deviceType == DeviceType::desktop)
        a = std::max(a, x);
    else if (mobileLandscape())
        a *= 0.8;
    return QMarginsF(a, a, a, a);
}

QMarginsF ResponsiveMetrics::paddingOnly(PaddingOnly args) {
    return QMarginsF(scaled(args.left), scaled(args.top), scaled(args.right), scaled(args.bottom));
}

double ResponsiveMetrics::spacing(std::optional<double> value) {
    // A given 0 means no gap; only an absent value selects the default, such as 15.6 on a 390x844
    // mobile window.
    if (value)
        return scaled(*value);
    switch (g.deviceType) {
    case DeviceType::desktop: return 24;
    case DeviceType::tablet: return g.unit * 5;
    case DeviceType::mobile: return g.unit * 4;
    }
    return 0;
}

double ResponsiveMetrics::radius(double x) { return scaled(x); }

}  // namespace nimbara
