#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace nimbara {
class ManualClock;
}

namespace nimbara::gallery {

// One entry of the gallery: builds a whole window content for the current theme and
// metrics. `open` runs after the window is shown (dialogs are opened there).
struct GalleryPage {
    QString name;
    std::function<QWidget*()> build;
    std::function<void(QWidget* window)> open;
};

const std::vector<GalleryPage>& galleryPages();

}  // namespace nimbara::gallery
