/*
 * Asks the public API for the legal text and wraps the single document in a one-element list under
 * data.legals, the shape that fetchLegalDocumentsOrCached looks for.
 */
#include "app/account/state/legal_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/public_api.h"
#include "app/backend/api/result_map.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nimbara {

QCoro::Task<Json> LegalCalls::getLegalDocuments(ApiService& service) {
    const QString failure = QStringLiteral("Failed to get legal documents");
    try {
        const PublicApi api = service.group<PublicApi>();
        auto request = api.legal();
        const ApiResponse<LegalDocument> answer = co_await std::move(request);
        if (answer.code != 0) co_return results::make(answer.code, answer.message.isEmpty() ? failure : answer.message);
        // Code 0 without a document stays code 0 but carries no data, so callers have to test for
        // data and not only the code.
        if (!answer.data) co_return results::make(0, answer.message.isEmpty() ? failure : answer.message);
        Json data = Json::object();
        data["legals"] = Json::array({answer.data->toJson()});
        co_return results::make(0, QStringLiteral("Legal documents retrieved"), std::move(data));
    } catch (const std::exception& error) {
        co_return results::caught(failure, error);
    }
}

}  // namespace nimbara
