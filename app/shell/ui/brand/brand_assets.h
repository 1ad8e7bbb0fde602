#pragma once

#include <QPixmap>
#include <QString>

namespace nimbara {

// The service's logo, drawn by tools/logo at build time and carried in the
// resources as "assets/logo.png".
class BrandAssets {
public:
    static inline const QString kLogoAsset = QStringLiteral("assets/logo.png");
    static inline const QString kLogoResource = QStringLiteral(":/assets/logo.png");

    // Registers the resources (idempotent); views that load the asset by path call it.
    static void ensureLoaded();
    // 112 px square, as bare premultiplied ARGB32 rows.
    static inline const QString kSmallLogoResource = QStringLiteral(":/assets/logo-112.argb32");
    static constexpr int kSmallLogoSide = 112;

    // The logo decoded at `decodeSide` px square (the image's own size for 0); a null
    // pixmap when the resource is missing. Sides up to 112 come from the small copy,
    // bare pixels that need no decoding at all.
    static QPixmap logo(int decodeSide = 0);
    // The logo decoded at `decodeSide`, then scaled to `shown` device pixels: only the
    // small copy is kept.
    static QPixmap logoShownAt(int decodeSide, QSize shown);
};

}  // namespace nimbara
