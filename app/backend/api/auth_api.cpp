/*
 * Each call turns its request into a JSON body and posts it through send with the parser that
 * types the answer. Steps of one flow share a path, and the body tells them apart: reset and
 * deletion each have a call that strips the code and one that sends the request as given. The
 * options start from a plain Send() and not from Send::session(), as these calls go without the
 * session token.
 */
#include "app/backend/api/auth_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

namespace {
const QString kLogin = QStringLiteral("/auth/login");
const QString kRegister = QStringLiteral("/auth/register");
const QString kReset = QStringLiteral("/auth/reset");
const QString kDelete = QStringLiteral("/auth/delete");
}  // namespace

QCoro::Task<ApiResponse<AuthToken>> AuthApi::login(const LoginRequest& request) const {
    return send<AuthToken>("POST", kLogin, &AuthToken::parse, Send().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<AuthToken>> AuthApi::registerGuest(const DeviceFields& device) const {
    Json body = Json::object();
    device.writeTo(body);
    return send<AuthToken>("POST", kRegister, &AuthToken::parse, Send().once().withBody(std::move(body)));
}

QCoro::Task<ApiResponse<AuthToken>> AuthApi::registerAccount(const RegisterRequest& request) const {
    // Without a code, another attempt could make the service mail a second one, so this call turns
    // retries off as well.
    return send<AuthToken>("POST", kRegister, &AuthToken::parse,
                           Send().noRetry().once().withBody(request.toJson()));
}

// Taken by value so that clearing the code leaves the caller's request intact for the later
// resetPassword; a leftover code would turn this into that second step.
QCoro::Task<ApiResponse<Json>> AuthApi::sendResetCode(ResetPasswordRequest request) const {
    request.code.reset();
    return send<Json>("POST", kReset, &answers::rawMap, Send().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<Json>> AuthApi::resetPassword(const ResetPasswordRequest& request) const {
    return send<Json>("POST", kReset, &answers::rawMap, Send().once().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<Json>> AuthApi::deleteAccount(DeleteAccountRequest request) const {
    request.code.reset();
    return send<Json>("POST", kDelete, &answers::rawMap, Send().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<Json>> AuthApi::deleteAccountWithCode(const DeleteAccountRequest& request) const {
    return send<Json>("POST", kDelete, &answers::rawMap, Send().once().withBody(request.toJson()));
}

}  // namespace nimbara
