#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/icon_outlines.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cstdlib>

#include <set>
#include <string>

using namespace nimbara;

namespace {

const char* styleName(IconStyle style) {
    switch (style) {
    case IconStyle::solid: return "solid";
    case IconStyle::regular: return "regular";
    case IconStyle::brands: return "brands";
    }
    return "?";
}

QRawFont rawFontOf(IconStyle style) {
    return QRawFont(AppIcons::fontData(style), 32);
}

}  // namespace

TEST(AppIcons, EveryGlyphExistsInTheFontOfItsStyle) {
    const QRawFont fonts[] = {rawFontOf(IconStyle::solid), rawFontOf(IconStyle::regular), rawFontOf(IconStyle::brands)};
    for (const QRawFont& f : fonts) ASSERT_TRUE(f.isValid());
    for (const auto& [name, glyph] : AppIcons::all()) {
        SCOPED_TRACE(name);
        SCOPED_TRACE(styleName(glyph.style));
        EXPECT_TRUE(fonts[static_cast<int>(glyph.style)].supportsCharacter(glyph.codePoint))
            << std::hex << static_cast<unsigned>(glyph.codePoint);
    }
}

TEST(AppIcons, NamesAreUniqueAndTheTableIsComplete) {
    std::set<std::string> names;
    for (const auto& entry : AppIcons::all()) EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // The 42 glyphs the screens share, the back arrow, the ornament's shield, and the
    // referral link and share glyphs.
    EXPECT_EQ(AppIcons::all().size(), 46u);
}

// The run-time font of a glyph must be the file of its style: solid and regular share
// a family name and differ only by weight, so a wrong weight silently shows the other
// style's glyph (or none).
TEST(AppIcons, EachStyleResolvesToItsOwnFontFile) {
    struct Case {
        IconGlyph glyph;
        IconStyle expected;
    };
    const Case cases[] = {
        {AppIcons::infoIcon, IconStyle::solid},
        {AppIcons::successIcon, IconStyle::regular},
        {AppIcons::deviceAndroidIcon, IconStyle::brands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(styleName(c.expected));
        const QRawFont resolved = QRawFont::fromFont(c.glyph.font(32));
        ASSERT_TRUE(resolved.isValid());
        const QRawFont file = rawFontOf(c.expected);
        EXPECT_EQ(resolved.familyName(), file.familyName());
        EXPECT_EQ(resolved.styleName(), file.styleName());
        EXPECT_TRUE(resolved.supportsCharacter(c.glyph.codePoint));
    }
}

TEST(AppIcons, PaintsInkInsideItsBox) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        AppIcons::checkIcon.paint(p, QRectF(0, 0, 48, 48), 32, Qt::black);
    }
    int inked = 0;
    int top = 48;
    int bottom = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++inked;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(inked, 100);  // a real glyph, not an empty or missing one
    // Roughly centred vertically.
    EXPECT_NEAR((top + bottom) / 2.0, 24.0, 5.0);
}

namespace {

QImage paintedGlyph(const IconGlyph& glyph, Qt::LayoutDirection direction) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    glyph.paint(p, QRectF(0, 0, 48, 48), 32, Qt::black, direction);
    return image;
}

// Pixels whose ink differs clearly between two images.
int inkDifference(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 128;
    return differing;
}

}  // namespace

// Pointing glyphs turn round right to left (a back arrow points right there); the others
// are drawn the same in both directions.
TEST(AppIcons, PointingGlyphsAreMirroredRightToLeft) {
    for (const IconGlyph& glyph : {AppIcons::backArrowIcon, AppIcons::chevronRightIcon, AppIcons::bonusGoIcon,
                                   AppIcons::signInIcon}) {
        EXPECT_TRUE(AppIcons::pointsAlongLine(glyph));
        const QImage ltr = paintedGlyph(glyph, Qt::LeftToRight);
        const QImage rtl = paintedGlyph(glyph, Qt::RightToLeft);
        // The mirror image, give or take the edge pixels of a glyph centred on its advance.
        EXPECT_GT(inkDifference(ltr, rtl), 40);
        EXPECT_LT(inkDifference(ltr.mirrored(true, false), rtl), 40);
    }
    for (const IconGlyph& glyph : {AppIcons::checkIcon, AppIcons::chevronDownIcon, AppIcons::arrowUpIcon}) {
        EXPECT_FALSE(AppIcons::pointsAlongLine(glyph));
        EXPECT_EQ(paintedGlyph(glyph, Qt::LeftToRight), paintedGlyph(glyph, Qt::RightToLeft));
    }
}

namespace {

// The glyph drawn from its font file, as text: the reference its outline must match.
QImage glyphFromFont(const IconGlyph& glyph, double size) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QRawFont raw(AppIcons::fontData(glyph.style), qRound(size), QFont::PreferNoHinting);
    const QList<quint32> glyphs = raw.glyphIndexesForString(glyph.text());
    if (glyphs.size() != 1) return image;
    const QRectF box(0, 0, 48, 48);
    const double x = box.center().x() - raw.advancesForGlyphIndexes(glyphs).front().x() / 2;
    const double baseline = box.center().y() + (raw.ascent() - raw.descent()) / 2;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawGlyphRun(QPointF(x, baseline), run);
    return image;
}

}  // namespace

// Glyphs listed for the build are drawn from outlines taken out of the fonts; they must
// look as the font draws them, at the place the font puts them.
TEST(AppIcons, OutlinesDrawAsTheirFontDoes) {
    ASSERT_GT(icon_outline_data::kOutlineCount, 0);
    for (int i = 0; i < icon_outline_data::kOutlineCount; ++i) {
        const IconOutline& outline = icon_outline_data::kOutlines[i];
        const IconGlyph glyph{outline.style, outline.codePoint};
        SCOPED_TRACE(styleName(glyph.style));
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(glyph.codePoint)));
        ASSERT_EQ(IconOutlines::find(glyph.style, glyph.codePoint), &outline);
        const QImage fromOutline = paintedGlyph(glyph, Qt::LeftToRight);
        const QImage fromFont = glyphFromFont(glyph, 32);
        int inked = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) inked += qAlpha(fromFont.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20);
        // Edge pixels may round apart; a shifted or wrong glyph differs in far more.
        EXPECT_LE(inkDifference(fromOutline, fromFont), 8);
    }
    // A glyph the build took no outline for is still drawn, from its font.
    EXPECT_EQ(IconOutlines::find(AppIcons::deviceAndroidIcon.style, AppIcons::deviceAndroidIcon.codePoint), nullptr);
    QImage blank(48, 48, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    EXPECT_GT(inkDifference(paintedGlyph(AppIcons::deviceAndroidIcon, Qt::LeftToRight), blank), 100);
}
