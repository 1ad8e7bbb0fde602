/*
 * Turns an HTTP status and body into either a token or a pair of texts, one for the user and one
 * for the log. A body that is not JSON is refused first; then status 200 must carry a non-empty
 * string "id", and any other status yields the provider's error message or the general failure
 * text.
 */
#include "app/shop/payments/card_token_answer.h"

#include "app/backend/envelope/json.h"

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

// The provider's own message may echo what it was sent; the number never leaves here.
QString withoutCardNumber(QString text, const QString& digits) {
    // The length floor keeps an empty or very short digit string from matching unrelated parts of
    // the message.
    if (digits.size() >= 12) text.replace(digits, QStringLiteral("••••"));
    return text;
}

}  // namespace

CardTokenAnswer readCardTokenAnswer(int status, QByteArrayView body, const QString& cardDigits, const CardTokenTexts& texts) {
    CardTokenAnswer answer;
    // The last argument turns exceptions off: malformed input gives a discarded value instead of a
    // throw.
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        const QString failure = QStringLiteral("FormatException: the answer is not JSON");
        answer.logText = failure;
        answer.errorText = texts.failed + QStringLiteral(": ") + failure;
        return answer;
    }
    if (status == 200) {
        const auto id = json.is_object() ? json.find("id") : json.end();
        // The type is checked before get, which throws on a value of another kind.
        if (json.is_object() && id != json.end() && id->is_string() && !id->get<std::string>().empty()) {
            answer.token = QString::fromStdString(id->get<std::string>());
            return answer;
        }
        // No token and no reason: the checkout must not wait for one that never comes.
        answer.logText = QStringLiteral("the answer carries no token");
        answer.errorText = texts.tokenMissing;
        return answer;
    }
    QString message;
    if (json.is_object()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = withoutCardNumber(QString::fromStdString(text->get<std::string>()), cardDigits);
        }
    }
    // A missing, non-string or blank message falls back to the general text.
    if (message.trimmed().isEmpty()) message = texts.failed;
    answer.logText = message;
    answer.errorText = message;
    return answer;
}

}  // namespace nimbara
