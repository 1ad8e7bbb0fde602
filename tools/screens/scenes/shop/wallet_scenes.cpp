// The wallet page empty, full with each filter and a clearing breakdown, a
// transaction's details, the breakdown's explanation and a balance below the
// withdrawal minimum, over the in-process simulator.
#include "app/account/state/api_provider.h"
#include "app/shop/wallet/wallet_screen.h"
#include "simulator/service_state.h"
#include "simulator/shop_referral_control.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

namespace nimbara::screens {

namespace {

// The member signed in with `count` transactions of every kind and the balances.
ApiProvider& memberWithWallet(Stage& stage, int count, qint64 balance, qint64 held) {
    // Signs in first and then rewrites the member's account in the simulator, so the wallet page
    // gets these values when it loads.
    SimulatedService& service = stage.fixture<SimulatedService>();
    service.state().notices.clear();
    ApiProvider& holder = service.holder();
    signIn(stage, holder, QStringLiteral("member@nimbara.test"), QStringLiteral("password123"));
    for (auto& [id, entry] : service.state().accounts) {
        if (entry.email != QLatin1String("member@nimbara.test")) continue;
        // Emptied before seeding, so that a state doesn't add to the transactions of the one
        // before it and a count of 0 gives a truly empty list.
        entry.transactions.clear();
        sim::seedTransactions(service.state(), entry, count, sim::ServiceState::now());
        // One more credit on top of the seeded ones, with mixed case and an underscore in its
        // reason. It is left out at a count of 0, which would otherwise no longer be the empty
        // wallet.
        if (count > 0)
            entry.transactions.push_back(sim::ServiceState::transactionJson(service.state().takeId(), "credit", 4200,
                                                                            "Loyalty_Gift", QString()));
        // Written after the seeding, so these amounts stand whatever the seeded transactions add
        // up to.
        entry.balance = balance;
        entry.held = held;
    }
    stage.await(holder.loadProducts(), QStringLiteral("the plans"));
    return holder;
}

WalletScreen* showWallet(Stage& stage, ApiProvider& holder, const QString& filter = QStringLiteral("all")) {
    stage.provide(&holder);
    auto* page = stage.show(new WalletScreen);
    // The filter below is applied to a page that has its transactions. Unlike the orders page,
    // where the filter is set on the holder before the page is made, here it belongs to the page
    // itself.
    stage.advanceUntil([&holder] { return !holder.isLoading(); }, QStringLiteral("the wallet"));
    stage.advance(500);
    page->setFilter(filter);
    stage.advance(100);
    return page;
}

// The full, income and expense states use the same account of 12 seeded transactions, with 123456
// as balance and 45600 held, so their pictures differ by the filter alone.
const SceneRegistration wallet{
    {QStringLiteral("wallet"),
     {
         {QStringLiteral("empty"), [](Stage& stage) { showWallet(stage, memberWithWallet(stage, 0, 0, 0)); }},
         {QStringLiteral("full"), [](Stage& stage) { showWallet(stage, memberWithWallet(stage, 12, 123456, 45600)); }},
         {QStringLiteral("income"),
          [](Stage& stage) { showWallet(stage, memberWithWallet(stage, 12, 123456, 45600), QStringLiteral("credit")); }},
         {QStringLiteral("expense"),
          [](Stage& stage) { showWallet(stage, memberWithWallet(stage, 12, 123456, 45600), QStringLiteral("debit")); }},
         {QStringLiteral("details"),
          [](Stage& stage) {
              // Six transactions have to include a purchase for the loop below to find one;
              // without it the picture would show the plain page.
              ApiProvider& holder = memberWithWallet(stage, 6, 80000, 0);
              WalletScreen* page = showWallet(stage, holder);
              for (const nlohmann::ordered_json& record : holder.transactions())
                  if (record.value("reason", std::string()) == "purchase") {
                      page->showTransactionDetails(record);
                      // Several transactions may be purchases; stopping at the first keeps it to a
                      // single details dialog.
                      break;
                  }
              stage.advance(600);
          }},
         {QStringLiteral("breakdown"),
          [](Stage& stage) {
              // The held part is not zero here, so the breakdown has something to explain besides
              // the balance.
              WalletScreen* page = showWallet(stage, memberWithWallet(stage, 4, 123456, 45600));
              page->showBalanceInfo();
              stage.advance(600);
          }},
         {QStringLiteral("below-minimum"),
          [](Stage& stage) {
              ApiProvider& holder = memberWithWallet(stage, 4, 49999, 0);
              WalletScreen* page = showWallet(stage, holder);
              // Asks to withdraw the whole available balance, and waits for the check to finish
              // before the time for its result starts to run.
              stage.await(page->requestWithdrawal(page, holder.availableBalance()), QStringLiteral("the check"));
              stage.advance(400);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
