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
    // The logo decoded at `decodeSide` px square (the image's own size for 0); a null
    // pixmap when the resource is missing.
    static QPixmap logo(int decodeSide = 0);
};

}  // namespace nimbara
