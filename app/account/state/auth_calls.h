#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The service's authentication calls as ApiService answers them: result maps
// {"code", "message", "data"}, never an exception. Sign-in, registration and the
// password reset with a code count in the service's running authentication calls;
// the silent guest account does not. No password, code or token ever reaches a log
// line or a message.
class AuthCalls {
public:
    // data {"token", "user"} on success.
    static QCoro::Task<Json> login(ApiService& service, QString identifier, QString password);
    // With a username the e-mail is not sent; without a code the service mails one
    // (answered as code 0 "Verification code sent").
    static QCoro::Task<Json> registerAccount(ApiService& service, std::optional<QString> email,
                                             std::optional<QString> password, std::optional<QString> username,
                                             std::optional<QString> code, std::optional<QString> referrer);
    // An answer with "guarded": true made no guest account: a session exists or is
    // being made.
    static QCoro::Task<Json> registerGuest(ApiService& service);

    // `identity` is {"name", "serial", "system"}; these calls do not keep it.
    static QCoro::Task<Json> sendResetCode(ApiService& service, Json identity, QString email, QString newPassword);
    static QCoro::Task<Json> resetPassword(ApiService& service, Json identity, QString email, QString newPassword,
                                           QString code);
    static QCoro::Task<Json> sendDeleteCode(ApiService& service, Json identity, QString email, QString password);
    static QCoro::Task<Json> deleteAccountWithCode(ApiService& service, Json identity, QString email,
                                                   QString password, QString code);
    static QCoro::Task<Json> deleteAccount(ApiService& service, Json identity, QString password, QString username);
};

}  // namespace nimbara
