#include "app/account/state/wallet_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/wallet_api.h"

#include <exception>

namespace nimbara {

namespace {

// Signed out: the 401 answer; else none.
std::optional<Json> withoutSession(ApiService& service) {
    service.loadStoredSession();
    service.syncClientToken();
    if (service.token()) return std::nullopt;
    return results::make(401, QStringLiteral("Authentication required"));
}

template <typename Model>
Json resultOf(const ApiResponse<Model>& answer, const QString& successText, const QString& failureText) {
    return results::fixedTexts<Model>(answer, successText, failureText,
                                      [](const Model& model) { return model.toJson(); });
}

}  // namespace

QCoro::Task<Json> WalletCalls::getWalletInfo(ApiService& service) {
    const QString failure = QStringLiteral("Failed to get wallet info");
    try {
        if (std::optional<Json> refused = withoutSession(service)) co_return *refused;
        const ApiResponse<WalletBalance> answer = co_await service.group<WalletApi>().balance();
        Json result = resultOf(answer, QStringLiteral("Wallet info retrieved"), failure);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::make(500, failure + QStringLiteral(": ") + results::errorText(error));
    }
}

QCoro::Task<Json> WalletCalls::getTransactions(ApiService& service) {
    const QString failure = QStringLiteral("Failed to get transactions");
    try {
        if (std::optional<Json> refused = withoutSession(service)) co_return *refused;
        const ApiResponse<WalletDetail> answer = co_await service.group<WalletApi>().detail();
        Json result = resultOf(answer, QStringLiteral("Transactions retrieved"), failure);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::make(500, failure + QStringLiteral(": ") + results::errorText(error));
    }
}

}  // namespace nimbara
