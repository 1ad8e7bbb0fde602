/*
 * Sends one card to the provider's token endpoint and reports a token or an error text. The key,
 * the shape of the expiry and the address are checked before a request is built. One POST is then
 * awaited under a time limit and a size limit, and its end is sorted into reply gone, timed out,
 * too large, no HTTP answer, or answered. Only the last sets a status and is read by
 * readCardTokenAnswer; the others share the failure text at the end.
 */
#include "app/shop/payments/card_token_client.h"

#include "app/backend/envelope/json.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/transport/reply_wait.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/dev_log.h"
#include "app/shop/payments/card_checks.h"
#include "app/shop/payments/card_token_answer.h"
#include "platform/seams/build_settings.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

// Set on a reply that was aborted for its size, so that the code after the wait can tell this
// abort from a network failure.
constexpr const char* kTooLargeProperty = "nimbara.cardAnswerTooLarge";

void logPayment(const QString& line) { logEvent(line, QStringLiteral("Payment")); }

// Both halves are percent-encoded: the brackets of "card[cvc]" become %5B and %5D, and a "&" or
// "=" inside a value cannot start another field.
QByteArray formField(const char* name, const QString& value) {
    return QUrl::toPercentEncoding(QString::fromLatin1(name)) + '=' + QUrl::toPercentEncoding(value);
}

}  // namespace

QCoro::Task<CardTokenClient::Result> CardTokenClient::createStripeToken(std::shared_ptr<const AppLocalizations> l10n,
                                                                        std::optional<QString> publishableKey,
                                                                        CardDetails card) {
    Result result;
    if (!publishableKey || publishableKey->isEmpty()) {
        result.errorText = l10n->paymentConfigurationError();
        co_return result;
    }
    // Exactly one slash is required: "1226" gives one part, "12/26/1" gives three, and both are
    // refused. Whether the date has passed is not checked here.
    const QStringList expiry = card.expiry.split(u'/');
    if (expiry.size() != 2) {
        result.errorText = l10n->invalidExpiryDate();
        co_return result;
    }
    const QString number = cardDigits(card.number);
    const QString month = expiry[0].trimmed();
    const QString year = expiry[1].trimmed();
    const QString cvc = card.cvc.trimmed();
    const QString failed = l10n->cardProcessingFailed();

    // The card must not travel over plain HTTP, so anything but a well-formed https address with a
    // host stops here.
    const QUrl url(BuildSettings::current().cardProviderUrl + QStringLiteral("/v1/tokens"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        logPayment(QStringLiteral("[Payment] createStripeToken error: the card provider address is not HTTPS"));
        result.errorText = l10n->paymentConfigurationError();
        co_return result;
    }

    logPayment(QStringLiteral("[Payment] createStripeToken: submitting card to Stripe"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + publishableKey->toUtf8());
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // A redirect comes back as a 3xx answer instead of being followed, so the card and the key do
    // not go to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A two-digit year gets its century, "26" being sent as "2026"; a year of another length goes
    // as it was typed.
    const QByteArray body = formField("card[number]", number) + '&' + formField("card[exp_month]", month) + '&' +
                            formField("card[exp_year]", year.size() == 2 ? QStringLiteral("20") + year : year) +
                            '&' + formField("card[cvc]", cvc);

    // The token request creates a token, not a charge, but it carries the card: it is
    // not sent again on its own.
    const std::shared_ptr<InstrumentedHttpClient> client = sharedHttpClient();
    QPointer<QNetworkReply> reply = client->send(request, "POST", body, false);
    // The total is the announced length, so a large answer can be stopped before its bytes arrive;
    // when the length is unknown, the received count decides. The mark is set before the abort,
    // because abort emits finished and whatever runs on that signal must already see it.
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [reply](qint64 received, qint64 total) {
        if (reply && (received > kMaxAnswerBytes || total > kMaxAnswerBytes) && !reply->property(kTooLargeProperty).toBool()) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    ReplyWait wait(reply.data(), kTimeoutMs, false);
    const bool timedOut = co_await wait;

    QString failure;
    std::optional<int> status;
    QByteArray answer;
    // The order matters. A reply destroyed during the wait leaves the pointer null, so that is
    // tested before any use. The size mark is tested before the HTTP check, or an answer cut off
    // by the abort could pass for something else.
    if (!reply) {
        failure = QStringLiteral("Operation canceled");
    } else if (timedOut) {
        failure = QStringLiteral("Request timeout");
        reply->abort();
    } else if (reply->property(kTooLargeProperty).toBool()) {
        failure = QStringLiteral("FormatException: answer larger than %1 bytes").arg(kMaxAnswerBytes);
    } else if (!InstrumentedHttpClient::hasHttpAnswer(reply)) {
        failure = InstrumentedHttpClient::failureOf(reply).text;
    } else {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer = reply->readAll();
    }
    // Deletion waits for the event loop, since this code may have been resumed from one of the
    // reply's own signals.
    if (reply) reply->deleteLater();

    if (status) {
        logPayment(QStringLiteral("[Payment] createStripeToken response: statusCode=%1").arg(*status));
        const CardTokenAnswer read = readCardTokenAnswer(*status, answer, number, {failed, l10n->cardTokenMissing()});
        if (!read.token) logPayment(QStringLiteral("[Payment] createStripeToken error: ") + read.logText);
        result.token = read.token;
        result.errorText = read.errorText;
        co_return result;
    }
    logPayment(QStringLiteral("[Payment] createStripeToken error: ") + failure);
    result.errorText = failed + QStringLiteral(": ") + failure;
    co_return result;
}

}  // namespace nimbara
