// The checkout's readers of what the service and the card provider answer: the payment
// answer (status, payment id, payment page, promo discount), the payment status, the
// promo check, the order list, an order's publishable key, and the card provider's
// token answer. The first byte picks the card provider's HTTP status (0: 200); the rest
// is the answer's body, read by every one of them.
// Must hold: no exception but the key's FormatException; a percentage is 0..100, a
// payment id positive; a key carries the provider's prefix; the card answer ends in a
// token or a text, never both, and the card number never reaches the text.
#include "app/shop/checkout/checkout_answers.h"
#include "app/shop/payments/card_token_answer.h"
#include "tests/fuzz/fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray body = fuzz::bytesOf(data + 1, size - 1);
    const Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);

    for (const char* key : {"status", "id", "redirect_url"}) (void)answerText(json, key);
    for (const char* key : {"promo_discount", "discount"})
        if (const auto percent = answerPercent(json, key); percent && (*percent < 0 || *percent > 100)) __builtin_trap();
    if (const auto id = positiveAnswerId(json, "id"); id && *id <= 0) __builtin_trap();
    if (json.is_array())
        for (const Json& order : json) {
            (void)answerText(order, "id");
            (void)answerText(order, "status");
        }

    try {
        if (!decodePublishableKey(QString::fromUtf8(body)).startsWith(QLatin1String("pk_"))) __builtin_trap();
    } catch (const std::runtime_error&) {
    }

    const int status = data[0] == 0 ? 200 : 300 + data[0];
    const QString digits = QStringLiteral("4242424242424242");
    const CardTokenAnswer card =
        readCardTokenAnswer(status, body, digits, {QStringLiteral("Card processing failed"), QStringLiteral("No token")});
    if (card.token.has_value() == !card.errorText.isEmpty()) __builtin_trap();
    if (card.token && card.token->isEmpty()) __builtin_trap();
    if (card.errorText.contains(digits) || card.logText.contains(digits)) __builtin_trap();
    return 0;
}
