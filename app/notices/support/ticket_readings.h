#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

// Readings of ticket maps {"id", "user_id", "subject", "content", "status",
// "responses", "created_at", "updated_at"} and their message maps {"from", "time",
// "txt"}, as the support page, its cache and the profile's support entry hold them.
// Times without a zone are UTC; an offset is honoured.
namespace nimbara {

// Ticket id to the time of the newest staff reply the user has seen (ISO-8601 text).
using TicketLastSeen = std::map<QString, QString>;

// The text form of "id"; empty when missing or null.
QString ticketIdOf(const Json& ticket);

// "status" lower-cased; "unknown" when missing or null.
QString ticketStatusOf(const Json& ticket);

// A service time of a ticket map: a fraction beyond six digits is cut, no zone means
// UTC. None for none or a text that cannot be read.
std::optional<QDateTime> readTicketTime(const Json& value);

// The message maps of "responses": a list, or the JSON text of one; the object items
// only. Blank or undecodable text and any other value give none.
Json parseTicketResponses(const Json& ticket);

// A message is the staff's when its "from", as text and lower-cased, is present and
// is not "user".
bool isStaffMessage(const Json& message);

// The newest instant among the staff messages whose time can be read, or none.
std::optional<QDateTime> latestAdminMessageTime(const Json& ticket);

// A ticket the staff answered ("admin_responded", any case) is unread when it was
// never opened, or when its newest staff reply is later than the time last seen.
bool ticketHasUnreadAdminReply(const Json& ticket, const TicketLastSeen& lastSeen);

// Any ticket of the list unread; false for none or anything but a list.
bool hasUnreadAdminReply(const std::optional<Json>& tickets, const TicketLastSeen& lastSeen);

// What opening a ticket records as seen: its newest staff reply's time. Without one
// the start of the epoch: opened, but no time claimed, so any later reply counts as
// new. The device clock never goes in (set ahead, it would hide later replies).
QString seenTimeForTicket(const Json& ticket);

// The text without a device footer at its very end: a blank line, "---" and a last
// line starting "Device: ". The same lines anywhere else stay.
QString stripDeviceFooter(const QString& text);

// A text field of a map; empty when missing or not a string.
QString ticketText(const Json& map, const char* key);

}  // namespace nimbara
