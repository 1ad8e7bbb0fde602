#include "app/account/state/auth_calls.h"

#include "app/account/state/api_provider.h"
#include "app/account/state/stored_session.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/auth_api.h"
#include "app/backend/models/model_fields.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/user_api.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {

const QString kTag = QStringLiteral("ApiService");

// Counts one authentication call for as long as it runs.
class AuthFlight {
public:
    explicit AuthFlight(ApiService& service) : service_(service) { service_.beginAuthOperation(); }
    ~AuthFlight() { service_.endAuthOperation(); }
    AuthFlight(const AuthFlight&) = delete;
    AuthFlight& operator=(const AuthFlight&) = delete;

private:
    ApiService& service_;
};

DeviceFields heldIdentity(const ApiService& service) {
    return service.deviceIdentity() ? DeviceFields::fromIdentity(*service.deviceIdentity()) : DeviceFields{};
}

QString orElse(const QString& message, const QString& fallback) { return message.isEmpty() ? fallback : message; }

Json tokenAndUser(const ApiService& service) {
    Json data = Json::object();
    data["token"] = service.token() ? Json(service.token()->toStdString()) : Json();
    data["user"] = service.user() ? *service.user() : Json();
    return data;
}

// A sign-in or registration the service answered as done but without a session.
constexpr int kNoSessionCode = 500;

// A failure that may pass: the session made before it is kept.
bool isTransient(int code) { return code == -1 || code == 408 || code == 429 || (code >= 500 && code < 600); }

// The user record just fetched becomes the session's, saved and announced.
QCoro::Task<> adoptUser(ApiService& service, const UserInfo& info) {
    const Json user = info.toJson();
    // The device list held is the account's before (a guest's, say): never this one's.
    if (!service.user() || ApiService::identityOf(*service.user()) != ApiService::identityOf(user))
        service.setDevicesQuietly({});
    service.setDeviceId(info.device ? std::optional<QString>(info.device->id) : std::nullopt);
    service.markCurrentDevice();
    service.setUserQuietly(user);
    co_await service.persistSession();
    service.setUser(user);
}

QCoro::Task<> dropToken(ApiService& service, bool clearStored) {
    service.setToken(std::nullopt);
    service.setDeviceId(std::nullopt);
    service.syncClientToken();
    if (clearStored) co_await service.clearStoredSession();
}

QCoro::Task<> keepTokenOnly(ApiService& service) {
    co_await service.storeToken(*service.token());
    if (PreferenceStore* store = service.preferenceStore())
        co_await store->setInt(prefkeys::authTokenTimestamp, TimeSource::instance().wallMs());
}

// A 401 whose message asks for verification: the service mailed a code.
bool asksForVerification(const ApiResponse<Json>& answer, const char* phrase) {
    return answer.code == 401 && answer.message.toLower().contains(QLatin1String(phrase));
}

Json verificationSent(const QString& message) {
    Json data = Json::object();
    data["verification_required"] = true;
    return results::make(0, message, std::move(data));
}

QCoro::Task<Json> deleteWith(ApiService& service, DeleteAccountRequest request) {
    try {
        const ApiResponse<Json> answer = co_await service.group<AuthApi>().deleteAccountWithCode(request);
        if (answer.code != 0) co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Account deletion failed")));
        co_await StoredSession::logout(service, true);
        co_return results::make(0, QStringLiteral("Account deleted successfully"), answer.data.value_or(Json()));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Account deletion error"), error);
    }
}

}  // namespace

