/*
 * Turns one loosely typed wallet record into what a list row shows: the signed amount, title, icon
 * and colour. Texts are read through transactionField() and cent amounts through wholeCents(),
 * which both accept a missing key or a record that is no object. isCreditTransaction() decides the
 * direction, and the amount's sign and the colour both follow it. The functions share no changing
 * state, so they can be called in any order.
 */
#include "app/shop/wallet/wallet_transactions.h"

#include "app/catalogue/app_localizations.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/product_helper.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace nimbara {

namespace {

// A gift card: a ticket of the icon font, which the shared glyph table does not carry.
constexpr IconGlyph kCashbackIcon{IconStyle::solid, 0xF145};

constexpr qint64 kDefaultMinimumWithdrawal = 50000;

// `key` in whole cents, the fraction cut off; anything that is not a finite number
// counts as none, and the size stays within what a negation can hold.
std::optional<qint64> wholeCents(const Json& record, const char* key) {
    // find() is meant for objects here, so any other kind of value, such as null or an array,
    // leaves before it.
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find(key);
    if (found == record.end()) return std::nullopt;
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max();
    // Must come before the integer test: the JSON library counts unsigned numbers as integers too,
    // and reading one above the qint64 maximum as signed would turn it negative.
    if (found->is_number_unsigned()) {
        const auto value = found->get<quint64>();
        return value > quint64(kLimit) ? kLimit : qint64(value);
    }
    // The lowest qint64 has no positive counterpart, so it is raised by one; std::abs() in
    // signedTransactionAmount() then cannot overflow.
    if (found->is_number_integer()) return std::max(found->get<qint64>(), -kLimit);
    if (found->is_number_float()) {
        // Cuts toward zero on both sides: 1234.9 gives 1234 and -2.9 gives -2.
        const double value = std::trunc(found->get<double>());
        if (!std::isfinite(value)) return std::nullopt;
        // 9.2e18 lies just below the qint64 maximum of about 9.223e18. Converting a double outside
        // the integer's range is undefined, so large values are clamped before the cast.
        if (value >= 9.2e18) return kLimit;
        if (value <= -9.2e18) return -kLimit;
        return qint64(value);
    }
    return std::nullopt;
}

qint64 wholeCents(const Json& record) { return wholeCents(record, "amount").value_or(0); }

}  // namespace

QString transactionField(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

bool isCreditTransaction(const Json& record) {
    // A "type" that is a number or missing becomes text that matches neither word, so the sign
    // decides.
    const QString type = transactionField(record, "type").toLower();
    if (type == QLatin1String("credit")) return true;
    if (type == QLatin1String("debit")) return false;
    return wholeCents(record) >= 0;
}

qint64 signedTransactionAmount(const Json& record) {
    // The stored sign is dropped because the type outranks it: -250 with type "credit" gives 250,
    // and 250 with type "debit" gives -250.
    const qint64 magnitude = std::abs(wholeCents(record));
    return isCreditTransaction(record) ? magnitude : -magnitude;
}

QString transactionAmountText(const Json& record) {
    const qint64 amount = signedTransactionAmount(record);
    // The sign is written by hand and formatMoney() gets the magnitude, so a minus can't appear
    // twice or end up after the currency sign.
    return (amount < 0 ? QStringLiteral("-") : QStringLiteral("+")) + formatMoney(double(std::abs(amount)));
}

QString transactionTypeLabel(const AppLocalizations& texts, const QString& reason) {
    const QString key = reason.toLower();
    if (key == QLatin1String("purchase")) return texts.purchaseLabel();
    if (key == QLatin1String("withdrawal")) return texts.walletReasonWithdrawal();
    if (key == QLatin1String("commission")) return texts.walletReasonCommission();
    if (key == QLatin1String("commission_reversal")) return texts.walletReasonCommissionReversal();
    if (key == QLatin1String("deposit")) return texts.walletReasonDeposit();
    if (key == QLatin1String("promo_cashback")) return texts.promoCashback();
    return reason;
}

std::optional<QString> referencedProductId(const QString& reference) {
    static const QLatin1String kPrefix("product:");
    // Parts are not trimmed, so the prefix must directly follow the comma: "order:5,product:12"
    // gives "12".
    for (const QString& part : reference.split(u','))
        if (part.startsWith(kPrefix)) return part.mid(kPrefix.size());
    return std::nullopt;
}

QString transactionTitle(const AppLocalizations& texts, const Json& record, const Json& plans) {
    const QString reason = transactionField(record, "reason");
    if (reason == QLatin1String("purchase") && record.contains("reference") && plans.is_array() && !plans.empty()) {
        if (const std::optional<QString> id = referencedProductId(transactionField(record, "reference"))) {
            for (const Json& plan : plans) {
                // Ids are compared as text, so a numeric id 12 in the plan matches "12" from the
                // reference.
                if (transactionField(plan, "id") != *id) continue;
                const QString name = transactionField(plan, "name");
                if (!name.isEmpty())
                    return texts.purchaseLabel() + QStringLiteral(": ") + ProductHelper::getProductName(texts, name);
                // The first plan with the id settles it; if its name is empty, the plain label
                // below is used.
                break;
            }
        }
    }
    if (reason == QLatin1String("promo_cashback")) return texts.promoCashback();
    return transactionTypeLabel(texts, reason);
}

IconGlyph transactionIcon(const Json& record) {
    const QString reason = transactionField(record, "reason").toLower();
    if (reason == QLatin1String("purchase")) return AppIcons::walletPurchaseIcon;
    if (reason == QLatin1String("withdrawal")) return AppIcons::walletWithdrawalIcon;
    if (reason == QLatin1String("deposit")) return AppIcons::walletDepositIcon;
    if (reason == QLatin1String("commission") || reason == QLatin1String("commission_reversal"))
        return AppIcons::walletCommissionIcon;
    if (reason == QLatin1String("promo_cashback")) return kCashbackIcon;
    return AppIcons::walletOtherIcon;
}

qint64 withdrawalMinimum(const Json& payout) {
    // value_or() steps in for a missing or non-numeric setting, so a configured 0 stays 0.
    return wholeCents(payout, "min_withdraw_config").value_or(kDefaultMinimumWithdrawal);
}

QColor transactionColor(const Json& record) {
    return QColor::fromRgba(isCreditTransaction(record) ? 0xFF4CAF50 : 0xFFF44336);
}

}  // namespace nimbara
