#pragma once

#include <QImage>
#include <QString>

namespace nimbara {

// A square picture stored as a resource of bare pixels: premultiplied ARGB32 rows in
// this machine's byte order, as the build's generators write them, so showing it
// decodes nothing. Used where it lies when stored uncompressed and aligned, else
// copied out. Null when the resource is missing or not `side` pixels square.
QImage readBarePixels(const QString& resourcePath, int side);

}  // namespace nimbara
