/*
 * Finds a glyph by a linear search of the built-in table and rebuilds its outline by walking an
 * element type array and a coordinate array in step.
 */
#include "app/shell/ui/theme/icon_outlines.h"

namespace nimbara {

const IconOutline* IconOutlines::find(IconStyle style, char32_t codePoint) {
    using namespace icon_outline_data;
    for (int i = 0; i < kOutlineCount; ++i)
        if (kOutlines[i].style == style && kOutlines[i].codePoint == codePoint) return &kOutlines[i];
    return nullptr;
}

QPainterPath IconOutlines::path(const IconOutline& outline) {
    using namespace icon_outline_data;
    QPainterPath path;
    // firstPoint counts single floats, not x/y pairs; p moves two floats per element.
    const float* p = kPoints + outline.firstPoint;
    const unsigned char* type = kTypes + outline.firstType;
    for (int i = 0; i < outline.typeCount; ++i, p += 2) {
        switch (type[i]) {
        case QPainterPath::MoveToElement: path.moveTo(p[0], p[1]); break;
        case QPainterPath::LineToElement: path.lineTo(p[0], p[1]); break;
        case QPainterPath::CurveToElement:
            // A cubic takes its two following data elements with it.
            if (i + 2 < outline.typeCount) {
                path.cubicTo(p[0], p[1], p[2], p[3], p[4], p[5]);
                // With the loop's own step, a curve uses three elements and six floats. One
                // lacking its two data elements is dropped.
                i += 2;
                p += 4;
            }
            break;
        default: break;
        }
    }
    return path;
}

}  // namespace nimbara
