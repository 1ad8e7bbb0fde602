#pragma once

#include "app/backend/models/auth_token.h"
#include "app/backend/models/delete_account_request.h"
#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/login_request.h"
#include "app/backend/models/register_request.h"
#include "app/backend/models/reset_password_request.h"

namespace nimbara {

// Sign-in, registration, password reset and account deletion. None of these sends
// the session token.
class AuthApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /auth/login.
    QCoro::Task<ApiResponse<AuthToken>> login(const LoginRequest& request) const;
    // POST /auth/register with only the device identity (the silent guest account).
    // Creates an account, so it is not sent again once it may have arrived.
    QCoro::Task<ApiResponse<AuthToken>> registerGuest(const DeviceFields& device) const;
    // POST /auth/register; one attempt only. Without a code the service mails one
    // and answers 401 "... verification required ...".
    QCoro::Task<ApiResponse<AuthToken>> registerAccount(const RegisterRequest& request) const;
    // POST /auth/reset without a code: asks for one.
    QCoro::Task<ApiResponse<Json>> sendResetCode(ResetPasswordRequest request) const;
    // POST /auth/reset with the code: sets the new password; data carries "token", "id".
    // Not sent again once it may have arrived (the code is spent there).
    QCoro::Task<ApiResponse<Json>> resetPassword(const ResetPasswordRequest& request) const;
    // POST /auth/delete without a code.
    QCoro::Task<ApiResponse<Json>> deleteAccount(DeleteAccountRequest request) const;
    // POST /auth/delete with "email", "password" and "code"; not sent again once it
    // may have arrived.
    QCoro::Task<ApiResponse<Json>> deleteAccountWithCode(const DeleteAccountRequest& request) const;
};

}  // namespace nimbara
