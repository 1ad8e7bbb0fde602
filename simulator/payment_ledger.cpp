/*
 * Checks the recorded charges against the orders by counting, for each order, the charges that
 * carry its id.
 */
#include "simulator/payment_ledger.h"

#include "simulator/service_state.h"

namespace nimbara::sim {

int PaymentLedger::chargesFor(qint64 orderId) const {
    int count = 0;
    for (const Charge& charge : charges) count += charge.orderId == orderId ? 1 : 0;
    return count;
}

QStringList PaymentLedger::problems(const ServiceState& state) const {
    QStringList found;
    for (const auto& [id, order] : state.orders) {
        const int charged = chargesFor(id);
        if (charged > 1) found << QStringLiteral("order %1 charged %2 times").arg(id).arg(charged);
        // Separate from the check above, so a cancelled order charged twice is listed twice, once
        // for each broken rule.
        if (charged > 0 && order.status == QStringLiteral("cancelled"))
            found << QStringLiteral("order %1 cancelled after it was charged").arg(id);
    }
    return found;
}

}  // namespace nimbara::sim
