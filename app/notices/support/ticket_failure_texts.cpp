/*
 * Sorts a service failure message by English fragments found in its lower-cased form and returns
 * the sentence the user reads. Both entry points, for a new ticket and for a reply, test for a
 * rate limit first, so a message that also holds "closed" or a validation word still shows the
 * limit. Whatever matches nothing ends in the generic text.
 */
#include "app/notices/support/ticket_failure_texts.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/feedback/ziz_messenger.h"

#include <QRegularExpression>

namespace nimbara {

bool isRateLimitMessage(const QString& text) {
    const QString lower = text.toLower();
    // "wait" alone is not enough: "wait 5 minutes" is a limit, "wait for an answer" is not.
    return lower.contains(QLatin1String("toomanyrequests")) ||
           (lower.contains(QLatin1String("wait")) && lower.contains(QLatin1String("minute"))) ||
           isDailyTicketLimitMessage(text);
}

bool isDailyTicketLimitMessage(const QString& text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("one ticket per day")) || lower.contains(QLatin1String("try again tomorrow"));
}

std::optional<int> parseWaitMinutes(const QString& text) {
    // Only digits directly before "minute", blanks aside, count: "1 hour 20 minutes" gives 20, and
    // "a few minutes" gives none.
    static const QRegularExpression minutes(QStringLiteral("([0-9]+)\\s*minute"));
    const QRegularExpressionMatch match = minutes.match(text.toLower());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    // A number beyond the int range fails here, and rateLimitText then shows its text without a
    // number.
    if (!ok) return std::nullopt;
    return value;
}

QString rateLimitText(const QString& text, const AppLocalizations& texts) {
    if (isDailyTicketLimitMessage(text)) return texts.ticketDailyLimit();
    if (const std::optional<int> minutes = parseWaitMinutes(text)) return texts.ticketWaitMinutes(*minutes);
    return texts.pleaseWait();
}

void showRateLimitMessage(QWidget* context, const QString& text) {
    showErrorToast(context, rateLimitText(text, *AppLocalizations::ofOrEnglish(context)));
}

bool isValidationMessage(const QString& text) {
    const QString lower = text.toLower();
    for (const char* marker : {"badrequest", "must be between", "at least", "characters"})
        if (lower.contains(QLatin1String(marker))) return true;
    return false;
}

std::optional<QString> stripErrorPrefixes(const QString& text) {
    const QString separator = QStringLiteral(": ");
    qsizetype at = text.indexOf(separator);
    if (at < 0) return std::nullopt;
    // "A: B: too short" leaves "too short", while "A: B: C: d" leaves "C: d".
    QString rest = text.mid(at + separator.size());
    at = rest.indexOf(separator);
    if (at >= 0) rest = rest.mid(at + separator.size());
    return rest;
}

QString submissionFailureText(const QString& message, const AppLocalizations& texts) {
    if (isRateLimitMessage(message)) return rateLimitText(message, texts);
    if (isValidationMessage(message)) {
        const std::optional<QString> stripped = stripErrorPrefixes(message);
        // Without a ": ", or with only blanks after the labels, there is nothing specific to show.
        return stripped && !stripped->trimmed().isEmpty() ? stripped->trimmed() : texts.somethingWentWrong();
    }
    return texts.somethingWentWrong();
}

QString replyFailureText(const std::optional<QString>& error, const AppLocalizations& texts) {
    if (error && isRateLimitMessage(*error)) return rateLimitText(*error, texts);
    if (!error) return texts.somethingWentWrong();
    if (error->toLower().contains(QLatin1String("closed"))) return texts.ticketClosedOpenNew();
    return texts.somethingWentWrong();
}

}  // namespace nimbara
