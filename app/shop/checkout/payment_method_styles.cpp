/*
 * Translates payment methods between enum values, service ids and what the checkout draws for
 * them. kMethods is the one source of names and ids, and the style map takes its ids from there.
 * paymentMethodTiles() runs the other way: it turns each service id into an enum value, then into
 * a tile with texts, colour and icon. A new method therefore needs a kMethods row, a style entry
 * and a case in that switch.
 */
#include "app/shop/checkout/payment_method_styles.h"

#include "app/catalogue/app_localizations.h"

#include <QPainter>
#include <QStringList>

#include <array>

namespace nimbara {

namespace {

// The name goes into paymentMethodText() and the id is what the service sends. They differ for
// wechat, afterpay and auBecsDebit, so one can't stand in for the other.
struct MethodName {
    PaymentMethod method;
    const char* name;
    const char* id;
};

// The size is written out: a row too many doesn't compile, while a row too few leaves an entry
// with null strings. Change the number together with the rows.
constexpr std::array<MethodName, 10> kMethods{{
    {PaymentMethod::balance, "balance", "balance"},
    {PaymentMethod::card, "card", "card"},
    {PaymentMethod::alipay, "alipay", "alipay"},
    {PaymentMethod::wechat, "wechat", "wechat_pay"},
    {PaymentMethod::klarna, "klarna", "klarna"},
    {PaymentMethod::afterpay, "afterpay", "afterpay_clearpay"},
    {PaymentMethod::auBecsDebit, "auBecsDebit", "au_becs_debit"},
    {PaymentMethod::link, "link", "link"},
    {PaymentMethod::zip, "zip", "zip"},
    {PaymentMethod::apple, "apple", "apple"},
}};

const MethodName& entry(PaymentMethod method) {
    for (const MethodName& m : kMethods)
        if (m.method == method) return m;
    // A value without a row is treated as balance, the first row.
    return kMethods.front();
}

// Brand names read the same in every language.
const QString kApplePay = QStringLiteral("Apple Pay");
const QString kKlarna = QStringLiteral("Klarna");
const QString kAfterpay = QStringLiteral("Afterpay");
const QString kAuBankDebit = QStringLiteral("AU Bank Debit");
const QString kLink = QStringLiteral("Link");
const QString kZip = QStringLiteral("Zip");

}  // namespace

// For wechat this gives "PaymentMethod.wechat", while paymentMethodId() gives "wechat_pay".
QString paymentMethodText(PaymentMethod method) {
    return QStringLiteral("PaymentMethod.") + QLatin1String(entry(method).name);
}

QString paymentMethodId(PaymentMethod method) { return QLatin1String(entry(method).id); }

// Matches the whole id, case included. "wechat_pay" finds a method, while the enum's own spelling
// "wechat" gives nullopt.
std::optional<PaymentMethod> paymentMethodForId(const QString& id) {
    for (const MethodName& m : kMethods)
        if (id == QLatin1String(m.id)) return m.method;
    return std::nullopt;
}

const std::map<PaymentMethod, PaymentMethodStyle>& paymentMethodStyles() {
    // Built on the first call and kept until the program ends, so references into the map stay
    // valid between calls.
    static const std::map<PaymentMethod, PaymentMethodStyle> styles = [] {
        std::map<PaymentMethod, PaymentMethodStyle> made;
        // The colours are plain 0xRRGGBB: QColor::fromRgb() ignores the alpha byte and makes them
        // opaque.
        const auto add = [&made](PaymentMethod method, IconGlyph icon, QRgb rgb) {
            made.emplace(method, PaymentMethodStyle{paymentMethodId(method), icon, QColor::fromRgb(rgb), true});
        };
        add(PaymentMethod::balance, PaymentIcons::wallet, 0x2196F3);
        add(PaymentMethod::card, PaymentIcons::card, 0x1A1F71);
        add(PaymentMethod::alipay, PaymentIcons::alipay, 0x1677FF);
        add(PaymentMethod::wechat, PaymentIcons::wechat, 0x07C160);
        add(PaymentMethod::klarna, PaymentIcons::letterK, 0xFFB3C7);
        add(PaymentMethod::afterpay, PaymentIcons::letterA, 0xB2FCE4);
        add(PaymentMethod::auBecsDebit, PaymentIcons::bank, 0x002B5C);
        add(PaymentMethod::link, PaymentIcons::link, 0x00D66F);
        add(PaymentMethod::zip, PaymentIcons::letterZ, 0x5A31F4);
        add(PaymentMethod::apple, PaymentIcons::applePay, 0x000000);
        return made;
    }();
    return styles;
}

// at() throws std::out_of_range for a method without an entry, so each enumerator needs its add()
// line above.
IconGlyph paymentMethodIcon(PaymentMethod method) { return paymentMethodStyles().at(method).icon; }

void paintBrandMark(QPainter& painter, const QRectF& box, const BrandMark& mark, double side, bool onDark) {
    if (onDark) {
        // The offsets are half the chip's size, which centres it in the box. With side 18 the chip
        // is 23.4 by 14.76, shifted by 11.7 and 7.38 from the centre.
        const QRectF chip = QRectF(0, 0, side * 1.3, side * 0.82).translated(box.center() - QPointF(side * 0.65, side * 0.41));
        painter.save();
        painter.setPen(Qt::NoPen);
        // The chip fades with its mark: an opaque mark gives alpha 235, one dimmed to 0.4 gives
        // 94.
        painter.setBrush(QColor(255, 255, 255, qRound(mark.color.alphaF() * 235)));
        painter.drawRoundedRect(chip, side * 0.12, side * 0.12);
        painter.restore();
    }
    mark.icon.paint(painter, box, onDark ? side * 0.9 : side, mark.color);
}

const std::vector<BrandMark>& cardBrandPreview() {
    static const std::vector<BrandMark> marks{{PaymentIcons::visa, QColor(0x1A, 0x1F, 0x71)},
                                              {PaymentIcons::mastercard, QColor(0xEB, 0x00, 0x1B)},
                                              {PaymentIcons::amex, QColor(0x00, 0x6F, 0xCF)}};
    return marks;
}

std::vector<PaymentMethodTileContent> paymentMethodTiles(const AppLocalizations& texts, const QStringList& methods,
                                                      bool appStoreBuild, bool dark, bool balanceEnough,
                                                      const QString& balanceText) {
    std::vector<PaymentMethodTileContent> tiles;
    // This tile depends on the build alone, not on whether the service lists "apple".
    if (appStoreBuild)
        tiles.push_back({QStringLiteral("apple"), dark ? QColor(Qt::white) : QColor(Qt::black),
                         paymentMethodIcon(PaymentMethod::apple), kApplePay, texts.appleIapMethodDescription(), {}, true});
    // For methods whose tile takes its colour and icon straight from the style map; the caller
    // adds only label and subtitle.
    const auto styled = [&](PaymentMethod method, const QString& label, const QString& subtitle) {
        const PaymentMethodStyle& style = paymentMethodStyles().at(method);
        return PaymentMethodTileContent{style.id, style.color, style.icon, label, subtitle, {}, true};
    };
    for (const QString& id : methods) {
        // The store tile, where there is one, was added above, so a listed "apple" would show it
        // twice.
        if (id == QLatin1String("apple")) continue;
        if (appStoreBuild && id != QLatin1String("balance")) continue;
        const std::optional<PaymentMethod> method = paymentMethodForId(id);
        // An id unknown to kMethods is dropped, and the remaining ones keep their order. A
        // repeated id gives a repeated tile.
        if (!method) continue;
        switch (*method) {
        case PaymentMethod::balance:
            // The tile is green here, unlike the blue of the style map. When the balance is too
            // low, the tile is disabled and its subtitle gives the reason instead of the amount.
            tiles.push_back({id, QColor(0x4C, 0xAF, 0x50), PaymentIcons::wallet, texts.balanceLabel(),
                             balanceEnough ? texts.balanceAvailable() + QStringLiteral(": ") + balanceText
                                           : texts.insufficientBalance(),
                             {}, balanceEnough});
            break;
        case PaymentMethod::card:
            // Without a subtitle, the brand marks sit directly under the label.
            tiles.push_back({id, QColor(0x21, 0x96, 0xF3), PaymentIcons::card, texts.creditCard(), std::nullopt,
                             cardBrandPreview(), true});
            break;
        case PaymentMethod::alipay:
            tiles.push_back({id, QColor(0x16, 0x77, 0xFF), PaymentIcons::alipay, texts.paymentMethodAlipay(),
                             std::nullopt, {}, true});
            break;
        case PaymentMethod::wechat:
            tiles.push_back({id, QColor(0x07, 0xC1, 0x60), PaymentIcons::wechat, texts.paymentMethodWechatPay(),
                             std::nullopt, {}, true});
            break;
        case PaymentMethod::klarna:
            tiles.push_back(styled(*method, kKlarna, texts.payLaterInFourDescription()));
            break;
        case PaymentMethod::afterpay:
            tiles.push_back(styled(*method, kAfterpay, texts.payInFourDescription()));
            break;
        case PaymentMethod::auBecsDebit:
            tiles.push_back(styled(*method, kAuBankDebit, texts.auDirectDebitDescription()));
            break;
        case PaymentMethod::link:
            tiles.push_back(styled(*method, kLink, texts.stripeFastCheckoutDescription()));
            break;
        case PaymentMethod::zip:
            tiles.push_back(styled(*method, kZip, texts.buyNowPayLaterDescription()));
            break;
        case PaymentMethod::apple:
            break;
        }
    }
    return tiles;
}

}  // namespace nimbara
