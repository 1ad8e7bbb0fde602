/*
 * Sends one promo code for checking within the session.
 */
#include "app/backend/api/promo_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<Json>> PromoApi::check(const QString& code) const {
    Json body = Json::object();
    // Spaces and case do not matter: " spring5 " is sent as "SPRING5".
    body["code"] = code.trimmed().toUpper().toStdString();
    return send<Json>("POST", QStringLiteral("/promo"), &answers::rawMap,
                      Send::session().withBody(std::move(body)));
}

}  // namespace nimbara
