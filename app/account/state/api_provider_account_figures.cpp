// What belongs to one account among the holder's figures: emptied whenever the
// account it was held for ends, whatever ended it (a sign-out, a deletion, a
// refused session, another account signing in over it, a guest's too).
#include "app/account/state/api_provider.h"

#include "app/backend/api/api_service.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/guarded_call.h"

namespace nimbara {

QCoro::Task<std::optional<QString>> ApiProvider::runBusy(std::function<QCoro::Task<bool>()> work, bool keepsError) {
    const QPointer<ApiProvider> self(this);
    auto call = guardedCallWithLoading(
        std::move(work), nullptr,
        [self, keepsError](bool on) {
            if (!self) return;
            if (!keepsError) {
                self->setBusy(on);
                return;
            }
            self->busy_ = on;
            self->notifyListeners();
        },
        false);
    const auto result = co_await std::move(call);
    if (result.success) co_return std::nullopt;
    co_return result.error;
}

void ApiProvider::clearAccountData() {
    orders_ = Json::array();
    ++ordersRevision_;
    walletBalance_ = 0;
    clearingBalance_ = 0;
    availableBalance_ = 0;
    walletId_.clear();
    walletTransactions_ = Json::array();
    ++transactionsRevision_;
    referralCode_.clear();
    affiliateTier_ = 1;
    downline_.reset();
    commissionStats_.reset();
    commissionHistory_.reset();
    referralSummary_ = Json::object();
    totalReferrals_ = activeReferrals_ = totalEarned_ = pendingRewards_ = 0;
    currentTier_.clear();
    nextTier_.clear();
    referralsToNextTier_ = 0;
    conversionRate_ = 0.0;
    referrals_ = Json::array();
    payout_ = Json::object();
    bonuses_ = Json::array();
    bonusesLoadedOnce_ = false;
    devices_ = Json::array();
    notices_.clear();
    unreadNoticeCount_ = 0;
}

void ApiProvider::onAccountChanged() {
    clearAccountData();
    // The service's copies (devices, orders, last good answers) and a new epoch.
    apiService_->forgetAccountData();
    clearMembership();
    // The cached copies of those figures are the last account's too.
    if (settings_) settings_->clearAccountCaches();
}

}  // namespace nimbara
