/*
 * Answers yes-or-no questions about the account holder and Json entries without changing them.
 */
#include "app/account/readings/account_readings.h"

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"

namespace nimbara {

// A missing account, one that is not an object, or a role that is not text reads as not admin;
// "Admin" does not match either.
bool AccountReadings::isAdmin(const ApiProvider& holder) {
    const std::optional<Json>& user = holder.user();
    if (!user || !user->is_object()) return false;
    const auto role = user->find("role");
    return role != user->end() && role->is_string() && role->get<std::string>() == "admin";
}

bool AccountReadings::isOffline(const ApiProvider& holder) { return holder.apiService().isOffline(); }

bool AccountReadings::looksLikeEmail(const QString& identifier) { return identifier.contains(u'@'); }

// An entry id of 5 matches 5 but not 5.0 or "5"; an entry without "id" matches nothing, not even
// null.
bool AccountReadings::hasId(const Json& entry, const Json& id) {
    if (!entry.is_object()) return false;
    const auto found = entry.find("id");
    if (found == entry.end()) return false;
    // nlohmann compares 5 and 5.0 as equal; an integer id matches only an integer.
    if (found->is_number_integer() != id.is_number_integer()) return false;
    return *found == id;
}

}  // namespace nimbara
