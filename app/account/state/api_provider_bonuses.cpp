// The bonus list and the bonus claim.
#include "app/account/state/api_provider.h"

#include "app/account/state/answer_reading.h"
#include "app/account/state/bonus_calls.h"
#include "app/backend/api/result_map.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"

#include <exception>

namespace nimbara {

namespace {

void logBonuses(const QString& line) { logEvent(line, QStringLiteral("ApiProvider")); }

// The answer's bonus list; none when it has none to give.
std::optional<Json> bonusListOf(const Json& result) {
    const Json* data = answer::data(result);
    if (answer::code(result) != 0 || !data || !data->is_array()) return std::nullopt;
    return *data;
}

}  // namespace

QCoro::Task<> ApiProvider::loadBonuses(bool /*force*/) {
    const QPointer<ApiProvider> self(this);
    // Signed in, the list is the account's own: an answer for a session that ended
    // meanwhile is nobody's.
    const SessionTicket ticket = sessionTicket();
    bonusesLoading_ = true;
    notifyListeners();
    std::optional<Json> result;
    try {
        result = co_await BonusCalls::getBonuses(*apiService_);
    } catch (const std::exception& error) {
        logBonuses(QStringLiteral("Error loading bonuses: ") + results::errorText(error));
    }
    if (!self) co_return;
    if (result && ticket) {
        if (std::optional<Json> list = bonusListOf(*result)) {
            bonuses_ = *list;
            if (settings_ && !list->empty() && !isSignedIn()) {
                co_await settings_->saveCachedBonuses(std::move(*list));
                if (!self) co_return;
            }
        } else if (!answer::isTransient(answer::code(*result))) {
            // The service's answer: no bonuses to show. A passing fault keeps them.
            bonuses_ = Json::array();
        }
    }
    bonusesLoading_ = false;
    notifyListeners();
}

QCoro::Task<bool> ApiProvider::claimBonus(QString name) {
    if (!isSignedIn()) co_return false;
    const QPointer<ApiProvider> self(this);
    const SessionTicket ticket = sessionTicket();
    bool taken = false;
    try {
        const Json result = co_await BonusCalls::claimBonus(*apiService_, name);
        taken = answer::code(result) == 0;
    } catch (const std::exception& error) {
        logBonuses(QStringLiteral("Error claiming bonus: ") + results::errorText(error));
    }
    // Another account's figures are not reloaded for this claim.
    if (!self || !ticket) co_return taken;
    co_await loadBonuses(true);
    if (!self || !ticket) co_return taken;
    co_await refreshMembership();
    co_return taken;
}

}  // namespace nimbara
