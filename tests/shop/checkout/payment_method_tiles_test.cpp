// Which payment methods get a tile in each packaging, and what the tiles say.
#include "app/catalogue/app_localizations.h"
#include "app/shop/checkout/checkout_flow.h"
#include "app/shop/checkout/payment_method_styles.h"
#include "app/shop/checkout/payment_method_tile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace nimbara::test {
namespace {

const AppLocalizations& texts() {
    static const auto catalogue = [] {
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        return AppLocalizations::current();
    }();
    return *catalogue;
}

QStringList idsOf(const std::vector<PaymentMethodTileContent>& tiles) {
    QStringList ids;
    for (const PaymentMethodTileContent& tile : tiles) ids << tile.id;
    return ids;
}

// The columns a text occupies in a picture of `tile`: where it differs from the same
// tile without its label.
std::pair<int, int> labelColumns(PaymentMethodTile& tile, const PaymentMethodTileContent& content) {
    const auto picture = [&](const QString& label) {
        PaymentMethodTileContent shown = content;
        shown.label = label;
        tile.setContent(shown);
        QImage image(tile.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // As a window paints it: the painter in the widget's direction.
        QPainter painter(&image);
        painter.setLayoutDirection(tile.layoutDirection());
        tile.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        return image;
    };
    const QImage with = picture(content.label);
    const QImage without = picture(QString());
    int left = tile.width(), right = -1;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) left = std::min(left, x), right = std::max(right, x);
    return {left, right};
}

// The label stands in the column beside the icon box, on the box's side of the tile,
// in either writing direction: in right-to-left the icon box is on the right and the
// label starts next to it, not against the radio mark on the far side.
TEST(PaymentMethodTiles, TheLabelStandsBesideItsIconInEitherDirection) {
    const PaymentMethodTileContent content{QStringLiteral("alipay"), Qt::blue, AppIcons::walletIcon, QStringLiteral("Alipay"),
                                           std::nullopt, {}, true};
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        PaymentMethodTile tile(content, false, {});
        tile.setLayoutDirection(direction);
        tile.resize(390, tile.heightForWidth(390));
        const auto [left, right] = labelColumns(tile, content);
        ASSERT_LE(left, right);
        // The icon box takes the first ~60 px of the start side; the label begins
        // within a few px after it and ends far from the other side.
        const int fromStart = direction == Qt::RightToLeft ? tile.width() - 1 - right : left;
        const int toEnd = direction == Qt::RightToLeft ? left : tile.width() - 1 - right;
        EXPECT_GT(fromStart, 40);
        EXPECT_LT(fromStart, 90);
        EXPECT_GT(toEnd, 200);
    }
}

TEST(PaymentMethodTiles, EachPackagingShowsItsMethodsInTheServicesOrder) {
    struct Case {
        const char* name;
        QStringList methods;
        bool store;
        QStringList tiles;
    };
    const QStringList every{"balance", "card", "alipay", "wechat_pay", "klarna", "afterpay_clearpay",
                            "au_becs_debit", "link", "zip"};
    const Case cases[] = {
        {"store build", {"card", "balance", "apple"}, true, {"apple", "balance"}},
        {"store build without balance", {"card", "alipay"}, true, {"apple"}},
        {"direct build drops apple", {"apple", "alipay", "card"}, false, {"alipay", "card"}},
        {"direct build, every tile, unknown ids dropped", every + QStringList{"bitcoin", ""}, false, every},
        {"no methods", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(paymentMethodTiles(texts(), c.methods, c.store, false, true, QStringLiteral("A$1.00"))), c.tiles);
    }
}

TEST(PaymentMethodTiles, LabelsSubtitlesAndTheBalanceTile) {
    const AppLocalizations& t = texts();
    const QStringList every{"balance", "card", "alipay", "wechat_pay", "klarna", "afterpay_clearpay", "au_becs_debit", "link", "zip"};
    const auto tiles = paymentMethodTiles(t, every, false, false, true, QStringLiteral("A$12.00"));
    ASSERT_EQ(tiles.size(), 9u);
    struct Expected {
        QString label;
        std::optional<QString> subtitle;
    };
    const Expected expected[] = {
        {t.balanceLabel(), t.balanceAvailable() + QStringLiteral(": A$12.00")},
        {t.creditCard(), std::nullopt},
        {t.paymentMethodAlipay(), std::nullopt},
        {t.paymentMethodWechatPay(), std::nullopt},
        {QStringLiteral("Klarna"), t.payLaterInFourDescription()},
        {QStringLiteral("Afterpay"), t.payInFourDescription()},
        {QStringLiteral("AU Bank Debit"), t.auDirectDebitDescription()},
        {QStringLiteral("Link"), t.stripeFastCheckoutDescription()},
        {QStringLiteral("Zip"), t.buyNowPayLaterDescription()},
    };
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(tiles[i].id.toStdString());
        EXPECT_EQ(tiles[i].label, expected[i].label);
        EXPECT_EQ(tiles[i].subtitle, expected[i].subtitle);
        EXPECT_TRUE(tiles[i].enabled);
    }
    EXPECT_EQ(tiles[1].brandMarks.size(), 3u);  // the card tile's Visa, Mastercard, American Express
    // The later methods take their colour from the style table.
    EXPECT_EQ(tiles[4].color, paymentMethodStyles().at(PaymentMethod::klarna).color);

    const auto short_ = paymentMethodTiles(t, {"balance"}, false, false, false, QStringLiteral("A$0.00"));
    EXPECT_FALSE(short_.front().enabled);
    EXPECT_EQ(short_.front().subtitle, t.insufficientBalance());

    // The in-app purchase tile follows the theme: white on dark, black on light.
    EXPECT_EQ(paymentMethodTiles(t, {}, true, true, true, {}).front().color, QColor(Qt::white));
    const auto light = paymentMethodTiles(t, {}, true, false, true, {});
    EXPECT_EQ(light.front().color, QColor(Qt::black));
    EXPECT_EQ(light.front().label, QStringLiteral("Apple Pay"));
    EXPECT_EQ(light.front().subtitle, t.appleIapMethodDescription());
}

TEST(PaymentMethodTiles, TheBalanceCoversThePriceToTheCent) {
    struct Case {
        std::optional<double> balance;
        double price;
        bool enough;
    };
    const Case cases[] = {{999, 999, true}, {998, 999, false}, {std::nullopt, 999, false},
                          {std::nullopt, 0, true}, {std::nan(""), 999, false}};
    for (const Case& c : cases) {
        CheckoutFlow flow(CheckoutFlow::Inputs{Json(), c.price, c.balance, 1}, CheckoutFlow::Ports{});
        EXPECT_EQ(flow.balanceIsEnough(), c.enough) << c.balance.value_or(-1) << " " << c.price;
    }
}

TEST(PaymentMethodTiles, MethodNames) {
    EXPECT_EQ(paymentMethodText(PaymentMethod::auBecsDebit), QStringLiteral("PaymentMethod.auBecsDebit"));
    EXPECT_EQ(paymentMethodId(PaymentMethod::wechat), QStringLiteral("wechat_pay"));
    EXPECT_EQ(paymentMethodForId(QStringLiteral("afterpay_clearpay")), PaymentMethod::afterpay);
    EXPECT_FALSE(paymentMethodForId(QStringLiteral("wechat")));
    for (const auto& [method, style] : paymentMethodStyles()) EXPECT_EQ(style.id, paymentMethodId(method));
}

}  // namespace
}  // namespace nimbara::test
