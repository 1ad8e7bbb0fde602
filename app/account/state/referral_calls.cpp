/*
 * Answers the referral, commission and rule questions, reusing earlier answers where allowed. The
 * affiliate, downline, statistics and history requests run through one fetch template, which works
 * on the service's slots of last good answers. Its Shared result points into the answer's JSON, so
 * large lists need no copy until toJson is called. Methods whose names begin with fetch pass on
 * cached data beside a failure code; the shared and get variants relabel the result and drop such
 * data. getRule stands apart: it checks no token and uses the rule held by the service.
 */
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
#include "app/account/referral/referral_rule.h"

#include <exception>
#include <functional>

namespace nimbara {

namespace {

using Slot = ApiService::CopySlot;

// Tells a fetch where its good answers are kept, whether a fresh one may replace the request, and
// which text goes before an exception's message. With reuse false the slot is still written and
// still serves as the fallback.
struct Resource {
    Slot slot;
    bool reuse;
    QString failurePrefix;
};

using Shared = ReferralCalls::Shared;

// The "data" of a kept answer, sharing the answer.
std::shared_ptr<const Json> dataOf(const std::shared_ptr<const Json>& answer) {
    if (!answer) return nullptr;
    const Json* data = fields::find(*answer, "data");
    // The aliasing constructor points at the data member but owns the whole answer, so the pointer
    // stays valid after the slot takes a newer answer.
    return data ? std::shared_ptr<const Json>(answer, data) : nullptr;
}

Shared failure(int code, const QString& message, std::shared_ptr<const Json> data = nullptr) {
    return Shared{code, message, std::move(data)};
}

// One referral fetch: the last good answer while it is fresh (when reuse is
// allowed), else the request; a rate limit or an exception falls back to it.
template <typename Model>
QCoro::Task<Shared> fetch(ApiService& service, Resource resource,
                          std::function<QCoro::Task<ApiResponse<Model>>(ApiService&)> send) {
    LastGoodCopy& kept = service.lastGood(resource.slot);
    // A fresh answer is returned before the session is loaded or a request is made. The
    // dereference below relies on keptWithin being true only while an answer is held.
    if (resource.reuse && kept.keptWithin(ReferralCalls::kFreshMs)) {
        // The kept answer itself: nothing is copied.
        const std::shared_ptr<const Json> answer = kept.shared();
        const Json* message = fields::find(*answer, "message");
        Shared reused{0, message && message->is_string() ? fields::textForm(*message) : QString(), dataOf(answer)};
        co_return reused;
    }
    service.loadStoredSession();
    service.syncClientToken();
    if (!service.token()) co_return failure(401, QStringLiteral("Authentication required"));
    const SessionTicket ticket(service);
    try {
        auto request = send(service);
        const ApiResponse<Model> answer = co_await std::move(request);
        // Code 0 with no data: the dropped answer is not reported as a failure, so callers need to
        // test data before using it.
        if (!ticket) co_return failure(0, OrderCalls::kSessionChanged);
        if (answer.isRateLimited() && kept.has()) co_return failure(429, LastGoodCopy::kRateLimitedText, dataOf(kept.shared()));
        auto result = std::make_shared<const Json>(
            answer.toMap([](const std::optional<Model>& data) { return data ? data->toJson() : Json(); }));
        // Only code 0 enters the slot, so a refusal cannot replace the last good answer.
        if (answer.code == 0) kept.remember(result);
        Shared fetched{answer.code, answer.message, dataOf(result)};
        co_return fetched;
    } catch (const std::exception& error) {
        const QString text = resource.failurePrefix + results::errorText(error);
        // The session is checked here too, because the held data may no longer belong to the
        // session that asked.
        if (!ticket || !kept.has()) co_return failure(500, text);
        co_return failure(500, text + QStringLiteral(". Using cached data."), dataOf(kept.shared()));
    }
}

// A fetch's answer as the holder takes it: cached data never travels with a
// failure code.
Shared relabel(Shared fetched, const QString& successText, const QString& failureText) {
    if (fetched.code == 0) return Shared{0, successText, std::move(fetched.data)};
    // Example for a rate limit with statistics held: fetch gives 429, a text and the old data.
    // fetchCommissionStats returns all three, while getCommissionStats returns 429 and the text
    // with null data.
    return failure(fetched.code, fetched.message.isEmpty() ? failureText : fetched.message);
}

QCoro::Task<Json> asJson(QCoro::Task<Shared> call) {
    const Shared answer = co_await std::move(call);
    co_return answer.toJson();
}

}  // namespace

// A null pointer and a JSON null both come out as null data. The payload is copied here, not
// earlier.
Json ReferralCalls::Shared::toJson() const { return results::make(code, message, data ? *data : Json()); }

namespace {

// Not a coroutine itself: it can hand back the task because fetch takes the resource and the
// callable by value and keeps them in its own frame.
QCoro::Task<Shared> fetchAffiliate(ApiService& service) {
    return fetch<AffiliateAccount>(service, {Slot::affiliate, true, QStringLiteral("Failed to fetch affiliate info: ")},
                                   [](ApiService& s) { return s.group<AffiliateApi>().get(); });
}

// A call with a depth never reuses a fresh answer: the slot does not record the depth, so an
// answer for depth 1 could otherwise be given for depth 3. Without a depth the request is always
// the same one, and reuse is allowed.
QCoro::Task<Shared> fetchDownline(ApiService& service, std::optional<qint64> depth) {
    DownlineRequest request;
    request.depth = depth;
    // The downline asked with a depth and the statistics asked without one are
    // different answers: each has its own slot.
    const Resource resource{depth ? Slot::downline : Slot::referralStats, !depth,
                            QStringLiteral("Failed to fetch affiliate downline: ")};
    return fetch<Downline>(service, resource,
                           [request](ApiService& s) { return s.group<AffiliateApi>().downline(request); });
}

// force skips only the fresh copy; a rate limit or an exception can still fall back to the slot.
QCoro::Task<Shared> fetchStats(ApiService& service, bool force) {
    return fetch<CommissionStats>(service,
                                  {Slot::commissionStats, !force, QStringLiteral("Failed to fetch commission stats: ")},
                                  [](ApiService& s) { return s.group<CommissionApi>().stats(); });
}

QCoro::Task<Shared> fetchHistory(ApiService& service, bool force) {
    return fetch<CommissionList>(
        service, {Slot::commissionHistory, !force, QStringLiteral("Failed to fetch commission history: ")},
        [](ApiService& s) { return s.group<CommissionApi>().history(); });
}

}  // namespace

QCoro::Task<Json> ReferralCalls::fetchAffiliateInfo(ApiService& service) { return asJson(fetchAffiliate(service)); }
QCoro::Task<Json> ReferralCalls::fetchAffiliateDownline(ApiService& service, std::optional<qint64> depth) {
    return asJson(fetchDownline(service, depth));
}
QCoro::Task<Json> ReferralCalls::fetchCommissionStats(ApiService& service, bool force) {
    return asJson(fetchStats(service, force));
}
QCoro::Task<Json> ReferralCalls::fetchCommissionHistory(ApiService& service, bool force) {
    return asJson(fetchHistory(service, force));
}

QCoro::Task<ReferralCalls::Shared> ReferralCalls::sharedReferralStats(ApiService& service) {
    Shared fetched = co_await fetchDownline(service, std::nullopt);
    co_return relabel(std::move(fetched), QStringLiteral("Referral stats retrieved"),
                      QStringLiteral("Failed to get referral stats"));
}

QCoro::Task<ReferralCalls::Shared> ReferralCalls::sharedDownline(ApiService& service, qint64 depth) {
    Shared fetched = co_await fetchDownline(service, depth);
    co_return relabel(std::move(fetched), QStringLiteral("Downline data retrieved"),
                      QStringLiteral("Failed to get downline data"));
}

QCoro::Task<ReferralCalls::Shared> ReferralCalls::sharedCommissionStats(ApiService& service, bool force) {
    Shared fetched = co_await fetchStats(service, force);
    co_return relabel(std::move(fetched), QStringLiteral("Commission stats retrieved"),
                      QStringLiteral("Failed to get commission stats"));
}

QCoro::Task<ReferralCalls::Shared> ReferralCalls::sharedCommissionHistory(ApiService& service, bool force) {
    Shared fetched = co_await fetchHistory(service, force);
    co_return relabel(std::move(fetched), QStringLiteral("Commission history retrieved"),
                      QStringLiteral("Failed to get commission history"));
}

// Works on the same slot as fetchAffiliateInfo, so either call can spare the other its request
// while the answer is fresh.
QCoro::Task<Json> ReferralCalls::getReferralCode(ApiService& service) {
    Shared fetched = co_await fetchAffiliate(service);
    co_return relabel(std::move(fetched), QStringLiteral("Referral code retrieved"),
                      QStringLiteral("Failed to get referral code"))
        .toJson();
}

QCoro::Task<Json> ReferralCalls::getReferralStats(ApiService& service) { return asJson(sharedReferralStats(service)); }

QCoro::Task<Json> ReferralCalls::getDownline(ApiService& service, qint64 depth) {
    return asJson(sharedDownline(service, depth));
}

QCoro::Task<Json> ReferralCalls::getCommissionStats(ApiService& service, bool force) {
    return asJson(sharedCommissionStats(service, force));
}

QCoro::Task<Json> ReferralCalls::getCommissionHistory(ApiService& service, bool force) {
    return asJson(sharedCommissionHistory(service, force));
}

QCoro::Task<Json> ReferralCalls::getRule(ApiService& service) {
    // A held rule is returned with no age check here and without storing the display prices again.
    if (const std::optional<Json>& held = service.heldRule()) {
        Json answer = *held;
        co_return answer;
    }
    try {
        const ApiResponse<Json> answer = co_await service.group<PublicApi>().rule();
        // Code 0 without data also ends here: the code stays 0, but the result carries no rule and
        // is not held, so the next call asks again.
        if (answer.code != 0 || !answer.data) {
            Json result = results::make(answer.code,
                                        answer.message.isEmpty() ? QStringLiteral("Failed to get rule") : answer.message);
            co_return result;
        }
        // The check runs before anything is stored: if it throws, neither the display prices nor
        // the held rule change, and the catch answers 500.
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