QCoro::Task<Json> AuthCalls::login(ApiService& service, QString identifier, QString password) {
    AuthFlight flight(service);
    try {
        LoginRequest request;
        const QString trimmed = identifier.trimmed();
        if (ApiProvider::looksLikeEmail(trimmed))
            request.email = trimmed;
        else
            request.username = trimmed;
        request.password = std::move(password);
        request.device = heldIdentity(service);
        const ApiResponse<AuthToken> answer = co_await service.group<AuthApi>().login(request);
        if (answer.code != 0)
            co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Login failed")));
        // A success that hands over no session signs nobody in.
        if (!answer.data || answer.data->token.isEmpty())
            co_return results::make(kNoSessionCode, QStringLiteral("Login failed"));

        service.setToken(answer.data->token);
        service.syncClientToken();
        const ApiResponse<UserInfo> user = co_await service.group<UserApi>().get();
        if (user.code == 0 && user.data) {
            co_await adoptUser(service, *user.data);
            co_return results::make(0, QStringLiteral("Login successful"), tokenAndUser(service));
        }
        if (!isTransient(user.code)) {
            // The service refused the new session's profile: no session.
            co_await dropToken(service, false);
            co_return results::make(user.code, orElse(user.message, QStringLiteral("Failed to retrieve user profile after login")));
        }
        // The profile did not come through: the token is kept for the next check.
        if (!service.token() || !service.preferenceStore())
            co_await dropToken(service, true);
        else
            co_await keepTokenOnly(service);
        co_return results::make(500, QStringLiteral("Failed to retrieve user profile after login"));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Login error"), error);
    }
}

QCoro::Task<Json> AuthCalls::registerAccount(ApiService& service, std::optional<QString> email,
                                            std::optional<QString> password, std::optional<QString> username,
                                            std::optional<QString> code, std::optional<QString> referrer) {
    AuthFlight flight(service);
    try {
        RegisterRequest request;
        if (username && !username->isEmpty())
            request.username = username;
        else
            request.email = email;
        request.password = std::move(password);
        request.device = heldIdentity(service);
        request.code = code && !code->isEmpty() ? code : std::nullopt;
        request.referrer = referrer && !referrer->isEmpty() ? referrer : std::nullopt;
        const bool withCode = request.code.has_value();
        const ApiResponse<AuthToken> answer = co_await service.group<AuthApi>().registerAccount(request);

        if (answer.code == 401 && !withCode && answer.message.toLower().contains(QLatin1String("verification required")))
            co_return results::make(0, QStringLiteral("Verification code sent"));
        if (answer.code == 0 && answer.data && !answer.data->token.isEmpty()) {
            service.setToken(answer.data->token);
            service.syncClientToken();
            ApiResponse<UserInfo> user;
            bool thrown = false;
            try {
                user = co_await service.group<UserApi>().get();
            } catch (const std::exception&) {
                thrown = true;
            }
            if (thrown) {
                co_await dropToken(service, true);
                co_return results::make(500, QStringLiteral("Failed to retrieve user profile after registration"));
            }
            if (user.code == 0 && user.data) {
                co_await adoptUser(service, *user.data);
                co_return results::make(0, QStringLiteral("Registration successful"), tokenAndUser(service));
            }
            service.setToken(std::nullopt);
            service.syncClientToken();
            co_return results::make(user.code, orElse(user.message, QStringLiteral("Failed to retrieve user profile")));
        }
        // Only the code request (no code, no username) counts code 0 without a token as
        // done: the code was sent. A registration needs its session.
        const bool codeRequest = !withCode && !request.username;
        if (answer.code == 0 && !codeRequest) co_return results::make(kNoSessionCode, QStringLiteral("Registration failed"));
        co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Registration failed")));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Registration error"), error);
    }
}

QCoro::Task<Json> AuthCalls::registerGuest(ApiService& service) {
    auto guarded = [&service](const QString& message) {
        Json answer = results::make(0, message, tokenAndUser(service));
        answer["guarded"] = true;
        return answer;
    };
    if (service.token() || service.authOperations() > 0)
        co_return guarded(QStringLiteral("Session already exists or is being established"));
    try {
        const ApiResponse<AuthToken> answer = co_await service.group<AuthApi>().registerGuest(heldIdentity(service));
        if ((service.user() && service.token()) || service.authOperations() > 0 || service.token())
            co_return guarded(QStringLiteral("Session established during guest registration"));
        if (answer.code != 0 || !answer.data)
            co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Guest registration failed")));

        const QString guestToken = answer.data->token;
        service.setToken(guestToken);
        service.syncClientToken();
        ApiResponse<UserInfo> user;
        bool thrown = false;
        try {
            user = co_await service.group<UserApi>().get();
        } catch (const std::exception& error) {
            thrown = true;
            logEvent(QStringLiteral("[ApiService] Failed to get profile after guest registration: ") +
                         QString::fromUtf8(error.what()),
                     kTag);
        }
        if (service.token() != guestToken || service.authOperations() > 0)
            co_return guarded(QStringLiteral("Session replaced during guest bootstrap"));
        if (!thrown && user.code == 0 && user.data) {
            co_await adoptUser(service, *user.data);
            logEvent(QStringLiteral("[ApiService] Guest account created successfully"), kTag);
            co_return results::make(0, QStringLiteral("Guest account created"), tokenAndUser(service));
        }
        if (!thrown)
            logEvent(QStringLiteral("[ApiService] Failed to get profile after guest registration: code ") +
                         QString::number(user.code),
                     kTag);
        co_await dropToken(service, true);
        co_return results::make(500, QStringLiteral("Failed to retrieve user profile after guest registration"));
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("[ApiService] Guest registration error: ") + QString::fromUtf8(error.what()), kTag);
        co_return results::caught(QStringLiteral("Guest registration error"), error);
    }
}

