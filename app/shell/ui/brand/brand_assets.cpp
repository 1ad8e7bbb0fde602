#include "app/shell/ui/brand/brand_assets.h"

#include <QFile>
#include <QImageReader>
#include <QPixmapCache>

static void initBrandResources() { Q_INIT_RESOURCE(brand_assets); }

namespace nimbara {

void BrandAssets::ensureLoaded() {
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
    QImageReader reader(kLogoResource);
    if (decodeSide > 0) reader.setScaledSize(QSize(decodeSide, decodeSide));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace nimbara
