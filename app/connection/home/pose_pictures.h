#pragma once

#include "app/connection/home/connection_visual_state.h"

#include <QPixmap>

namespace nimbara {

// The pose pictures carried in the resources (":/" + poseAsset(state)).
class PosePictures {
public:
    // Decoded at `decodeWidth` px wide (full size for 0); null when missing.
    static QPixmap pose(NimbaraConnectionVisualState state, int decodeWidth);
};

}  // namespace nimbara
