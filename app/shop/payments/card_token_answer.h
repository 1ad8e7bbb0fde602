#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nimbara {

// The card provider's answer to a token request, read. It is outside input: any body
// ends in a token or in the text the checkout shows, and the card number the
// provider may echo never reaches that text.
struct CardTokenAnswer {
    std::optional<QString> token;
    QString errorText;  // when there is no token
    QString logText;    // what the payment log says of a failure
};

struct CardTokenTexts {
    QString failed;        // the card could not be processed
    QString tokenMissing;  // an answer without a token or a reason
};

// `status`: the HTTP status; `cardDigits`: the number as sent.
CardTokenAnswer readCardTokenAnswer(int status, QByteArrayView body, const QString& cardDigits, const CardTokenTexts& texts);

}  // namespace nimbara
