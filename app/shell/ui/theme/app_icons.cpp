#include "app/shell/ui/theme/app_icons.h"

#include "app/shell/ui/theme/icon_outlines.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIcon>
#include <QPixmap>
#include <QPainter>
#include <QRawFont>
#include <QResource>

#include <array>
#include <optional>

// Resources of a static library must be registered by name; outside the namespace.
static void initFontResources() {
    Q_INIT_RESOURCE(app_fonts);
}

namespace nimbara {

namespace {

int index(IconStyle style) {
    return static_cast<int>(style);
}

// The font file of a style. An uncompressed resource is read where it lies: no copy
// of the font file (the font database and FreeType then share those bytes too).
QByteArray fontBytes(IconStyle style) {
    initFontResources();
    const QResource resource(AppIcons::resourcePath(style));
    return resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
               ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
               : AppIcons::fontData(style);
}

// Each style's font is loaded on the first use of that style: a screen that shows no
// brand glyph never parses the brands font.
const QString& loadedFamily(IconStyle style) {
    static std::array<std::optional<QString>, 3> families;
    std::optional<QString>& family = families[static_cast<size_t>(index(style))];
    if (!family) {
        static const bool registered = [] {
            initFontResources();
            return true;
        }();
        (void)registered;
        // From the bytes, not the resource's name: by name the database keeps one copy
        // of the file and FreeType reads another when the font is first drawn.
        const int id = QFontDatabase::addApplicationFontFromData(fontBytes(style));
        const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (names.isEmpty()) qWarning("icon font %s could not be loaded", qPrintable(AppIcons::resourcePath(style)));
        family = names.value(0);
    }
    return *family;
}

}  // namespace

QString IconGlyph::text() const {
    return QString::fromUcs4(&codePoint, 1);
}

QFont IconGlyph::font(double pixelSize) const {
    QFont f(AppIcons::family(style));
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(static_cast<QFont::Weight>(AppIcons::weight(style)));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {
// The glyph's font straight from its file, without the font database: painting an
// icon then needs no look-up among the system's fonts (which costs the first frame
// a full scan of them). One face per style, sized per call.
const QRawFont& rawFace(IconStyle style) {
    static std::array<std::optional<QRawFont>, 3> faces;
    std::optional<QRawFont>& face = faces[static_cast<size_t>(index(style))];
    if (!face) face.emplace(fontBytes(style), 16, QFont::PreferNoHinting);
    return *face;
}
}  // namespace

void IconGlyph::paint(QPainter& painter, const QRectF& box, double size, const QColor& color) const {
    if (const IconOutline* outline = IconOutlines::find(style, codePoint)) {
        const double scale = qMax(1, qRound(size)) / IconOutlines::kReferenceSize;
        // As from the font: the advance centred across, the em box (ascent + descent) down.
        const double x = box.center().x() - outline->advance * scale / 2;
        const double baseline = box.center().y() + (outline->ascent - outline->descent) * scale / 2;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(x, baseline);
        painter.scale(scale, scale);
        painter.fillPath(IconOutlines::path(*outline), color);
        painter.restore();
        return;
    }
    QRawFont raw = rawFace(style);
    raw.setPixelSize(qMax(1, qRound(size)));
    const QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(text()) : QList<quint32>();
    if (glyphs.size() != 1 || glyphs.front() == 0) return;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    // Centre the advance horizontally and the em box (ascent + descent) vertically.
    const double x = box.center().x() - advances.front().x() / 2;
    const double baseline = box.center().y() + (raw.ascent() - raw.descent()) / 2;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    painter.save();
    painter.setPen(color);
    painter.drawGlyphRun(QPointF(x, baseline), run);
    painter.restore();
}

void IconGlyph::paint(QPainter& painter, const QRectF& box, double size, const QColor& color,
                      Qt::LayoutDirection direction) const {
    if (direction != Qt::RightToLeft || !AppIcons::pointsAlongLine(*this)) {
        paint(painter, box, size, color);
        return;
    }
    painter.save();
    painter.translate(box.center().x(), 0);
    painter.scale(-1, 1);
    painter.translate(-box.center().x(), 0);
    paint(painter, box, size, color);
    painter.restore();
}

QIcon IconGlyph::icon(double size, const QColor& color, Qt::LayoutDirection direction) const {
    constexpr int kScale = 2;
    const int side = qMax(1, qRound(size)) * kScale;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, side, side), side * 0.9, color, direction);
    }
    pixmap.setDevicePixelRatio(kScale);
    return QIcon(pixmap);
}

