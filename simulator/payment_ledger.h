#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace nimbara::sim {

struct ServiceState;

// What the service's payments did with money, for the tests that hold the checkout to
// "at most one payment per order, no cancelled paid order": every charge (money taken
// from the wallet, a card, a payment page or a store transaction), the payment
// requests per order, and the store transactions each order was paid with.
// sim.state<PaymentLedger>().
struct PaymentLedger {
    struct Charge {
        qint64 paymentId = 0;
        qint64 orderId = 0;
        qint64 amount = 0;
        QString method;
    };

    std::vector<Charge> charges;
    std::map<qint64, int> paymentRequests;        // order id -> POST /payment requests for it
    std::map<QString, qint64> storeTransactions;  // transaction id -> the payment it paid
    // When set, a store transaction is taken only when the store's ledger in this
    // directory holds it, verified, for the order's plan (the store stand-in's files).
    QString storeDirectory;

    int chargesFor(qint64 orderId) const;
    // Orders charged more than once, and cancelled orders that were charged; empty
    // when the money moved as it should.
    QStringList problems(const ServiceState& state) const;
};

}  // namespace nimbara::sim
