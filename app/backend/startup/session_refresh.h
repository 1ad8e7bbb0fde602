#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The session check behind ApiService::refreshSession: POST /user with the session
// token, keeping the user and device id it answers. Answers {"code", "message",
// "data": {"authenticated", "user" (when known), "cached" (only from the stored
// copy)}} and never throws. Only an authoritative answer ends a session: a local
// failure of the client (no endpoint, an unusable URL) falls back to the stored
// user like a network failure does.
class SessionRefresh {
public:
    static inline const QString kAuthInProgress = QStringLiteral("Auth flow in progress");
    static inline const QString kCachedNotAuthenticated = QStringLiteral("User data cached but not authenticated");
    static inline const QString kNotAuthenticated = QStringLiteral("Not authenticated");
    static inline const QString kSessionChanged = QStringLiteral("Session changed during auth check");
    static inline const QString kValid = QStringLiteral("Authentication valid");
    static inline const QString kUsingCached = QStringLiteral("Using cached authentication");
    static inline const QString kExpired = QStringLiteral("Authentication expired or invalid");

    static QCoro::Task<Json> run(ApiService* service, bool fast);
};

}  // namespace nimbara
