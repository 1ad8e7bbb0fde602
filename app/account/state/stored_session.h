#pragma once

#include "app/backend/envelope/api_response.h"

#include <memory>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;
class SecretSlot;
class SecretStore;

// The session that outlives the process: the token in the secret store, the user,
// the device id, the device list and the bonus status in the preference store.
// ApiService is the only writer of these keys; this is its session code.
class StoredSession {
public:
    static inline const QString kLogoutOk = QStringLiteral("Logout successful");
    static inline const QString kLoggedOutLocally = QStringLiteral("Logged out locally; ");
    static inline const QString kNotRevoked = QStringLiteral("Server session could not be revoked");
    static inline const QString kNotRevokedLower = QStringLiteral("server session could not be revoked");
    static constexpr qint64 kRevokeLimitMs = 5'000;

    // Reads and writes the service's token through `slot` (memory first, then the
    // secret store).
    static void attachTokenSlot(ApiService& service, std::shared_ptr<SecretSlot> slot);

    // The session part of the storage step, after the preferences are open: the
    // token is loaded from the secret store (a token an earlier version left in the
    // preference file is moved there), the session is restored, and the cached
    // device list and bonus status are read.
    static QCoro::Task<> initializeStorage(ApiService& service, std::shared_ptr<SecretStore> secrets);

    // Restores the stored session without asking the service. Synchronous; does
    // nothing without a preference store or while a user is held. A stored user
    // that does not decode to a map is removed: the session counts as signed out.
    static void restoreSession(ApiService& service);

    // Sign-out; always code 0. Unless `localOnly`, the service is asked to revoke
    // this device's session first (at most 5 s).
    static QCoro::Task<Json> logout(ApiService& service, bool localOnly);
};

}  // namespace nimbara
