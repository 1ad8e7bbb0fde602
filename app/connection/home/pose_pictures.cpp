#include "app/connection/home/pose_pictures.h"

#include <QImageReader>
#include <QPixmapCache>

static void initPoseResources() { Q_INIT_RESOURCE(pose_assets); }

namespace nimbara {

QPixmap PosePictures::pose(NimbaraConnectionVisualState state, int decodeWidth) {
    static const bool loaded = [] {
        initPoseResources();
        return true;
    }();
    (void)loaded;
    const QString path = QStringLiteral(":/") + poseAsset(state);
    const QString key = QStringLiteral("connection-pose-%1-%2").arg(visualStateName(state)).arg(decodeWidth);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QImageReader reader(path);
    if (decodeWidth > 0 && reader.size().isValid()) {
        const QSize full = reader.size();
        const int width = std::min(decodeWidth, full.width());
        reader.setScaledSize(QSize(width, full.height() * width / full.width()));
    }
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace nimbara
