/*
 * Wraps a resource's bytes directly as an image when their layout allows it, and otherwise unpacks
 * them and returns an image with its own memory.
 */
#include "app/shell/ui/brand/bare_pixels.h"

#include <QByteArray>
#include <QResource>

namespace nimbara {

QImage readBarePixels(const QString& resourcePath, int side) {
    const QResource resource(resourcePath);
    if (!resource.isValid() || side <= 0) return {};
    // Widened before multiplying so a large side cannot overflow int; side 112 gives 50176 bytes.
    const qint64 bytes = qint64(side) * side * 4;
    constexpr auto format = QImage::Format_ARGB32_Premultiplied;
    if (resource.compressionAlgorithm() == QResource::NoCompression && resource.size() == bytes &&
        reinterpret_cast<quintptr>(resource.data()) % alignof(quint32) == 0)
        return QImage(resource.data(), side, side, side * 4, format);
    const QByteArray data = resource.uncompressedData();
    if (data.size() != bytes) return {};
    // The image only borrows the bytes of `data`, which die on return, hence copy().
    return QImage(reinterpret_cast<const uchar*>(data.constData()), side, side, side * 4, format).copy();
}

}  // namespace nimbara
