/*
 * Answers the balance and the transactions through one template, walletCall, which differs per
 * call only in the data type, the WalletApi method and the two texts. It brings the stored session
 * into memory, stops if there is still no token, and otherwise sends the request and maps the
 * answer.
 */
#include "app/account/state/wallet_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/wallet_api.h"

#include <exception>

namespace nimbara {

namespace {

// These overloads let walletCall treat both data types alike: the typed balance is converted,
// while the detail is already JSON and is moved through.
Json mapFormOf(WalletBalance&& wallet) { return wallet.toJson(); }
Json mapFormOf(Json&& detail) { return std::move(detail); }

// One wallet request: signed out the 401 answer without a request; else the data's
// map form under the success text, or the failure.
template <typename Data>
QCoro::Task<Json> walletCall(ApiService& service, QCoro::Task<ApiResponse<Data>> (WalletApi::*request)() const,
                             QString successText, QString failureText) {
    try {
        // The order matters: the stored token is loaded, the client gets it, and only then does a
        // missing token mean signed out.
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return results::make(401, QStringLiteral("Authentication required"));
        const WalletApi api = service.group<WalletApi>();
        ApiResponse<Data> answer = co_await (api.*request)();
        if (answer.code == 0 && answer.data) co_return results::make(0, successText, mapFormOf(std::move(*answer.data)));
        co_return results::make(answer.code, answer.message.isEmpty() ? failureText : answer.message);
    } catch (const std::exception& error) {
        // Reads as the failure text, a colon and the error's own text.
        co_return results::make(500, failureText + QStringLiteral(": ") + results::errorText(error));
    }
}

}  // namespace

// Not a coroutine itself, it hands on walletCall's task. The texts are temporaries here, which is
// why walletCall takes them by value.
QCoro::Task<Json> WalletCalls::getWalletInfo(ApiService& service) {
    return walletCall<WalletBalance>(service, &WalletApi::balance, QStringLiteral("Wallet info retrieved"),
                                     QStringLiteral("Failed to get wallet info"));
}

QCoro::Task<Json> WalletCalls::getTransactions(ApiService& service) {
    return walletCall<Json>(service, &WalletApi::detail, QStringLiteral("Transactions retrieved"),
                            QStringLiteral("Failed to get transactions"));
}

}  // namespace nimbara
