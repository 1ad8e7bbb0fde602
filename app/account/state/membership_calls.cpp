/*
 * Loads the membership and the bonus list side by side and keeps the good parts with the service
 * for later fallbacks. A load sends nothing while another one runs for the same service, while the
 * data is still fresh, or without a token. A session ticket taken before the requests is checked
 * once both answers are in and again after the preference write. getMember is a single request
 * that touches none of this state.
 */
#include "app/account/state/membership_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/bonus_api.h"
#include "app/backend/api/member_api.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/session_ticket.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/time_source.h"

#include <map>

namespace nimbara {

namespace {

// Whether a load runs, per service (the flag belongs to the service's account data).
std::map<const ApiService*, bool>& loading() {
    static std::map<const ApiService*, bool> flags;
    return flags;
}

// Marks the service as loading for as long as the object lives. As a local of the coroutine it
// clears the mark on every co_return and on an exception, so waiters are not left polling. A
// copy's destructor would clear the mark early, hence no copying.
class LoadingFlag {
public:
    explicit LoadingFlag(const ApiService& service) : service_(&service) { loading()[service_] = true; }
    ~LoadingFlag() { loading().erase(service_); }
    LoadingFlag(const LoadingFlag&) = delete;
    LoadingFlag& operator=(const LoadingFlag&) = delete;

private:
    const ApiService* service_;
};

bool isLoading(const ApiService& service) { return loading().count(&service) > 0; }

Json cachedData(ApiService& service) {
    Json data = Json::object();
    data["membership"] = MembershipCalls::lastMemberResult(service).value_or(Json());
    data["bonusStatus"] = service.bonusStatus().value_or(Json());
    return data;
}

bool holdsSomething(ApiService& service) {
    return MembershipCalls::lastMemberResult(service).has_value() || service.bonusStatus().has_value();
}

}  // namespace

std::optional<Json> MembershipCalls::lastMemberResult(ApiService& service) {
    return service.lastGood(ApiService::CopySlot::membership).value();
}

QCoro::Task<Json> MembershipCalls::getMember(ApiService& service) {
    try {
        const ApiResponse<Membership> answer = co_await service.group<MemberApi>().get();
        if (answer.code == 0 && answer.data)
            co_return results::make(0, QStringLiteral("Membership info retrieved"), answer.data->toJson());
        co_return results::make(answer.code, answer.message.isEmpty() ? QStringLiteral("Failed to get membership info")
                                                                      : answer.message);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to get membership info"), error);
    }
}

QCoro::Task<Json> MembershipCalls::loadAuthenticatedData(ApiService& service, bool fast) {
    // Waiters look again every 50 ms and send nothing themselves; their code 0 says that the other
    // load ended, not that it succeeded.
    if (isLoading(service)) {
        while (isLoading(service)) co_await TimeSource::instance().sleep(kLoadingPollMs);
        co_return results::make(0, QStringLiteral("Already loading"));
    }
    if (service.isAuthDataFresh()) co_return results::make(0, QStringLiteral("Using cached auth data"));
    service.loadStoredSession();
    service.syncClientToken();
    if (!service.token()) co_return results::make(401, QStringLiteral("Not authenticated"));

    // No co_await lies between the isLoading check and this mark, so on one event loop a second
    // caller cannot slip in between.
    LoadingFlag flag(service);
    const SessionTicket ticket(service);
    try {
        // QCoro tasks start when created, so both requests are under way before the first is
        // awaited.
        auto memberTask = service.group<MemberApi>().get(fast);
        auto bonusTask = service.group<BonusApi>().list(fast);
        const ApiResponse<Membership> member = co_await std::move(memberTask);
        const ApiResponse<std::vector<Bonus>> bonuses = co_await std::move(bonusTask);
        // Answers for a session that ended meanwhile are kept nowhere.
        if (!ticket) co_return results::make(0, kSessionChanged);

        // One limited answer is enough to fall back. If the membership succeeds but the bonus list
        // is limited while something is held, the new membership is not stored and the answer is
        // built from what was held before.
        if ((member.isRateLimited() || bonuses.isRateLimited()) && holdsSomething(service))
            co_return results::make(429, QStringLiteral("Rate limit exceeded. Using cached data."), cachedData(service));
        if (member.code == 0)
            service.lastGood(ApiService::CopySlot::membership)
                .remember(results::make(0, member.message, member.data ? member.data->toJson() : Json()));
        if (bonuses.code == 0) {
            Json list = Json::array();
            if (bonuses.data)
                for (const Bonus& bonus : *bonuses.data) list.push_back(bonus.toJson());
            Json data = Json::object();
            data["bonuses"] = std::move(list);
            Json status = results::make(0, bonuses.message, std::move(data));
            service.keepBonusStatus(status);
            // The replace handler turns invalid UTF-8 into a replacement character, where the
            // default strict mode would throw.
            if (PreferenceStore* store = service.preferenceStore())
                co_await store->setString(prefkeys::userBonusStatus,
                                          QString::fromStdString(status.dump(-1, ' ', false, Json::error_handler_t::replace)));
            // The write may have suspended; without this second look the freshness mark could land
            // on a different session.
            if (!ticket) co_return results::make(0, kSessionChanged);
        }
        // With one failure out of two the caller still gets code 0, but the data is not marked
        // fresh, so the next call can ask again.
        if (member.code == 0 && bonuses.code == 0) service.markAuthDataFetched();
        co_return results::make(0, QStringLiteral("Authenticated data loaded"));
    } catch (const std::exception& error) {
        if (!ticket) co_return results::make(0, kSessionChanged);
        const QString text = QStringLiteral("Failed to load authenticated data: ") + QString::fromUtf8(error.what());
        if (!holdsSomething(service)) co_return results::make(500, text);
        co_return results::make(500, text + QStringLiteral(". Using cached data."), cachedData(service));
    }
}

}  // namespace nimbara
