#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Body of PUT /wallet. The form joins the bank fields into "account" and the
// postcode and state into "post". Holds bank details: never log it.
struct WithdrawalRequest {
    QString name;
    QString account;
    QString address;
    QString city;
    QString post;
    QString targetCurrency;

    Json toJson() const;  // "name", "account", "address", "city", "post", "target_currency"
};

}  // namespace nimbara
