#include "app/connection/home/pose_pictures.h"

#include "app/shell/ui/brand/bare_pixels.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

static void initPoseResources() {
    Q_INIT_RESOURCE(pose_assets);
    Q_INIT_RESOURCE(pose_pixels);
    Q_INIT_RESOURCE(pose_pixels_first);
}

namespace nimbara {

namespace {
// nimbara-pose-gen draws each pose again at these widths: the narrower as bare
// pixels (premultiplied ARGB32 rows, stored uncompressed), the wider as PNG.
constexpr int kPixelCopyWidth = 384;
constexpr int kPngCopyWidth = 768;

void ensurePoseResources() {
    static const bool loaded = [] {
        initPoseResources();
        return true;
    }();
    (void)loaded;
}

QImage readPng(const QString& path, int decodeWidth) {
    // The format named: no image plugin is loaded to guess it.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    if (decodeWidth > 0 && reader.size().isValid()) {
        const QSize source = reader.size();
        const int width = std::min(decodeWidth, source.width());
        if (width != source.width()) reader.setScaledSize(QSize(width, source.height() * width / source.width()));
    }
    return reader.read();
}
}  // namespace

QString PosePictures::sourceFor(NimbaraConnectionVisualState state, int decodeWidth) {
    const QString full = QStringLiteral(":/") + poseAsset(state);
    if (decodeWidth <= 0) return full;
    if (decodeWidth <= kPixelCopyWidth) return full.chopped(4) + QStringLiteral("-%1.argb32").arg(kPixelCopyWidth);
    if (decodeWidth <= kPngCopyWidth) return full.chopped(4) + QStringLiteral("-%1.png").arg(kPngCopyWidth);
    return full;
}

bool PosePictures::available(NimbaraConnectionVisualState state) {
    ensurePoseResources();
    // Asked of the bare-pixel copy, which a first frame reads anyway: looking up the
    // PNG reads its data's first bytes, and the system then maps a large block of the
    // library around them, megabytes of memory that nothing shows.
    return QFile::exists(sourceFor(state, kPixelCopyWidth)) || QFile::exists(QStringLiteral(":/") + poseAsset(state));
}

QImage PosePictures::image(NimbaraConnectionVisualState state, int decodeWidth) {
    ensurePoseResources();
    const QString source = sourceFor(state, decodeWidth);
    QImage image;
    if (source.endsWith(QLatin1String(".argb32"))) {
        image = readBarePixels(source, kPixelCopyWidth);
        if (!image.isNull() && decodeWidth < image.width())
            image = image.scaled(decodeWidth, decodeWidth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (QFile::exists(source)) {
        image = readPng(source, decodeWidth);
    }
    // A copy that is missing or unreadable: the full picture, scaled.
    if (image.isNull()) image = readPng(QStringLiteral(":/") + poseAsset(state), decodeWidth);
    return image;
}

}  // namespace nimbara