bool AppIcons::pointsAlongLine(const IconGlyph& glyph) {
    return glyph == backArrowIcon || glyph == chevronRightIcon || glyph == bonusGoIcon || glyph == signInIcon;
}

QPainterPath IconGlyph::path(double size) const {
    const QFont f = font(size);
    const QFontMetricsF fm(f);
    QPainterPath p;
    p.addText(QPointF(0, fm.ascent()), f, text());
    return p;
}

const std::vector<AppIcons::Entry>& AppIcons::all() {
    static const std::vector<Entry> entries = {
        {"successIcon", successIcon},
        {"infoIcon", infoIcon},
        {"warningIcon", warningIcon},
        {"errorIcon", errorIcon},
        {"copyIcon", copyIcon},
        {"checkIcon", checkIcon},
        {"signInIcon", signInIcon},
        {"bonusGoIcon", bonusGoIcon},
        {"membershipActiveIcon", membershipActiveIcon},
        {"membershipExpiredIcon", membershipExpiredIcon},
        {"membershipTrialIcon", membershipTrialIcon},
        {"membershipUpgradeIcon", membershipUpgradeIcon},
        {"chevronRightIcon", chevronRightIcon},
        {"chevronDownIcon", chevronDownIcon},
        {"privacyIcon", privacyIcon},
        {"documentIcon", documentIcon},
        {"languageIcon", languageIcon},
        {"lightThemeIcon", lightThemeIcon},
        {"darkThemeIcon", darkThemeIcon},
        {"userIcon", userIcon},
        {"passwordHiddenIcon", passwordHiddenIcon},
        {"passwordShownIcon", passwordShownIcon},
        {"lockIcon", lockIcon},
        {"emailIcon", emailIcon},
        {"deviceIosIcon", deviceIosIcon},
        {"deviceAndroidIcon", deviceAndroidIcon},
        {"deviceMacIcon", deviceMacIcon},
        {"deviceWindowsIcon", deviceWindowsIcon},
        {"deviceLinuxIcon", deviceLinuxIcon},
        {"deviceDesktopIcon", deviceDesktopIcon},
        {"deviceTabletIcon", deviceTabletIcon},
        {"deviceOtherIcon", deviceOtherIcon},
        {"walletIcon", walletIcon},
        {"walletCommissionIcon", walletCommissionIcon},
        {"walletDepositIcon", walletDepositIcon},
        {"walletWithdrawalIcon", walletWithdrawalIcon},
        {"walletPurchaseIcon", walletPurchaseIcon},
        {"walletOtherIcon", walletOtherIcon},
        {"arrowUpIcon", arrowUpIcon},
        {"refreshIcon", refreshIcon},
        {"tagIcon", tagIcon},
        {"orderIcon", orderIcon},
        {"backArrowIcon", backArrowIcon},
        {"shieldIcon", shieldIcon},
        {"linkIcon", linkIcon},
        {"shareIcon", shareIcon},
    };
    return entries;
}

QString AppIcons::family(IconStyle style) {
    return loadedFamily(style);
}

int AppIcons::weight(IconStyle style) {
    return style == IconStyle::solid ? 900 : 400;
}

QString AppIcons::resourcePath(IconStyle style) {
    switch (style) {
    case IconStyle::solid: return QStringLiteral(":/nimbara/fonts/fa-solid-900.ttf");
    case IconStyle::regular: return QStringLiteral(":/nimbara/fonts/fa-regular-400.ttf");
    case IconStyle::brands: return QStringLiteral(":/nimbara/fonts/fa-brands-400.ttf");
    }
    return {};
}

QByteArray AppIcons::fontData(IconStyle style) {
    initFontResources();
    QFile file(resourcePath(style));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace nimbara
