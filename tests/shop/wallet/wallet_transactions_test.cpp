// How a wallet transaction reads, over records as the service may send them, well
// formed or not.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/wallet/wallet_transactions.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace nimbara::test {
namespace {

// Switches the current locale to English before reading it, so the expected texts don't depend on
// a language left behind by an earlier test. The reference points into the current localization
// object, so the locale should not be changed while a test still holds it.
const AppLocalizations& en() {
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    return *AppLocalizations::current();
}

TEST(WalletTransactions, DirectionAmountTitleAndIcon) {
    const AppLocalizations& t = en();
    // Three shapes of plan: a text id, a numeric id that the reference "product:7" has to match as
    // text, and an entry with no name. The name "Monthly" is expected back as the localized
    // package title, not as it stands here.
    const Json plans = Json::array({{{"id", "abc"}, {"name", "Monthly"}}, {{"id", 7}, {"name", "Weekly"}}, {{"id", "x"}}});
    const QString purchase = t.purchaseLabel();
    struct Case {
        const char* name;
        Json record;
        bool credit;
        // Signed cents: below zero for a debit. A zero amount does not settle the direction, so
        // credit is stated separately.
        qint64 amount;
        QString title;
        IconGlyph icon;
    };
    // A type of debit or credit, in either letter case, sets the direction and the amount gives
    // the size alone: "Credit" with -300 is +300. Otherwise the sign decides, after the fraction
    // is cut, so -0.7 becomes 0 and counts as a credit. A debit of 1e30 is held at
    // -9223372036854775807, and so is the smallest integer, whose magnitude has no positive
    // counterpart in 64 bits.
    const Case cases[] = {
        {"debit in capitals with a positive amount", {{"type", "DEBIT"}, {"amount", 500}, {"reason", "withdrawal"}}, false, -500,
         t.walletReasonWithdrawal(), AppIcons::walletWithdrawalIcon},
        {"no type, a negative amount", {{"amount", -250}}, false, -250, QString(), AppIcons::walletOtherIcon},
        {"no type, no amount", Json::object(), true, 0, QString(), AppIcons::walletOtherIcon},
        {"credit with a negative amount", {{"type", "Credit"}, {"amount", -300}, {"reason", "deposit"}}, true, 300,
         t.walletReasonDeposit(), AppIcons::walletDepositIcon},
        {"a fraction is cut off", {{"type", "credit"}, {"amount", 1234.9}, {"reason", "commission"}}, true, 1234,
         t.walletReasonCommission(), AppIcons::walletCommissionIcon},
        {"a negative fraction is cut off", {{"amount", -0.7}}, true, 0, QString(), AppIcons::walletOtherIcon},
        {"amount as text counts as none", {{"type", "debit"}, {"amount", "500"}}, false, 0, QString(), AppIcons::walletOtherIcon},
        {"amount as text without a type", {{"amount", "-500"}}, true, 0, QString(), AppIcons::walletOtherIcon},
        {"an unknown type follows the sign", {{"type", "refund"}, {"amount", -40}}, false, -40, QString(), AppIcons::walletOtherIcon},
        {"a type that is not text", {{"type", 1}, {"amount", 40}}, true, 40, QString(), AppIcons::walletOtherIcon},
        {"an amount beyond the integer range", {{"type", "debit"}, {"amount", 1e30}}, false, -9223372036854775807LL, QString(),
         AppIcons::walletOtherIcon},
        {"the smallest integer", {{"amount", std::numeric_limits<qint64>::min()}}, false, -9223372036854775807LL, QString(),
         AppIcons::walletOtherIcon},
        {"a purchase of a plan in the list", {{"type", "debit"}, {"amount", 999}, {"reason", "purchase"}, {"reference", "order:9,product:abc"}},
         false, -999, purchase + QStringLiteral(": ") + t.monthlyPackage(), AppIcons::walletPurchaseIcon},
        {"a numeric plan id matches its text", {{"reason", "purchase"}, {"reference", "product:7"}}, true, 0,
         purchase + QStringLiteral(": ") + t.weeklyPackage(), AppIcons::walletPurchaseIcon},
        {"a blank before the product part", {{"reason", "purchase"}, {"reference", "order:9, product:abc"}}, true, 0, purchase,
         AppIcons::walletPurchaseIcon},
        {"a plan no longer sold", {{"reason", "purchase"}, {"reference", "product:gone"}}, true, 0, purchase, AppIcons::walletPurchaseIcon},
        {"a plan without a name", {{"reason", "purchase"}, {"reference", "product:x"}}, true, 0, purchase, AppIcons::walletPurchaseIcon},
        {"a reference that is not text", {{"reason", "purchase"}, {"reference", Json::array({"product:abc"})}}, true, 0, purchase,
         AppIcons::walletPurchaseIcon},
        {"Purchase with a capital: the label, not the plan", {{"reason", "Purchase"}, {"reference", "product:abc"}}, true, 0, purchase,
         AppIcons::walletPurchaseIcon},
        {"promo cash-back", {{"type", "credit"}, {"amount", 150}, {"reason", "promo_cashback"}}, true, 150, t.promoCashback(),
         IconGlyph{IconStyle::solid, 0xF145}},
        {"a reversed commission", {{"type", "debit"}, {"amount", 80}, {"reason", "COMMISSION_REVERSAL"}}, false, -80,
         t.walletReasonCommissionReversal(), AppIcons::walletCommissionIcon},
        {"an unknown reason as it came", {{"type", "credit"}, {"amount", 5}, {"reason", "Loyalty_Gift"}}, true, 5,
         QStringLiteral("Loyalty_Gift"), AppIcons::walletOtherIcon},
        {"a record that is not a map", Json::array({1, 2}), true, 0, QString(), AppIcons::walletOtherIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCreditTransaction(c.record), c.credit);
        EXPECT_EQ(signedTransactionAmount(c.record), c.amount);
        // The plan is looked up for the exact reason "purchase"; "Purchase" gets the bare label. A
        // plan that is missing or has no name also leaves the bare label, with no colon after it.
        EXPECT_EQ(transactionTitle(t, c.record, plans), c.title);
        EXPECT_EQ(transactionIcon(c.record), c.icon);
        // The colour follows the direction, not the amount, so a debit whose amount came as text
        // and counts as 0 is still red. The values are ARGB with full opacity in the first byte.
        EXPECT_EQ(transactionColor(c.record), QColor::fromRgba(c.credit ? 0xFF4CAF50 : 0xFFF44336));
    }
}

TEST(WalletTransactions, AmountTextAndTypeLabels) {
    const AppLocalizations& t = en();
    // The sign is written in front of the formatted magnitude: -250 gives "-" and then the text
    // for 250.
    EXPECT_EQ(transactionAmountText({{"amount", -250}}), QStringLiteral("-") + formatMoney(250));
    EXPECT_EQ(transactionAmountText({{"type", "credit"}, {"amount", 12345}}), QStringLiteral("+") + formatMoney(12345));
    EXPECT_EQ(transactionAmountText(Json::object()), QStringLiteral("+") + formatMoney(0));
    // The expectations above are built with formatMoney themselves, so this one pins the actual
    // digits of zero while leaving the currency prefix open.
    EXPECT_TRUE(transactionAmountText(Json::object()).endsWith(QStringLiteral("0.00")));
    EXPECT_EQ(transactionTypeLabel(t, QStringLiteral("PURCHASE")), t.purchaseLabel());
    EXPECT_EQ(transactionTypeLabel(t, QStringLiteral("Promo_Cashback")), t.promoCashback());
    // Known reasons match in either letter case, but an unknown one has to come back with its own
    // capitals and blank untouched.
    EXPECT_EQ(transactionTypeLabel(t, QStringLiteral("Weird Reason")), QStringLiteral("Weird Reason"));
    EXPECT_EQ(transactionTypeLabel(t, QString()), QString());
}

TEST(WalletTransactions, ReferencesAndMinimums) {
    struct Reference {
        const char* text;
        // Tells a product part with an empty id, as in "product:", from a reference without a
        // product part, which gives nullopt.
        std::optional<QString> id;
    };
    // The reference is split at commas, and a part counts when it begins with exactly "product:",
    // so a leading blank or a capital rules it out. The first such part wins, and the id runs to
    // the next comma, so a further colon stays in it: "product:a:b" gives "a:b".
    const Reference references[] = {
        {"order:9,product:abc", QStringLiteral("abc")},
        {"product:", QString()},
        {"product:a,product:b", QStringLiteral("a")},
        {"order:9, product:abc", std::nullopt},
        {"Product:abc", std::nullopt},
        {"", std::nullopt},
        {",,,", std::nullopt},
        {"product:a:b", QStringLiteral("a:b")},
    };
    for (const Reference& r : references) EXPECT_EQ(referencedProductId(QString::fromLatin1(r.text)), r.id) << r.text;

    struct Minimum {
        Json payout;
        qint64 cents;
    };
    // A number loses its fraction, 2500.99 becoming 2500. A missing, null or text value falls back
    // to 50000 cents, and the fee setting has no say in the minimum.
    const Minimum minimums[] = {
        {{{"min_withdraw_config", 100000.0}}, 100000},
        {{{"min_withdraw_config", 2500.99}}, 2500},
        {{{"withdrawal_fee_config", 200}}, 50000},
        {{{"min_withdraw_config", "100"}}, 50000},
        {{{"min_withdraw_config", nullptr}}, 50000},
        {Json::object(), 50000},
    };
    for (const Minimum& m : minimums) EXPECT_EQ(withdrawalMinimum(m.payout), m.cents) << m.payout.dump();
}

}  // namespace
}  // namespace nimbara::test
