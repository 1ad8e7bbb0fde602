#include "app/account/state/referral_calls.h"

#include "app/account/state/order_calls.h"
#include "app/backend/api/affiliate_api.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/commission_api.h"
#include "app/backend/api/public_api.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/session_ticket.h"
#include "app/backend/models/display_prices.h"
#include "app/backend/models/model_fields.h"
#include "app/referral/data/referral_rule.h"

#include <exception>
#include <functional>

namespace nimbara {

namespace {

using Slot = ApiService::CopySlot;

struct Resource {
    Slot slot;
    bool reuse;
    QString failurePrefix;
};

Json dataOf(const std::optional<Json>& answer) {
    if (!answer) return Json();
    const Json* data = fields::find(*answer, "data");
    return data ? *data : Json();
}

// One referral fetch: the last good answer while it is fresh (when reuse is
// allowed), else the request; a rate limit or an exception falls back to it.
template <typename Model>
QCoro::Task<Json> fetch(ApiService& service, Resource resource,
                        std::function<QCoro::Task<ApiResponse<Model>>(ApiService&)> send) {
    LastGoodCopy& kept = service.lastGood(resource.slot);
    if (resource.reuse && kept.keptWithin(ReferralCalls::kFreshMs)) {
        Json reused = *kept.value();
        co_return reused;
    }
    service.loadStoredSession();
    service.syncClientToken();
    if (!service.token()) co_return results::make(401, QStringLiteral("Authentication required"));
    const SessionTicket ticket(service);
    try {
        auto request = send(service);
        const ApiResponse<Model> answer = co_await std::move(request);
        if (!ticket) co_return results::make(0, OrderCalls::kSessionChanged);
        if (answer.isRateLimited() && kept.has())
            co_return results::make(429, LastGoodCopy::kRateLimitedText, dataOf(kept.value()));
        Json result = answer.toMap([](const std::optional<Model>& data) { return data ? data->toJson() : Json(); });
        if (answer.code == 0) kept.remember(result);
        co_return result;
    } catch (const std::exception& error) {
        const QString text = resource.failurePrefix + results::errorText(error);
        if (!ticket || !kept.has()) co_return results::make(500, text);
        co_return results::make(500, text + QStringLiteral(". Using cached data."), dataOf(kept.value()));
    }
}

// A fetch's answer as the holder takes it: cached data never travels with a
// failure code.
Json relabel(const Json& fetched, const QString& successText, const QString& failureText) {
    const Json* code = fields::find(fetched, "code");
    const int value = code && code->is_number_integer() ? code->get<int>() : 500;
    if (value == 0) return results::make(0, successText, dataOf(fetched));
    const Json* message = fields::find(fetched, "message");
    const QString text = message && message->is_string() ? fields::textForm(*message) : QString();
    return results::make(value, text.isEmpty() ? failureText : text);
}

}  // namespace

QCoro::Task<Json> ReferralCalls::fetchAffiliateInfo(ApiService& service) {
    return fetch<AffiliateAccount>(service, {Slot::affiliate, true, QStringLiteral("Failed to fetch affiliate info: ")},
                                   [](ApiService& s) { return s.group<AffiliateApi>().get(); });
}

QCoro::Task<Json> ReferralCalls::fetchAffiliateDownline(ApiService& service, std::optional<qint64> depth) {
    DownlineRequest request;
    request.depth = depth;
    // The downline asked with a depth and the statistics asked without one are
    // different answers: each has its own slot.
    const Resource resource{depth ? Slot::downline : Slot::referralStats, !depth,
                            QStringLiteral("Failed to fetch affiliate downline: ")};
    return fetch<Downline>(service, resource,
                           [request](ApiService& s) { return s.group<AffiliateApi>().downline(request); });
}

QCoro::Task<Json> ReferralCalls::fetchCommissionStats(ApiService& service, bool force) {
    return fetch<CommissionStats>(service,
                                  {Slot::commissionStats, !force, QStringLiteral("Failed to fetch commission stats: ")},
                                  [](ApiService& s) { return s.group<CommissionApi>().stats(); });
}

QCoro::Task<Json> ReferralCalls::fetchCommissionHistory(ApiService& service, bool force) {
    return fetch<CommissionList>(
        service, {Slot::commissionHistory, !force, QStringLiteral("Failed to fetch commission history: ")},
        [](ApiService& s) { return s.group<CommissionApi>().history(); });
}

QCoro::Task<Json> ReferralCalls::getReferralCode(ApiService& service) {
    const Json fetched = co_await fetchAffiliateInfo(service);
    co_return relabel(fetched, QStringLiteral("Referral code retrieved"), QStringLiteral("Failed to get referral code"));
}

QCoro::Task<Json> ReferralCalls::getReferralStats(ApiService& service) {
    const Json fetched = co_await fetchAffiliateDownline(service, std::nullopt);
    co_return relabel(fetched, QStringLiteral("Referral stats retrieved"), QStringLiteral("Failed to get referral stats"));
}

QCoro::Task<Json> ReferralCalls::getDownline(ApiService& service, qint64 depth) {
    const Json fetched = co_await fetchAffiliateDownline(service, depth);
    co_return relabel(fetched, QStringLiteral("Downline data retrieved"), QStringLiteral("Failed to get downline data"));
}

QCoro::Task<Json> ReferralCalls::getCommissionStats(ApiService& service, bool force) {
    const Json fetched = co_await fetchCommissionStats(service, force);
    co_return relabel(fetched, QStringLiteral("Commission stats retrieved"),
                      QStringLiteral("Failed to get commission stats"));
}

QCoro::Task<Json> ReferralCalls::getCommissionHistory(ApiService& service, bool force) {
    const Json fetched = co_await fetchCommissionHistory(service, force);
    co_return relabel(fetched, QStringLiteral("Commission history retrieved"),
                      QStringLiteral("Failed to get commission history"));
}

QCoro::Task<Json> ReferralCalls::getRule(ApiService& service) {
    if (const std::optional<Json>& held = service.heldRule()) {
        Json answer = *held;
        co_return answer;
    }
    try {
        const ApiResponse<Json> answer = co_await service.group<PublicApi>().rule();
        if (answer.code != 0 || !answer.data) {
            Json result = results::make(answer.code,
                                        answer.message.isEmpty() ? QStringLiteral("Failed to get rule") : answer.message);
            co_return result;
        }
        ReferralRule::checkAnswerData(*answer.data);
        storeDisplayPrices(fields::find(*answer.data, "display_prices"));
        Json result = results::make(0, QStringLiteral("Rule retrieved"), *answer.data);
        service.holdRule(result);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::make(500, QStringLiteral("Failed to get rule: ") + results::errorText(error));
    }
}

}  // namespace nimbara
