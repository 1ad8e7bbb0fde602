#pragma once

#include "app/connection/home/connection_visual_state.h"

#include <QImage>
#include <QString>

namespace nimbara {

// The pose pictures carried in the resources (":/" + poseAsset(state)), with copies
// drawn at smaller widths beside each.
class PosePictures {
public:
    // Decoded at `decodeWidth` px wide (full size for 0); null when missing. A width
    // that a smaller copy covers is read from that copy, not from the full picture;
    // the bare-pixel copy at its own width is used where it lies in the resources,
    // without a copy. Nothing is kept: the caller holds the pictures it shows.
    static QImage image(NimbaraConnectionVisualState state, int decodeWidth);
    // The resource a decode at `decodeWidth` reads: the narrowest copy at least that
    // wide, else the full picture.
    static QString sourceFor(NimbaraConnectionVisualState state, int decodeWidth);
    // Whether the state's picture is in the resources (nothing is decoded).
    static bool available(NimbaraConnectionVisualState state);
};

}  // namespace nimbara
