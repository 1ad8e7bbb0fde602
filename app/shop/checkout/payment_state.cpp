/*
 * Uses a stage's enum value as its index into a name table, so the table must keep the enum's
 * order and length.
 */
#include "app/shop/checkout/payment_state.h"

namespace nimbara {

QString paymentStateText(PaymentState state) {
    static const char* const names[] = {"selectMethod", "processing", "cardInput", "qrCode",
                                        "redirecting",  "polling",    "success",   "error"};
    return QStringLiteral("_PaymentState.") + QLatin1String(names[static_cast<int>(state)]);
}

}  // namespace nimbara
