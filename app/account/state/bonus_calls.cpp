#include "app/account/state/bonus_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/bonus_api.h"
#include "app/backend/api/public_api.h"
#include "app/backend/api/result_map.h"

#include <exception>

namespace nimbara {

QCoro::Task<Json> BonusCalls::getBonuses(ApiService& service) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        ApiResponse<std::vector<Bonus>> answer;
        if (service.token())
            answer = co_await service.group<BonusApi>().list();
        else
            answer = co_await service.group<PublicApi>().bonuses();
        if (answer.code != 0) {
            Json result = results::makeWithStatus(
                answer.code, false, answer.message.isEmpty() ? QStringLiteral("Failed to get bonuses") : answer.message,
                Json::array());
            co_return result;
        }
        Json list = Json::array();
        if (answer.data)
            for (const Bonus& bonus : *answer.data) list.push_back(bonus.toJson());
        Json result = results::makeWithStatus(0, true, QStringLiteral("Bonuses retrieved successfully"), std::move(list));
        co_return result;
    } catch (const std::exception& error) {
        co_return results::makeWithStatus(500, false, QStringLiteral("Failed to get bonuses: ") + results::errorText(error),
                                          Json::array());
    }
}

QCoro::Task<Json> BonusCalls::claimBonus(ApiService& service, QString name) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return results::makeWithStatus(401, false, QStringLiteral("Not authenticated"));
        BonusClaimRequest request;
        request.name = name;
        const ApiResponse<Bonus> answer = co_await service.group<BonusApi>().claim(request);
        if (answer.code != 0) {
            Json result = results::makeWithStatus(
                answer.code, false, answer.message.isEmpty() ? QStringLiteral("Failed to claim bonus") : answer.message);
            co_return result;
        }
        Json result = results::makeWithStatus(0, true, QStringLiteral("Bonus claimed successfully"),
                                              answer.data ? answer.data->toJson() : Json());
        co_return result;
    } catch (const std::exception& error) {
        co_return results::makeWithStatus(500, false, QStringLiteral("Failed to claim bonus: ") + results::errorText(error));
    }
}

}  // namespace nimbara
