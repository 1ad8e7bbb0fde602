#include "app/shell/ui/theme/app_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <array>

// Resources of a static library must be registered by name; outside the namespace.
static void initFontResources() {
    Q_INIT_RESOURCE(app_fonts);
}

namespace nimbara {

namespace {

struct LoadedFonts {
    std::array<QString, 3> families;
};

int index(IconStyle style) {
    return static_cast<int>(style);
}

const LoadedFonts& loadedFonts() {
    static const LoadedFonts fonts = [] {
        initFontResources();
        LoadedFonts f;
        for (IconStyle style : {IconStyle::solid, IconStyle::regular, IconStyle::brands}) {
            const int id = QFontDatabase::addApplicationFont(AppIcons::resourcePath(style));
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (families.isEmpty())
                qWarning("icon font %s could not be loaded", qPrintable(AppIcons::resourcePath(style)));
            f.families[static_cast<size_t>(index(style))] = families.value(0);
        }
        return f;
    }();
    return fonts;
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

void IconGlyph::paint(QPainter& painter, const QRectF& box, double size, const QColor& color) const {
    const QFont f = font(size);
    const QFontMetricsF fm(f);
    const QString t = text();
    // Centre the advance horizontally and the em box (ascent + descent) vertically.
    const double x = box.center().x() - fm.horizontalAdvance(t) / 2;
    const double baseline = box.center().y() + (fm.ascent() - fm.descent()) / 2;
    painter.save();
    painter.setFont(f);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), t);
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
    };
    return entries;
}

QString AppIcons::family(IconStyle style) {
    return loadedFonts().families[static_cast<size_t>(index(style))];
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
