/*
 * Reads a wallet with its transaction list, either into a struct or straight into the normalized
 * map. parse and mapFormOf repeat the same checks in the same order, so a change to one must be
 * made in the other. Transactions stay JSON objects whose inner fields are not examined here.
 */
#include "app/backend/models/wallet_detail.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

WalletDetail WalletDetail::parse(const Json& map) {
    fields::requireObject(map, "WalletDetail");
    WalletDetail detail;
    // A missing list is accepted and leaves the vector empty; a list of another type throws.
    if (const Json* transactions = fields::find(map, "transactions")) {
        if (!transactions->is_array()) throw ModelParseError("Field \"transactions\" must be an array");
        for (const Json& entry : *transactions) detail.transactions.push_back(fields::requireObject(entry, "Transaction"));
    }
    detail.walletId = fields::required(fields::optionalString(map, "wallet_id"), "wallet_id");
    detail.balance = fields::required(fields::optionalInteger(map, "balance"), "balance");
    detail.currency = fields::required(fields::optionalString(map, "currency"), "currency");
    return detail;
}

Json WalletDetail::mapFormOf(const Json& map) {
    fields::requireObject(map, "WalletDetail");
    Json list = Json::array();
    // Checked before the required fields, as in parse, so a map with several faults reports the
    // same one first.
    if (const Json* transactions = fields::find(map, "transactions")) {
        if (!transactions->is_array()) throw ModelParseError("Field \"transactions\" must be an array");
        // Run only for the check; the entries are then copied in one go as a whole array.
        for (const Json& entry : *transactions) fields::requireObject(entry, "Transaction");
        list = *transactions;
    }
    // Room for the four keys set below.
    Json form = fields::objectWithRoom(4);
    form["wallet_id"] = fields::utf8(fields::required(fields::optionalString(map, "wallet_id"), "wallet_id"));
    form["balance"] = fields::required(fields::optionalInteger(map, "balance"), "balance");
    form["currency"] = fields::utf8(fields::required(fields::optionalString(map, "currency"), "currency"));
    form["transactions"] = std::move(list);
    return form;
}

Json WalletDetail::toJson() const {
    Json map = Json::object();
    map["wallet_id"] = walletId.toStdString();
    map["balance"] = balance;
    map["currency"] = currency.toStdString();
    Json list = Json::array();
    for (const Json& entry : transactions) list.push_back(entry);
    map["transactions"] = std::move(list);
    return map;
}

}  // namespace nimbara
