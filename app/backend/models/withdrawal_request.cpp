/*
 * Builds the JSON body of a withdrawal from six text fields. They are copied as entered, so empty
 * ones are sent as empty strings.
 */
#include "app/backend/models/withdrawal_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json WithdrawalRequest::toJson() const {
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["account"] = account.toStdString();
    body["address"] = address.toStdString();
    body["city"] = city.toStdString();
    body["post"] = post.toStdString();
    body["target_currency"] = targetCurrency.toStdString();
    return body;
}

}  // namespace nimbara
