#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The bonuses as ApiService answers them: {"code", "status", "message", "data"}.
// Never an exception.
class BonusCalls {
public:
    // Signed out POST /public/bonus, signed in GET /bonus: data is the list of
    // bonus maps {"name", "days", "available"?, "claimed"?, "reason"?}, empty on
    // every failure.
    static QCoro::Task<Json> getBonuses(ApiService& service);
    // POST /bonus {"name"}, sent once: data is the claimed bonus as a map, or null.
    // Signed out: 401 "Not authenticated" without a request.
    static QCoro::Task<Json> claimBonus(ApiService& service, QString name);
};

}  // namespace nimbara