QCoro::Task<Json> AuthCalls::sendResetCode(ApiService& service, Json identity, QString email, QString newPassword) {
    try {
        ResetPasswordRequest request;
        request.email = std::move(email);
        request.password = std::move(newPassword);
        request.device = DeviceFields::fromIdentity(identity);
        const ApiResponse<Json> answer = co_await service.group<AuthApi>().sendResetCode(request);
        if (asksForVerification(answer, "verification"))
            co_return verificationSent(QStringLiteral("Verification code sent to your email"));
        co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Failed to send verification code")));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to send verification code"), error);
    }
}

QCoro::Task<Json> AuthCalls::resetPassword(ApiService& service, Json identity, QString email, QString newPassword,
                                          QString code) {
    AuthFlight flight(service);
    try {
        ResetPasswordRequest request;
        request.email = std::move(email);
        request.password = std::move(newPassword);
        request.device = DeviceFields::fromIdentity(identity);
        request.code = std::move(code);
        const ApiResponse<Json> answer = co_await service.group<AuthApi>().resetPassword(request);
        if (answer.code != 0 || !answer.data)
            co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Password reset failed")));

        const Json data = *answer.data;
        const auto token = data.is_object() ? fields::optionalText(data, "token") : std::nullopt;
        if (token && !token->isEmpty()) {
            service.setToken(token);
            service.syncClientToken();
            if (service.preferenceStore()) co_await keepTokenOnly(service);
            if (const auto id = fields::optionalText(data, "id")) {
                service.setDeviceId(id);
                if (PreferenceStore* store = service.preferenceStore())
                    co_await store->setString(prefkeys::currentDeviceId, *id);
            }
            try {
                const ApiResponse<UserInfo> user = co_await service.group<UserApi>().get();
                if (user.code == 0 && user.data) co_await adoptUser(service, *user.data);
            } catch (const std::exception&) {
                // The new token stands; the next check fetches the profile.
            }
        }
        co_return results::make(0, QStringLiteral("Password reset successful"), data);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Password reset error"), error);
    }
}

QCoro::Task<Json> AuthCalls::sendDeleteCode(ApiService& service, Json identity, QString email, QString password) {
    try {
        DeleteAccountRequest request;
        request.email = std::move(email);
        request.password = std::move(password);
        request.device = DeviceFields::fromIdentity(identity);
        const ApiResponse<Json> answer = co_await service.group<AuthApi>().deleteAccount(request);
        if (asksForVerification(answer, "verification"))
            co_return verificationSent(QStringLiteral("Verification code sent to your email"));
        if (answer.code != 0)
            co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Failed to send verification code")));
        co_return verificationSent(orElse(answer.message, QStringLiteral("Verification code sent")));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to send verification code"), error);
    }
}

QCoro::Task<Json> AuthCalls::deleteAccountWithCode(ApiService& service, Json identity, QString email,
                                                  QString password, QString code) {
    DeleteAccountRequest request;
    request.email = std::move(email);
    request.password = std::move(password);
    request.device = DeviceFields::fromIdentity(identity);
    request.code = std::move(code);
    co_return co_await deleteWith(service, std::move(request));
}

QCoro::Task<Json> AuthCalls::deleteAccount(ApiService& service, Json identity, QString password, QString username) {
    DeleteAccountRequest request;
    request.username = std::move(username);
    request.password = std::move(password);
    request.device = DeviceFields::fromIdentity(identity);
    co_return co_await deleteWith(service, std::move(request));
}

}  // namespace nimbara
