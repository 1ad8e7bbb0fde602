/*
 * Reads the wallet's amounts from the service's map and writes them back in a normalized form.
 * Fallbacks are settled in parse, so toJson always has a definite clearing and available amount to
 * write.
 */
#include "app/backend/models/wallet_balance.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

WalletBalance WalletBalance::parse(const Json& map) {
    fields::requireObject(map, "WalletBalance");
    WalletBalance wallet;
    wallet.balance = fields::required(fields::optionalInteger(map, "balance"), "balance");
    // Tests presence, not value: a "clearing_balance" of 0 beside a "held_balance" of 500 gives 0.
    if (auto clearing = fields::optionalInteger(map, "clearing_balance"))
        wallet.clearing = *clearing;
    else
        wallet.clearing = fields::integer(map, "held_balance", 0);
    wallet.nextAvailableAt = fields::isoTimeOrNone(map, "next_available_at");
    wallet.id = fields::required(fields::optionalString(map, "id"), "id");
    // Uses the balance as its fallback, so it must come after the balance has been read.
    wallet.available = fields::integer(map, "available_balance", wallet.balance);
    wallet.currency = fields::required(fields::optionalString(map, "currency"), "currency");
    wallet.status = fields::required(fields::optionalString(map, "status"), "status");
    return wallet;
}

Json WalletBalance::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["balance"] = balance;
    // Both keys get the same amount, so readers of either name agree.
    map["held_balance"] = clearing;
    map["clearing_balance"] = clearing;
    map["available_balance"] = available;
    map["next_available_at"] = fields::isoJsonOrNull(nextAvailableAt);
    map["currency"] = currency.toStdString();
    map["status"] = status.toStdString();
    return map;
}

}  // namespace nimbara
