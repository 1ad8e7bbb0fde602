#pragma once

#include <QString>

namespace nimbara {

class AppLocalizations;

// How long ago a ticket was opened (cards, status bar): "{days}d ago" for 1 to 7
// days, else "{hours}h ago", "{minutes}m ago" or "Just now" (also for a time in the
// future); from 8 days on the local date as day/month/year. Empty for an empty text;
// a text that cannot be read is shown as it is.
QString formatTicketDate(const QString& time, const AppLocalizations& texts);

// The same under a message, without the 8-day limit: old messages say "{days}d ago".
QString formatMessageTime(const QString& time, const AppLocalizations& texts);

}  // namespace nimbara
