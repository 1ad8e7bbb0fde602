#pragma once

#include <QString>

#include <optional>

class QWidget;

// What the user reads when a new ticket or a reply was not taken. Only the daily
// limit, the minutes to wait, the word "closed" and a validation message are taken
// from the service's message; everything else is a catalogue text.
namespace nimbara {

class AppLocalizations;

bool isRateLimitMessage(const QString& text);
bool isDailyTicketLimitMessage(const QString& text);
// The number before the first "minute"; none when there is none or it is too large.
std::optional<int> parseWaitMinutes(const QString& text);
// The daily-limit text, else the minutes text, else "Please wait".
QString rateLimitText(const QString& text, const AppLocalizations& texts);
void showRateLimitMessage(QWidget* context, const QString& text);
bool isValidationMessage(const QString& text);
// The text after the first ": ", and after the next one when there is another (at
// most two labels go); none without any.
std::optional<QString> stripErrorPrefixes(const QString& text);

// `message` is the service's own message (or the local failure's), before anything
// makes it generic: a long one, or one holding "403" or "500", still shows its rate
// limit or its validation words.
QString submissionFailureText(const QString& message, const AppLocalizations& texts);
// `error` is the reply's "error"; none when it has none.
QString replyFailureText(const std::optional<QString>& error, const AppLocalizations& texts);

}  // namespace nimbara
