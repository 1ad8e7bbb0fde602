#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <vector>

class QIcon;
class QPainter;

namespace nimbara {

// The three styles of the icon font, each its own font file.
enum class IconStyle { solid, regular, brands };

// One glyph of the icon font.
struct IconGlyph {
    IconStyle style = IconStyle::solid;
    char32_t codePoint = 0;

    QString text() const;
    // The icon font of this glyph's style at `pixelSize`.
    QFont font(double pixelSize) const;
    // Draws the glyph centred in `box`, `size` px high, in `color`.
    void paint(QPainter& painter, const QRectF& box, double size, const QColor& color) const;
    // The same, mirrored left to right in a right-to-left layout when the glyph points
    // along the line of text (AppIcons::pointsAlongLine): back, chevrons, arrows.
    void paint(QPainter& painter, const QRectF& box, double size, const QColor& color,
               Qt::LayoutDirection direction) const;
    // The glyph's outline, `size` px em square, with its em box at the origin.
    QPainterPath path(double size) const;
    // The glyph as a button's icon, `size` px square, drawn sharp at twice that: a
    // button beside its text draws it in the icon font, not in the text's.
    QIcon icon(double size, const QColor& color, Qt::LayoutDirection direction = Qt::LeftToRight) const;

    friend bool operator==(const IconGlyph&, const IconGlyph&) = default;
};

// The glyphs the screens share (Font Awesome Free 6). The fonts are loaded from
// the module's resources on the first use of any glyph's font.
class AppIcons {
public:
    static constexpr IconGlyph successIcon{IconStyle::regular, 0xF058};
    static constexpr IconGlyph infoIcon{IconStyle::solid, 0xF05A};
    static constexpr IconGlyph warningIcon{IconStyle::solid, 0xF071};
    static constexpr IconGlyph errorIcon{IconStyle::solid, 0xF06A};
    static constexpr IconGlyph copyIcon{IconStyle::regular, 0xF0C5};
    static constexpr IconGlyph checkIcon{IconStyle::solid, 0xF00C};
    static constexpr IconGlyph signInIcon{IconStyle::solid, 0xF2F6};
    static constexpr IconGlyph bonusGoIcon{IconStyle::solid, 0xF0A9};
    static constexpr IconGlyph membershipActiveIcon{IconStyle::regular, 0xF2C2};
    static constexpr IconGlyph membershipExpiredIcon{IconStyle::regular, 0xF057};
    static constexpr IconGlyph membershipTrialIcon{IconStyle::solid, 0xF1DA};
    static constexpr IconGlyph membershipUpgradeIcon{IconStyle::solid, 0xF0AA};
    static constexpr IconGlyph chevronRightIcon{IconStyle::solid, 0xF054};
    static constexpr IconGlyph chevronDownIcon{IconStyle::solid, 0xF078};
    static constexpr IconGlyph privacyIcon{IconStyle::solid, 0xF3ED};
    static constexpr IconGlyph documentIcon{IconStyle::regular, 0xF15C};
    static constexpr IconGlyph languageIcon{IconStyle::solid, 0xF1AB};
    static constexpr IconGlyph speedIcon{IconStyle::solid, 0xF625};
    static constexpr IconGlyph lightThemeIcon{IconStyle::regular, 0xF185};
    static constexpr IconGlyph darkThemeIcon{IconStyle::regular, 0xF186};
    static constexpr IconGlyph userIcon{IconStyle::regular, 0xF007};
    static constexpr IconGlyph passwordHiddenIcon{IconStyle::regular, 0xF070};
    static constexpr IconGlyph passwordShownIcon{IconStyle::regular, 0xF06E};
    static constexpr IconGlyph lockIcon{IconStyle::solid, 0xF023};
    static constexpr IconGlyph emailIcon{IconStyle::regular, 0xF0E0};
    static constexpr IconGlyph deviceIosIcon{IconStyle::solid, 0xF3CF};
    static constexpr IconGlyph deviceAndroidIcon{IconStyle::brands, 0xF17B};
    static constexpr IconGlyph deviceMacIcon{IconStyle::solid, 0xF109};
    static constexpr IconGlyph deviceWindowsIcon{IconStyle::brands, 0xF17A};
    static constexpr IconGlyph deviceLinuxIcon{IconStyle::solid, 0xE4E5};
    static constexpr IconGlyph deviceDesktopIcon{IconStyle::solid, 0xF390};
    static constexpr IconGlyph deviceTabletIcon{IconStyle::solid, 0xF3FB};
    static constexpr IconGlyph deviceOtherIcon{IconStyle::solid, 0xF3CD};
    static constexpr IconGlyph walletIcon{IconStyle::solid, 0xF555};
    static constexpr IconGlyph walletCommissionIcon{IconStyle::solid, 0xF06B};
    static constexpr IconGlyph walletDepositIcon{IconStyle::solid, 0xF055};
    static constexpr IconGlyph walletWithdrawalIcon{IconStyle::solid, 0xF056};
    static constexpr IconGlyph walletPurchaseIcon{IconStyle::solid, 0xF07A};
    static constexpr IconGlyph walletOtherIcon{IconStyle::solid, 0xF543};
    static constexpr IconGlyph arrowUpIcon{IconStyle::solid, 0xF062};
    static constexpr IconGlyph refreshIcon{IconStyle::solid, 0xF021};
    static constexpr IconGlyph tagIcon{IconStyle::solid, 0xF02B};
    static constexpr IconGlyph orderIcon{IconStyle::solid, 0xF290};
    // The back arrow of FloatingBackButton.
    static constexpr IconGlyph backArrowIcon{IconStyle::solid, 0xF060};
    // The shield of the page frame's corner ornament (drawn as an outline).
    static constexpr IconGlyph shieldIcon{IconStyle::solid, 0xF132};
    // A link, and handing something on (the referral links and poster).
    static constexpr IconGlyph linkIcon{IconStyle::solid, 0xF0C1};
    static constexpr IconGlyph shareIcon{IconStyle::solid, 0xF1E0};

    struct Entry {
        const char* name;
        IconGlyph glyph;
    };
    // Glyphs that point forward or back along a line of text; a right-to-left layout
    // shows them mirrored (a back arrow points right there).
    static bool pointsAlongLine(const IconGlyph& glyph);

    // Every glyph above, by name.
    static const std::vector<Entry>& all();

    // Family name of a style's font (loads the fonts on first use).
    static QString family(IconStyle style);
    static int weight(IconStyle style);
    // The font file of a style, as shipped in the resources.
    static QByteArray fontData(IconStyle style);
    static QString resourcePath(IconStyle style);
};

}  // namespace nimbara
