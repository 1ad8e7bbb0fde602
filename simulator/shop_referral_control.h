#pragma once

#include "simulator/service_state.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace nimbara::sim {

class Simulator;

// What tests and the demo seed for one account's shop and referral figures.
//
// seedReferrals: `levels[i]` new accounts on referral level i + 1 below `account`
// (each below one of the level before, in turn), joined alternately at `now` and
// 40 days before it; and `commissions` commissions earned by `account`, their
// distance cycling through the levels (1 without levels), 100 cents more each,
// one a day back from `now`, the newest last. Answers the accounts made.
int seedReferrals(ServiceState& state, ServiceState::Account& account, const std::vector<int>& levels, int commissions,
                  const QDateTime& now);
// `count` wallet transactions of `account`: in turn a commission (credit), a
// purchase by balance (debit, with an order and product reference), a withdrawal
// (debit) and a promo cash-back (credit), each 100 cents more than the last, one
// an hour back from `now`.
void seedTransactions(ServiceState& state, ServiceState::Account& account, int count, const QDateTime& now);
// An order of `account` in the given status ("pending", "completed", "cancelled",
// "refunded"); the plan's name and price are taken from the plan list when it has
// `productId`, else from `productName` and `price`.
ServiceState::Order& seedOrder(ServiceState& state, ServiceState::Account& account, const QString& productId,
                               const QString& status, qint64 amount = 1, const QString& productName = QString(),
                               qint64 price = 0);

// Control commands of the child-process form, on the same state:
//   POST /_sim/referral/seed  {"email" | "username", "levels": [n, ...], "commissions": n, "now"?}
//                             {"ok", "accounts": n}
//   POST /_sim/shop/seed      {"email" | "username", "orders": [{"product_id", "status", "amount"?,
//                             "product_name"?, "price"?}], "transactions": n, "balance"?, "held"?,
//                             "remove_products": [id, ...], "now"?}  {"ok", "orders": [ids]}
//   POST /_sim/rule           {"shape": "rule" | "rules" | "flat"}: how GET /public/rule carries the rule
void registerShopReferralControl(Simulator& simulator);

}  // namespace nimbara::sim
