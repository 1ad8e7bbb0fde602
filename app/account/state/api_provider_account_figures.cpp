// What belongs to one account among the shop's, wallet's and referral figures:
// emptied at sign-out and deletion, and when another account's user record
// arrives without a sign-out between them (a guest signing in).
#include "app/account/state/api_provider.h"

#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/guarded_call.h"

namespace nimbara {

QCoro::Task<std::optional<QString>> ApiProvider::runBusy(std::function<QCoro::Task<bool>()> work, bool keepsError) {
    const QPointer<ApiProvider> self(this);
    // The call is made apart from the co_await: GCC 12 releases lambda temporaries
    // of a co_await expression twice.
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
    downline_ = Json::object();
    commissionStats_ = Json::object();
    commissionHistory_ = Json::array();
    referralSummary_ = Json::object();
    bonuses_ = Json::array();
}

void ApiProvider::onAccountChanged() {
    clearAccountData();
    // The cached copies of those figures are the last account's too.
    if (settings_) settings_->clearAccountCaches();
}

}  // namespace nimbara
