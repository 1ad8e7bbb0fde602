/*
 * Checks window sizing and placement as pure arithmetic on screen rectangles, so no real display
 * is needed. A table drives the normal path from frames to minimum size to centred placement;
 * separate cases cover absent or empty screens and rounding.
 */
#include "host/window_geometry.h"

#include <gtest/gtest.h>

using namespace nimbara::window_geometry;

namespace {
// Wide, short screens are limited by height: 3000x800 leaves 775 visible, so its minimum is
// 1254x775 rather than 1500 wide.
struct Row {
    double fullW, fullH;
    double minW, minH;
    double contentW, contentH;
};
// Screens whose visible frame is 25 points lower than the full frame (a top panel).
const Row kRows[] = {
    {1440, 900, 720, 445, 836, 517},     {1280, 800, 720, 445, 743, 459},
    {1024, 768, 720, 445, 720, 445},     {1920, 1080, 960, 593, 1058, 654},
    {2560, 1440, 1280, 791, 1410, 871},  {3440, 1440, 1720, 1063, 1720, 1063},
    {3000, 800, 1254, 775, 1254, 775},
};
}  // namespace

TEST(WindowGeometry, ScreenTable) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.fullW << "x" << r.fullH);
        ScreenFrames screen{QRectF(0, 0, r.fullW, r.fullH), QRectF(0, 25, r.fullW, r.fullH - 25)};
        EXPECT_EQ(quarterScreenContentMinSize(screen), QSizeF(r.minW, r.minH));
        const Placement p = initialPlacement(screen);
        EXPECT_EQ(p.contentSize, QSizeF(r.contentW, r.contentH));
        // Stops here when empty, because the next line dereferences the optional.
        ASSERT_TRUE(p.minimumSize);
        EXPECT_EQ(*p.minimumSize, QSizeF(r.minW, r.minH));
        EXPECT_TRUE(p.constrained);
        // Centred in the visible frame.
        ASSERT_TRUE(p.origin);
        EXPECT_DOUBLE_EQ(p.origin->x() + r.contentW / 2, r.fullW / 2);
        // For 1440x900 the visible centre is 25 + 437.5 = 462.5, so a 517-high window starts at y
        // = 204.
        EXPECT_DOUBLE_EQ(p.origin->y() + r.contentH / 2, 25 + (r.fullH - 25) / 2);
    }
}

TEST(WindowGeometry, NoScreenAndDegenerateScreens) {
    const Placement p = initialPlacement(std::nullopt);
    EXPECT_EQ(p.contentSize, QSizeF(460, 830));
    EXPECT_FALSE(p.minimumSize);
    EXPECT_FALSE(p.constrained);
    EXPECT_FALSE(p.origin);

    EXPECT_EQ(quarterScreenContentMinSize(std::nullopt), QSizeF(720, 445));
    // A zero-width visible frame gets the same fallback as no screen, even though the full frame
    // is valid.
    EXPECT_EQ(quarterScreenContentMinSize(ScreenFrames{QRectF(0, 0, 100, 100), QRectF(0, 0, 0, 100)}), QSizeF(720, 445));
}

TEST(WindowGeometry, RoundsHalvesAwayFromZero) {
    // Half-to-even rounding would give 720 and 444 here.
    EXPECT_EQ(roundedSize(720.5, 444.5), QSizeF(721, 445));
    EXPECT_EQ(roundedSize(720.49, 444.51), QSizeF(720, 445));
    EXPECT_DOUBLE_EQ(kFloorHeight, 720 / kPhi);
}
