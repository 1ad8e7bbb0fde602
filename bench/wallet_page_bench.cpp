// The wallet page with 5,000 transactions against the same page with 10
// (list_page_bench.h).
#include "bench/list_page_bench.h"

#include "app/shop/wallet/wallet_screen.h"
#include "simulator/shop_referral_control.h"

using namespace nimbara;

int main(int argc, char** argv) {
    bench::ListPage subject;
    subject.page = "wallet page";
    subject.entries = "transactions";
    subject.seed = [](sim::ServiceState& state, sim::ServiceState::Account& account, int count) {
        // Drops whatever the account already holds, so that earlier rows don't add to the count
        // being measured.
        account.transactions.clear();
        sim::seedTransactions(state, account, count, QDateTime::currentDateTimeUtc());
    };
    subject.load = [](ApiProvider& holder) { return holder.loadWallet(); };
    subject.make = [] { return new WalletScreen; };
    // The cast is unchecked and holds only because make above builds a WalletScreen, so the two
    // have to change together.
    subject.listOf = [](QWidget* page) { return static_cast<WalletScreen*>(page)->list(); };
    return bench::runListPageBench(argc, argv, subject);
}
