#pragma once

#include <functional>

class QWidget;

namespace nimbara {

// Runs `callback` after the next frame of the window that `view` is in: once that
// window has painted, on the next turn of the event loop. It does not ask for a
// frame; a window that is not shown yet runs it after its first frame. Nothing
// runs when `view` is gone by then.
void addPostFrameCallback(QWidget* view, std::function<void()> callback);

}  // namespace nimbara
