/*
 * Maps raw service messages and exception texts to catalogue texts by looking for words in them.
 * For a failed answer mapApiErrorMessage tries a business refusal, then a network failure, then
 * the general retry text; mapException leaves out the first step. The tests run from specific to
 * general and the first match wins, so moving one changes which text the user gets.
 */
#include "app/shop/payments/payment_failure_texts.h"

#include "app/catalogue/app_localizations.h"

#include <initializer_list>

namespace nimbara {

namespace {

// The match is case-sensitive: callers pass text already in lower case, and the words must be in
// lower case too.
bool containsAny(const QString& lower, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

}  // namespace

QString stripErrorPrefix(const QString& message) {
    const QString trimmed = message.trimmed();
    // At most one prefix is removed: "NotFound: promo expired" becomes "promo expired".
    for (const char* prefix : {"badrequest:", "unauthorized:", "forbidden:", "notfound:", "toomanyrequests:",
                               "serviceunavailable:", "internalservererror"}) {
        const QLatin1String word(prefix);
        if (trimmed.startsWith(word, Qt::CaseInsensitive)) return trimmed.mid(word.size()).trimmed();
    }
    return trimmed;
}

std::optional<QString> businessErrorText(const AppLocalizations& l10n, int code, const QString& message) {
    // With none returned for these codes, mapApiErrorMessage goes on to the network and general
    // texts even when the message names a promo code.
    if (code == 401 || code == 403 || code == 429) return std::nullopt;
    const QString m = stripErrorPrefix(message).toLower();
    if (m.isEmpty()) return std::nullopt;
    const bool balance = containsAny(m, {"balance", "wallet"});
    // The pair comes first because the single tests below would also catch it: "promo cannot be
    // used with wallet" must not end as an invalid code, while "promo expired" falls through to
    // that text.
    if (m.contains(QLatin1String("promo")) && balance) return l10n.promoNotWithBalance();
    if (m.contains(QLatin1String("insufficient")) && balance) return l10n.insufficientBalance();
    if (m.contains(QLatin1String("no wallet available"))) return l10n.insufficientBalance();
    if (m.contains(QLatin1String("promo"))) return l10n.promoCodeInvalid();
    return std::nullopt;
}

bool isNetworkError(const QString& text) {
    const QString t = text.toLower();
    // "server" and "unavailable" count only together, so "product unavailable" is no network
    // error.
    return containsAny(t, {"timeout", "unable to connect", "connection", "network", "handshake", "ssl", "tls",
                           "empty response", "invalid response"}) ||
           (t.contains(QLatin1String("server")) && t.contains(QLatin1String("unavailable")));
}

QString networkErrorText(const AppLocalizations& l10n, const QString& text) {
    const QString t = text.toLower();
    // Timeout goes ahead of the connection tests, so "connection timeout" reads as timed out.
    if (t.contains(QLatin1String("timeout"))) return l10n.requestTimedOut();
    // "connection refused" here and "secure connection" below must precede the bare "connection"
    // test, which would match both.
    if (containsAny(t, {"unable to connect", "connection refused"})) return l10n.unableToConnectServer();
    if (containsAny(t, {"secure connection", "handshake", "ssl", "tls"})) return l10n.secureConnectionFailed();
    if (t.contains(QLatin1String("empty response"))) return l10n.serverEmptyResponse();
    if (containsAny(t, {"invalid response", "format"})) return l10n.invalidServerResponse();
    if (containsAny(t, {"network", "connection"})) return l10n.connectionFailed();
    if (t.contains(QLatin1String("server")) && containsAny(t, {"unavailable", "may be"}))
        return l10n.serverMayBeUnavailable();
    // A text that passed isNetworkError has already matched above; this serves direct calls with
    // other texts.
    return l10n.checkInternetConnection();
}

QString mapApiErrorMessage(const AppLocalizations& l10n, int code, const QString& message) {
    if (auto business = businessErrorText(l10n, code, message)) return *business;
    if (isNetworkError(message)) return networkErrorText(l10n, message);
    return l10n.paymentIncompleteRetry();
}

QString mapException(const AppLocalizations& l10n, const QString& exceptionText) {
    if (isNetworkError(exceptionText)) return networkErrorText(l10n, exceptionText);
    return l10n.paymentIncompleteRetry();
}

bool isInvalidPaymentMethodError(const QString& text) {
    const QString t = text.toLower();
    // The words may stand apart and inside longer ones: "minimum for this method" counts as well.
    return containsAny(t, {"invalid payment_method", "payment_method_data", "must be one of", "validation error"}) ||
           (t.contains(QLatin1String("method")) && t.contains(QLatin1String("min")));
}

}  // namespace nimbara
