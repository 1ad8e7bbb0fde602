/*
 * Sends requests that start from a plain Send(), so they need no signed-in user. Legal text and
 * bonuses are parsed into types, while the rule stays a map.
 */
#include "app/backend/api/public_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<LegalDocument>> PublicApi::legal() const {
    return send<LegalDocument>("GET", QStringLiteral("/public/legal"), &answers::legalDocument, Send());
}

QCoro::Task<ApiResponse<Json>> PublicApi::rule() const {
    return send<Json>("GET", QStringLiteral("/public/rule"), &answers::rawMap, Send());
}

QCoro::Task<ApiResponse<std::vector<Bonus>>> PublicApi::bonuses() const {
    // Binds Bonus::parse as the reader of each list element.
    std::function<std::vector<Bonus>(const Json&)> parser = [](const Json& data) {
        return answers::listUnder<Bonus>(data, "", &Bonus::parse);
    };
    return send<std::vector<Bonus>>("POST", QStringLiteral("/public/bonus"), std::move(parser), Send());
}

}  // namespace nimbara
