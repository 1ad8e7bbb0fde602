#pragma once

#include "app/backend/envelope/api_response.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The membership and the account data loaded with it, as ApiService answers them.
// Result maps; never an exception.
class MembershipCalls {
public:
    static constexpr qint64 kLoadingPollMs = 50;
    // A load whose session ended while it waited: nothing of it was kept.
    static inline const QString kSessionChanged = QStringLiteral("Session changed during load");

    // GET /member: data = the membership as a map.
    static QCoro::Task<Json> getMember(ApiService& service);
    // GET /member and the bonus list together, reused for 5 minutes; a rate limit
    // answers 429 with what is held. The last member result (code 0 only) and the
    // bonus status stay with the service. Loads never overlap: a second caller
    // waits, then answers "Already loading". Answers that arrive after the session
    // changed are dropped.
    static QCoro::Task<Json> loadAuthenticatedData(ApiService& service, bool fast);
    // The last GET /member result {"code": 0, "message", "data"}, or none.
    static std::optional<Json> lastMemberResult(ApiService& service);
};

}  // namespace nimbara
