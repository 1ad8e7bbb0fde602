#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <vector>

namespace nimbara {

// Answer of POST /wallet: the wallet with its transactions, kept as maps.
struct WalletDetail {
    std::vector<Json> transactions;
    QString walletId;    // required
    qint64 balance = 0;  // required
    QString currency;    // required

    static WalletDetail parse(const Json& map);
    // parse(map).toJson(), read straight into the map form; fails as parse does.
    static Json mapFormOf(const Json& map);
    Json toJson() const;  // "wallet_id", "balance", "currency", "transactions"
};

}  // namespace nimbara
