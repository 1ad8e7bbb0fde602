/*
 * Checks how window size and text scale turn into device classes, lengths, paddings, icon sizes
 * and font sizes. RM::init stores the window's figures in state shared by the whole class, and the
 * static getters read that state, so each test calls init before it asks for a value. The cases
 * are mostly tables: one on either side of each width boundary, then one of sizes with their
 * expected results. The last tests feed init from a widget, with the text scale coming either from
 * a registered plugin or from the caller.
 */
#include "app/shell/ui/theme/responsive_metrics.h"

#include "platform/seams/plugin_registry.h"
#include "platform/seams/text_scale.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace nimbara;
using RM = ResponsiveMetrics;

// The widths come in pairs one unit apart, so each boundary is pinned from both sides: the upper
// value of a pair already belongs to the larger class. The height stays at 900 throughout, which
// shows that width alone moves the result from class to class.
TEST(ResponsiveMetrics, ClassifiesByWidthAtEveryBoundary) {
    struct Case {
        double width;
        DeviceType device;
        ScreenSize size;
    };
    const Case cases[] = {
        {359, DeviceType::mobile, ScreenSize::compact},   {360, DeviceType::mobile, ScreenSize::small},
        {411, DeviceType::mobile, ScreenSize::small},     {412, DeviceType::mobile, ScreenSize::medium},
        {599, DeviceType::mobile, ScreenSize::medium},    {600, DeviceType::tablet, ScreenSize::large},
        {839, DeviceType::tablet, ScreenSize::large},     {840, DeviceType::tablet, ScreenSize::xlarge},
        {1199, DeviceType::tablet, ScreenSize::xlarge},   {1200, DeviceType::desktop, ScreenSize::xxlarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        RM::init(c.width, 900);
        EXPECT_EQ(RM::deviceType(), c.device);
        EXPECT_EQ(RM::screenSize(), c.size);
        // The bools add up as integers, so a sum of 1 means exactly one of the three classes
        // holds, with neither an overlap nor a width left out.
        EXPECT_EQ(RM::isMobile() + RM::isTablet() + RM::isDesktop(), 1);
        EXPECT_EQ(RM::isMobile(), c.device == DeviceType::mobile);
        EXPECT_EQ(RM::isDesktop(), c.device == DeviceType::desktop);
    }
    EXPECT_EQ(toString(DeviceType::tablet), "DeviceType.tablet");
    EXPECT_EQ(toString(ScreenSize::xxlarge), "ScreenSize.xxlarge");
}

// Landscape needs a width strictly greater than the height; one extra unit is enough to switch.
TEST(ResponsiveMetrics, SquareWindowIsPortrait) {
    RM::init(800, 800);
    EXPECT_EQ(RM::orientation(), Orientation::portrait);
    RM::init(801, 800);
    EXPECT_EQ(RM::orientation(), Orientation::landscape);
}

// Lengths, fonts and icons follow different limits, so one window can give different factors. At
// 2880 wide a length of 16 doubles to 32, while a font of 14 stops at 1.2 times, 16.8, and an icon
// of 24 stops at 1.5 times, 36. A change to one limit should therefore move only its own rows.
TEST(ResponsiveMetrics, SizesForWindow) {
    struct Case {
        double w, h, textScale;
        const char* what;
        // The getter is wrapped in a function because the table is built before any init call for
        // its rows. A plain value here would be read from whatever window the previous test left
        // behind.
        std::function<double()> value;
        double expected;
    };
    // Some rows combine several factors. At 500 x 300 the scale is 0.85 and scaled(10) is 10 *
    // 0.85 * 0.9 = 7.65; the paddings are 0.8 of that on all sides (6.12), 0.9 for horizontal
    // (6.885) and 0.7 for vertical (5.355). At a text scale of 1.5 on the 390 wide window,
    // fontSize(14) drops to 14 * 0.8 = 11.2, and textSize then multiplies by its cap: 11.2 * 1.3 =
    // 14.56. At 1.1 the text scale is below the cap of 1.3 and applies as it is, giving 15.4.
    const Case cases[] = {
        // Mobile design size: identity.
        {390, 844, 1.0, "scale", [] { return RM::scale(); }, 1.0},
        {390, 844, 1.0, "scaled 16", [] { return RM::scaled(16); }, 16},
        {390, 844, 1.0, "fontSize 14", [] { return RM::fontSize(14); }, 14},
        {390, 844, 1.0, "caption", [] { return RM::captionFontSize(); }, 12},
        {390, 844, 1.0, "body", [] { return RM::bodyFontSize(); }, 14},
        {390, 844, 1.0, "headline", [] { return RM::headlineFontSize(); }, 28},
        {390, 844, 1.0, "iconSize 24 (small)", [] { return RM::iconSize(24); }, 21.6},
        {390, 844, 1.0, "spacing default", [] { return RM::spacing(); }, 15.6},
        {390, 844, 1.0, "spacing 10", [] { return RM::spacing(10); }, 10},
        // Desktop lengths follow the width unclamped; fonts and icons are clamped.
        {2880, 1800, 1.0, "scaled 16", [] { return RM::scaled(16); }, 32},
        {2880, 1800, 1.0, "radius 8", [] { return RM::radius(8); }, 16},
        {3840, 2160, 1.0, "scaled 16 (beyond the scale clamp)", [] { return RM::scaled(16); }, 16 * 3840.0 / 1440},
        {2880, 1800, 1.0, "fontSize 14", [] { return RM::fontSize(14); }, 16.8},
        {2880, 1800, 1.0, "iconSize 24", [] { return RM::iconSize(24); }, 36},
        {2880, 1800, 1.0, "spacing default", [] { return RM::spacing(); }, 24},
        {1200, 800, 1.0, "scale", [] { return RM::scale(); }, 1200.0 / 1440},
        {1200, 800, 1.0, "scaled 16", [] { return RM::scaled(16); }, 16 * 1200.0 / 1440},
        {1200, 800, 1.0, "fontSize 14", [] { return RM::fontSize(14); }, 14 * 1200.0 / 1440 * 1.1},
        // Desktop paddings never go below the design value; paddingOnly has no such floor.
        {1200, 800, 1.0, "symmetric h", [] { return RM::symmetricPadding({.horizontal = 16, .vertical = 8}).left(); }, 16},
        {1200, 800, 1.0, "symmetric v", [] { return RM::symmetricPadding({.horizontal = 16, .vertical = 8}).bottom(); }, 8},
        {1200, 800, 1.0, "allPadding 10", [] { return RM::allPadding(10).top(); }, 10},
        {1200, 800, 1.0, "paddingOnly left 16", [] { return RM::paddingOnly({.left = 16}).left(); }, 16 * 1200.0 / 1440},
        {2880, 1800, 1.0, "symmetric h (above design)", [] { return RM::symmetricPadding({.horizontal = 10}).right(); }, 20},
        // Tablet, landscape 1000 x 800: scale clamps up to 0.9.
        {1000, 800, 1.0, "scale", [] { return RM::scale(); }, 0.9},
        {1000, 800, 1.0, "scaled 10", [] { return RM::scaled(10); }, 9},
        {1000, 800, 1.0, "spacing default", [] { return RM::spacing(); }, 40},
        {1000, 800, 1.0, "iconSize 24", [] { return RM::iconSize(24); }, 21.6},
        {1199, 1800, 1.0, "fontSize 14 (clamped to 1.2x)", [] { return RM::fontSize(14); }, 16.8},
        // Mobile landscape 500 x 300.
        {500, 300, 1.0, "scale", [] { return RM::scale(); }, 0.85},
        {500, 300, 1.0, "scaled 10", [] { return RM::scaled(10); }, 7.65},
        {500, 300, 1.0, "allPadding 10", [] { return RM::allPadding(10).left(); }, 6.12},
        {500, 300, 1.0, "symmetric h", [] { return RM::symmetricPadding({.horizontal = 10, .vertical = 10}).left(); }, 6.885},
        {500, 300, 1.0, "symmetric v", [] { return RM::symmetricPadding({.horizontal = 10, .vertical = 10}).top(); }, 5.355},
        {500, 300, 1.0, "paddingOnly bottom 10", [] { return RM::paddingOnly({.bottom = 10}).bottom(); }, 7.65},
        {500, 300, 1.0, "iconSize 20", [] { return RM::iconSize(20); }, 14.45},
        {500, 300, 1.0, "fontSize 14", [] { return RM::fontSize(14); }, 14},
        {500, 300, 1.0, "spacing default", [] { return RM::spacing(); }, 12},
        {350, 300, 1.0, "iconSize 20 (clamped to 0.7x)", [] { return RM::iconSize(20); }, 14},
        // Mobile portrait extremes.
        {320, 700, 1.0, "fontSize 14", [] { return RM::fontSize(14); }, 11.9},
        {320, 700, 1.0, "iconSize 20 (compact)", [] { return RM::iconSize(20); }, 14.45},
        {599, 1200, 1.0, "scale", [] { return RM::scale(); }, 1.3},
        {599, 1200, 1.0, "scaled 10", [] { return RM::scaled(10); }, 13},
        {599, 1200, 1.0, "fontSize 14 (never grows)", [] { return RM::fontSize(14); }, 14},
        {599, 1200, 1.0, "iconSize 20 (clamped to 1.2x)", [] { return RM::iconSize(20); }, 24},
        // Text scale.
        {390, 844, 1.5, "fontSize 14", [] { return RM::fontSize(14); }, 11.2},
        {390, 844, 1.5, "textSize 14, 1.2", [] { return RM::textSize(14, 1.2); }, 13.44},
        {390, 844, 1.5, "textSize 14, 1.3", [] { return RM::textSize(14, 1.3); }, 14.56},
        {390, 844, 1.1, "fontSize 14", [] { return RM::fontSize(14); }, 14},
        {390, 844, 1.1, "textSize 14, 1.3", [] { return RM::textSize(14, 1.3); }, 15.4},
        {390, 844, 1.1, "textSize 14, 1.0", [] { return RM::textSize(14, 1.0); }, 14},
        {2880, 1800, 1.5, "textSize 14, 1.3 (desktop)", [] { return RM::textSize(14, 1.3); }, 13.44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " text " << c.textScale << ": " << c.what);
        // This replaces the figures of the previous row, so the rows do not depend on their order.
        // It has to come before c.value(), which reads the shared state.
        RM::init(c.w, c.h, c.textScale);
        // The expected values are products of decimal fractions that a double cannot hold exactly,
        // so they are compared with a tiny margin and not for equality.
        EXPECT_NEAR(c.value(), c.expected, 1e-9);
    }
}

TEST(ResponsiveMetrics, InitFromWidgetUsesItsWindowSize) {
    QWidget window;
    window.resize(1000, 800);
    auto* child = new QWidget(&window);
    child->resize(50, 50);
    // The child is only 50 x 50, so a width of 1000 can come only from the window that holds it.
    // The window is never shown; resize() alone sets the size that init reads.
    RM::init(child);
    EXPECT_EQ(RM::width(), 1000);
    EXPECT_EQ(RM::height(), 800);
    EXPECT_TRUE(RM::isTablet());
    EXPECT_DOUBLE_EQ(RM::unit(), 8);
}

namespace {
// Stands in for the platform's text scale with a fixed factor, so the result does not depend on
// the settings of the machine that runs the test.
struct FixedTextScale final : nimbara::TextScale {
    double value;
    explicit FixedTextScale(double v) : value(v) {}
    double factor() const override { return value; }
};
}  // namespace

TEST(ResponsiveMetrics, InitFromWidgetTakesThePlatformTextScale) {
    // Registered before init, which looks up the factor when the caller passes none. The registry
    // is shared by the whole process.
    nimbara::registerPlugin<nimbara::TextScale>(std::make_shared<FixedTextScale>(1.3));
    QWidget window;
    window.resize(390, 844);
    ResponsiveMetrics::init(&window);
    EXPECT_DOUBLE_EQ(ResponsiveMetrics::textScale(), 1.3);
    ResponsiveMetrics::init(&window, 1.0);  // an explicit scale wins
    EXPECT_DOUBLE_EQ(ResponsiveMetrics::textScale(), 1.0);
    // Takes the fixed factor out again so that later tests do not pick up 1.3. The checks above
    // use EXPECT and not ASSERT, so a failed one still lets the test reach this line.
    nimbara::PluginRegistry::clear();
}
