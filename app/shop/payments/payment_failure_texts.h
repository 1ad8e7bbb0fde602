#pragma once

#include <QString>

#include <optional>

namespace nimbara {

class AppLocalizations;

// The few user texts a failed checkout request becomes: the service's raw message or
// an exception's text is never shown as it is. Pure functions over the catalogue.

// The message trimmed, without a leading status word ("BadRequest:", "NotFound:", ...).
QString stripErrorPrefix(const QString& message);
// A text for a business refusal (promo code, balance), none for 401, 403 and 429 and
// for messages that name no such refusal.
std::optional<QString> businessErrorText(const AppLocalizations& l10n, int code, const QString& message);
// Whether a text speaks of a failure to reach the service.
bool isNetworkError(const QString& text);
QString networkErrorText(const AppLocalizations& l10n, const QString& text);
// A failed answer (a non-zero code, or none data) of an order or payment request.
QString mapApiErrorMessage(const AppLocalizations& l10n, int code, const QString& message);
// An exception's text in a checkout step.
QString mapException(const AppLocalizations& l10n, const QString& exceptionText);
// Whether the service refused the payment method itself.
bool isInvalidPaymentMethodError(const QString& text);

}  // namespace nimbara
