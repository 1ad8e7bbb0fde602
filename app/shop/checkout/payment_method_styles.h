#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QPainter;

namespace nimbara {

class AppLocalizations;

// The payment methods the service names, with the ids it uses for them.
enum class PaymentMethod { balance, card, alipay, wechat, klarna, afterpay, auBecsDebit, link, zip, apple };

// "PaymentMethod.balance", ...
QString paymentMethodText(PaymentMethod method);
// "balance", "card", "alipay", "wechat_pay", "klarna", "afterpay_clearpay", "au_becs_debit", "link", "zip", "apple".
QString paymentMethodId(PaymentMethod method);
std::optional<PaymentMethod> paymentMethodForId(const QString& id);

struct PaymentMethodStyle {
    QString id;
    IconGlyph icon;
    QColor color;
    bool enabled = true;
};

// Every method's id, icon and colour; made once.
const std::map<PaymentMethod, PaymentMethodStyle>& paymentMethodStyles();
IconGlyph paymentMethodIcon(PaymentMethod method);

// A payment brand's small mark, in its own colour.
struct BrandMark {
    IconGlyph icon;
    QColor color;
};

// The glyphs of the checkout's payment marks.
struct PaymentIcons {
    static constexpr IconGlyph card{IconStyle::regular, 0xF09D};
    static constexpr IconGlyph wallet{IconStyle::solid, 0xF555};
    static constexpr IconGlyph alipay{IconStyle::brands, 0xF642};
    static constexpr IconGlyph wechat{IconStyle::brands, 0xF1D7};
    static constexpr IconGlyph applePay{IconStyle::brands, 0xF415};
    static constexpr IconGlyph letterK{IconStyle::solid, 0x4B};
    static constexpr IconGlyph letterA{IconStyle::solid, 0x41};
    static constexpr IconGlyph letterZ{IconStyle::solid, 0x5A};
    static constexpr IconGlyph bank{IconStyle::solid, 0xF19C};
    static constexpr IconGlyph link{IconStyle::solid, 0xF0C1};
    static constexpr IconGlyph visa{IconStyle::brands, 0xF1F0};
    static constexpr IconGlyph mastercard{IconStyle::brands, 0xF1F1};
    static constexpr IconGlyph amex{IconStyle::brands, 0xF1F3};
    static constexpr IconGlyph discover{IconStyle::brands, 0xF1F2};
    static constexpr IconGlyph jcb{IconStyle::brands, 0xF24B};
    static constexpr IconGlyph gift{IconStyle::solid, 0xF06B};
    static constexpr IconGlyph lock{IconStyle::solid, 0xF023};
    static constexpr IconGlyph tag{IconStyle::solid, 0xF02B};
    static constexpr IconGlyph warning{IconStyle::solid, 0xF071};
    static constexpr IconGlyph circleCheck{IconStyle::solid, 0xF058};
    static constexpr IconGlyph check{IconStyle::solid, 0xF00C};
};

// Draws a brand mark `side` high in `box`; on a dark theme on a light chip, as card
// brands show their marks, so a dark mark stays readable.
void paintBrandMark(QPainter& painter, const QRectF& box, const BrandMark& mark, double side, bool onDark);

// The three marks a card tile and an empty card number show: Visa, Mastercard,
// American Express.
const std::vector<BrandMark>& cardBrandPreview();

// One tile of the method list.
struct PaymentMethodTileContent {
    QString id;
    QColor color;
    IconGlyph icon;
    QString label;
    std::optional<QString> subtitle;
    std::vector<BrandMark> brandMarks;
    bool enabled = true;
};

// The tiles of an order's methods, in the service's order: the store build leads
// with the in-app purchase tile and keeps only "balance" of the rest; ids without a
// tile, and "apple", are left out. `balanceEnough` decides the balance tile;
// `balanceText` is the balance as money.
std::vector<PaymentMethodTileContent> paymentMethodTiles(const AppLocalizations& texts, const QStringList& methods,
                                                      bool appStoreBuild, bool dark, bool balanceEnough,
                                                      const QString& balanceText);

}  // namespace nimbara
