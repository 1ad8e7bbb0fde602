#pragma once

#include <QString>

namespace nimbara {

// The checkout's stages, in declared order: the views switch on this order.
enum class PaymentState { selectMethod, processing, cardInput, qrCode, redirecting, polling, success, error };

// "_PaymentState.selectMethod", ...
QString paymentStateText(PaymentState state);

}  // namespace nimbara
