#pragma once

#include <optional>

class QAbstractScrollArea;

namespace nimbara {

// How a scroll view answers drags at its ends.
enum class ScrollPhysics {
    clamping,          // stops at the ends, no bounce
    alwaysScrollable,  // clamping, but takes drags even when the content fits (pull-to-refresh)
    neverScrollable,   // does not scroll
};

// The app-wide scroll behaviour: scroll views that set no physics clamp at their ends
// (no overscroll bounce) and show no overscroll indicator. Touch drags scroll; the
// scroll bar is a thin themed one.
class AppScrollBehavior {
public:
    static constexpr ScrollPhysics defaultPhysics = ScrollPhysics::clamping;

    static void apply(QAbstractScrollArea* area, std::optional<ScrollPhysics> physics = std::nullopt);
    static ScrollPhysics physicsOf(const QAbstractScrollArea* area);
};

}  // namespace nimbara
