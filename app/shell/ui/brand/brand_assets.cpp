/*
 * Serves the logo at a requested size through Qt's global pixmap cache. logo() registers the
 * resources, then takes small sizes from bare pixels and others from the PNG; logoShownAt() scales
 * that result to its display size and caches it under a key of its own.
 */
#include "app/shell/ui/brand/brand_assets.h"

#include "app/shell/ui/brand/bare_pixels.h"

#include <QFile>
#include <QImageReader>
#include <QPixmapCache>

// Stays outside the namespace because Q_INIT_RESOURCE declares a global function and cannot be
// used inside one.
static void initBrandResources() { Q_INIT_RESOURCE(brand_assets); }

namespace nimbara {

void BrandAssets::ensureLoaded() {
    // The static's initialiser runs once, on the first call; later calls only pass over it.
    static const bool loaded = [] {
        initBrandResources();
        return true;
    }();
    (void)loaded;
}

QPixmap BrandAssets::logo(int decodeSide) {
    ensureLoaded();
    const QString key = QStringLiteral("nimbara-logo-%1").arg(decodeSide);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QImage image;
    if (decodeSide > 0 && decodeSide <= kSmallLogoSide) {
        image = readBarePixels(kSmallLogoResource, kSmallLogoSide);
        // Side 112 is used unscaled; side 40 is shrunk from 112.
        if (!image.isNull() && decodeSide < kSmallLogoSide)
            image = image.scaled(decodeSide, decodeSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        // The format named: no image plugin is loaded to guess it.
        QImageReader reader(kLogoResource, "png");
        reader.setAutoDetectImageFormat(false);
        if (decodeSide > 0) reader.setScaledSize(QSize(decodeSide, decodeSide));
        image = reader.read();
    }
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    // Large decodes are for scaling down once; keeping them would hold megabytes.
    if (decodeSide > 0 && decodeSide <= 256) QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap BrandAssets::logoShownAt(int decodeSide, QSize shown) {
    // Both the decode side and the shown size are in the key, since either changes the pixels.
    const QString key = QStringLiteral("nimbara-logo-%1-%2x%3").arg(decodeSide).arg(shown.width()).arg(shown.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    // For a decode side of 512 shown at 48x48, logo() does not cache the 512 px pixmap, so it is
    // freed on return and the 48 px one stays.
    const QPixmap decoded = logo(decodeSide);
    if (decoded.isNull()) return {};
    QPixmap small = decoded.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, small);
    return small;
}

}  // namespace nimbara
