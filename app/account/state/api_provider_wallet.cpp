// The wallet's figures: balance, clearing and available amounts, wallet id and
// transactions, all in cents.
#include "app/account/state/api_provider.h"

#include "app/account/state/answer_reading.h"
#include "app/account/state/wallet_calls.h"
#include "app/backend/api/api_service.h"
#include "app/backend/models/model_fields.h"
#include "platform/seams/time_source.h"

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

const QString kWalletFailed = QStringLiteral("Failed to load wallet data");

// An amount the wallet answer must carry as an integer; a value of another kind
// fails the load.
std::optional<qint64> amountAt(const Json& data, const char* key) {
    const Json* value = fields::find(data, key);
    if (!value) return std::nullopt;
    return fields::required(fields::optionalInteger(data, key), key);
}

// Without the service's figure: the balance less what is clearing, never below 0.
qint64 withdrawable(qint64 balance, qint64 clearing) {
    qint64 difference = 0;
    if (__builtin_sub_overflow(balance, clearing, &difference))
        difference = clearing < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(difference, 0);
}

}  // namespace

QCoro::Task<> ApiProvider::loadWallet() {
    const SessionTicket ticket = sessionTicket();
    // The wallet's loading flag leaves an earlier error in place.
    auto call = runBusy([this]() { return loadWalletWork(); }, true);
    const std::optional<QString> failure = co_await std::move(call);
    if (!ticket) co_return;
    if (failure) setLastError(kWalletFailed);
}

bool ApiProvider::walletKnown() const {
    return walletLoadedAtMs_ && walletLoadedEpoch_ == apiService_->sessionEpoch();
}

QCoro::Task<> ApiProvider::loadWalletIfStale() {
    if (!isSignedIn()) co_return;
    if (walletKnown() && TimeSource::instance().monotonicMs() - *walletLoadedAtMs_ < ApiService::kAuthDataFreshMs)
        co_return;
    std::function<QCoro::Task<>()> load = [this] { return loadWallet(); };
    QCoro::Task<> running = walletRefresh_.run(std::move(load));
    co_await std::move(running);
}

QCoro::Task<bool> ApiProvider::loadWalletWork() {
    const SessionTicket ticket = sessionTicket();
    const Json info = co_await WalletCalls::getWalletInfo(*apiService_);
    if (!ticket) co_return false;
    if (const Json* data = answer::successObject(info)) {
        // Every figure is read before any is kept: a wrong one keeps them all.
        const qint64 balance = fields::required(amountAt(*data, "balance"), "balance");
        const qint64 clearing = amountAt(*data, "clearing_balance").value_or(amountAt(*data, "held_balance").value_or(0));
        const std::optional<qint64> available = amountAt(*data, "available_balance");
        const QString id = fields::required(fields::optionalString(*data, "id"), "id");
        walletBalance_ = balance;
        clearingBalance_ = clearing;
        availableBalance_ = available ? *available : withdrawable(balance, clearing);
        walletId_ = id;
        walletLoadedAtMs_ = TimeSource::instance().monotonicMs();
        walletLoadedEpoch_ = apiService_->sessionEpoch();
    }
    Json detail = co_await WalletCalls::getTransactions(*apiService_);
    if (!ticket) co_return false;
    if (answer::successObject(detail)) {
        Json list = Json::array();
        if (Json* transactions = &detail["data"]["transactions"]; !transactions->is_null()) {
            if (!transactions->is_array()) throw ModelParseError("Field \"transactions\" must be an array");
            for (const Json& entry : *transactions) fields::requireObject(entry, "A transaction");
            list = std::move(*transactions);
        }
        // The same list again keeps its revision (see the orders).
        if (list != walletTransactions_) {
            walletTransactions_ = std::move(list);
            ++transactionsRevision_;
        }
    }
    co_return true;
}

}  // namespace nimbara
