#include "app/connection/home/pose_pictures.h"

#include <QFile>
#include <QImageReader>
#include <QPixmapCache>

#include <algorithm>
#include <array>

static void initPoseResources() { Q_INIT_RESOURCE(pose_assets); }

namespace nimbara {

namespace {
// The widths nimbara-pose-gen draws the copies at, narrowest first.
constexpr std::array<int, 2> kCopyWidths{384, 768};

void ensurePoseResources() {
    static const bool loaded = [] {
        initPoseResources();
        return true;
    }();
    (void)loaded;
}
}  // namespace

QString PosePictures::sourceFor(NimbaraConnectionVisualState state, int decodeWidth) {
    const QString full = QStringLiteral(":/") + poseAsset(state);
    if (decodeWidth <= 0) return full;
    for (const int width : kCopyWidths)
        if (decodeWidth <= width) return full.chopped(4) + QStringLiteral("-%1.png").arg(width);
    return full;
}

bool PosePictures::available(NimbaraConnectionVisualState state) {
    ensurePoseResources();
    return QFile::exists(QStringLiteral(":/") + poseAsset(state));
}

QPixmap PosePictures::pose(NimbaraConnectionVisualState state, int decodeWidth) {
    ensurePoseResources();
    const QString key = QStringLiteral("connection-pose-%1-%2").arg(visualStateName(state)).arg(decodeWidth);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QString path = sourceFor(state, decodeWidth);
    if (!QFile::exists(path)) path = QStringLiteral(":/") + poseAsset(state);
    // The format named: no image plugin is loaded to guess it.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    if (decodeWidth > 0 && reader.size().isValid()) {
        const QSize source = reader.size();
        const int width = std::min(decodeWidth, source.width());
        if (width != source.width()) reader.setScaledSize(QSize(width, source.height() * width / source.width()));
    }
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace nimbara
