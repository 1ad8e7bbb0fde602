#pragma once

#include "app/backend/envelope/json.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The service's legal texts as ApiService answers them (GET /public/legal, no
// session): {0, "Legal documents retrieved", {"legals": [the document map]}}, or the
// failure's code and message with no data. Never an exception.
class LegalCalls {
public:
    static QCoro::Task<Json> getLegalDocuments(ApiService& service);
};

}  // namespace nimbara
