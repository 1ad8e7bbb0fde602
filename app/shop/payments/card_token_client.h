#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class AppLocalizations;

// What the card form holds. Never logged, stored or put into a text.
struct CardDetails {
    QString number;  // as typed; only its digits are sent
    QString expiry;  // "MM/YY"
    QString cvc;
};

// The card provider's token request: the card goes from App straight to the
// provider (the build's card provider address, "/v1/tokens"), which answers a token;
// only that token travels on to the service.
class CardTokenClient {
public:
    static constexpr qint64 kTimeoutMs = 30'000;
    // A token answer is a few hundred bytes; anything far larger is not one.
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

    struct Result {
        std::optional<QString> token;
        QString errorText;  // the error stage's text when there is no token
    };

    // Never throws. Without a publishable key nothing is sent.
    static QCoro::Task<Result> createStripeToken(std::shared_ptr<const AppLocalizations> l10n,
                                                 std::optional<QString> publishableKey, CardDetails card);
};

}  // namespace nimbara
