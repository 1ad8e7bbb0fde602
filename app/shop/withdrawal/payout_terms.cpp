/*
 * Reads the payout settings once, in the constructor, and answers the form's questions about fee,
 * rate and open currencies from the stored result. Settings that are no object leave a zero fee,
 * no conversion charge and the default currencies.
 */
#include "app/shop/withdrawal/payout_terms.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace nimbara {

namespace {

// Brings codes to the form supports() compares: " aud " becomes "AUD". Other types give an empty
// text, which the constructor skips.
QString codeText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed().toUpper();
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    return {};
}

}  // namespace

PayoutTerms::PayoutTerms(const Json& settings) {
    if (settings.is_object()) {
        const auto list = settings.find("supported_currencies");
        if (list != settings.end() && list->is_array())
            for (const Json& entry : *list)
                if (const QString code = codeText(entry); !code.isEmpty()) supported_.insert(code);
        const auto fee = settings.find("withdrawal_fee_config");
        if (fee != settings.end() && fee->is_number()) {
            // Whole cents only: 200.9 becomes 200, and 0.5 becomes 0, which leaves no fee.
            const double cents = std::trunc(fee->get<double>());
            // A negative fee is no credit; one beyond any balance stays beyond it.
            if (std::isfinite(cents) && cents > 0)
                fee_ = cents >= 9e15 ? qint64(9e15) : static_cast<qint64>(cents);
        }
        const auto rates = settings.find("rate_fee_config");
        if (rates != settings.end() && rates->is_object()) rates_ = *rates;
    }
    // Checked after the loop, so a list without one usable code also falls back to the defaults.
    if (supported_.isEmpty()) supported_ = defaultCodes();
}

double PayoutTerms::rate(const QString& code) const {
    if (!rates_.is_object()) return 1.0;
    const auto it = rates_.find(code.toStdString());
    if (it == rates_.end() || !it->is_number()) return 1.0;
    const double r = it->get<double>();
    if (!std::isfinite(r) || r < 0 || r > 1) return 1.0;
    return r;
}

int PayoutTerms::conversionPercent(const QString& code) const {
    // Rounds because the subtraction is inexact: for 0.93 it yields about 6.999999, which a plain
    // cast would show as 6 instead of 7.
    return static_cast<int>(std::lround((1.0 - rate(code)) * 100.0));
}

double PayoutTerms::received(qint64 amountCents, const QString& code) const {
    // 60000 cents with a fee of 200 and a rate of 0.97 give (600 - 2) * 0.97 = 580.06. The result
    // is negative when the fee is above the amount.
    return (double(amountCents) / 100.0 - double(fee_) / 100.0) * rate(code);
}

std::size_t PayoutTerms::initialSelection(const std::vector<WithdrawalCurrency>& ordered) const {
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (ordered[i].code == u"AUD" && supports(ordered[i].code)) return i;
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (supports(ordered[i].code)) return i;
    // Also returned for an empty list, where it is no valid index.
    return 0;
}

}  // namespace nimbara
