#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QPainterPath>

namespace nimbara {

// An icon glyph's outline, taken out of its font at build time (tools/glyphs, from
// icon_outlines.txt): in pixels at IconOutlines::kReferenceSize px, y down from the
// baseline, with the glyph's advance and its face's ascent and descent.
struct IconOutline {
    IconStyle style;
    char32_t codePoint;
    float advance;
    float ascent;
    float descent;
    int firstType;
    int typeCount;
    int firstPoint;
};

// Drawing a glyph from its outline loads no font: the first frame that shows icons
// would otherwise open and set up a font face for each style it uses.
class IconOutlines {
public:
    static constexpr double kReferenceSize = 1000;

    // The glyph's outline; null when the build took none out for it.
    static const IconOutline* find(IconStyle style, char32_t codePoint);
    // Its path at the reference size.
    static QPainterPath path(const IconOutline& outline);
};

namespace icon_outline_data {
extern const unsigned char kTypes[];
extern const float kPoints[];
extern const IconOutline kOutlines[];
extern const int kOutlineCount;
}  // namespace icon_outline_data

}  // namespace nimbara
