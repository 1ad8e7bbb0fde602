#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

namespace nimbara {

class ApiProvider;

// Readings of the account holder that screens take besides its own: computed afresh
// on every call, never failing, and never notifying.
class AccountReadings {
public:
    AccountReadings() = delete;

    // The account map's "role" is "admin".
    static bool isAdmin(const ApiProvider& holder);
    // No usable endpoint: the endpoint store is offline or knows none.
    static bool isOffline(const ApiProvider& holder);
    // An identifier holding "@" is sent as an e-mail address.
    static bool looksLikeEmail(const QString& identifier);
    // The entry's "id" equals `id` as a value (an integer id matches only an integer).
    static bool hasId(const Json& entry, const Json& id);
};

}  // namespace nimbara
