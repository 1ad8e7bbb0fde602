#pragma once

#include "app/backend/envelope/json.h"
#include "app/shop/withdrawal/withdrawal_currency.h"

#include <QSet>
#include <QString>

#include <vector>

namespace nimbara {

// What the payout settings say about a withdrawal: the currencies that are open,
// the flat processing fee and each currency's conversion factor. Values of the
// wrong type count as absent; a factor outside 0..1 counts as absent too (no
// conversion charge) rather than as a charge above the amount or a bonus.
class PayoutTerms {
public:
    explicit PayoutTerms(const Json& payoutSettings);

    // Open when the settings list none.
    static QSet<QString> defaultCodes() { return {QStringLiteral("HKD"), QStringLiteral("AUD"), QStringLiteral("CNY")}; }

    const QSet<QString>& supportedCodes() const { return supported_; }
    bool supports(const QString& code) const { return supported_.contains(code); }
    qint64 feeCents() const { return fee_; }
    double rate(const QString& code) const;
    // (1 - rate) * 100, rounded to a whole percent.
    int conversionPercent(const QString& code) const;
    // (amount - fee) / 100 * rate, in wallet currency units.
    double received(qint64 amountCents, const QString& code) const;
    // The fee leaves nothing to send.
    bool feeConsumes(qint64 amountCents) const { return fee_ >= amountCents; }

    // AUD when open, else the first open row, else the first row.
    std::size_t initialSelection(const std::vector<WithdrawalCurrency>& ordered) const;

private:
    QSet<QString> supported_;
    qint64 fee_ = 0;
    Json rates_;
};

}  // namespace nimbara
