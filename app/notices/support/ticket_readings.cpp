/*
 * Reads ticket and message maps defensively, so that missing, null or wrongly typed fields become
 * empty values instead of exceptions. The unread check joins the pieces: the status must say the
 * staff answered, then the newest readable staff time is compared with the time stored under the
 * ticket's id. seenTimeForTicket produces the value to store, from the same newest time, so the
 * two must stay in step.
 */
#include "app/notices/support/ticket_readings.h"

#include "app/backend/models/model_fields.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace nimbara {

namespace {

// Treats null like a missing key. The pointer leads into the map and is valid only while the map
// lives unchanged.
const Json* valueOf(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto found = map.find(key);
    if (found == map.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace

QString ticketIdOf(const Json& ticket) {
    const Json* id = valueOf(ticket, "id");
    return id ? fields::textForm(*id) : QString();
}

QString ticketStatusOf(const Json& ticket) {
    const Json* status = valueOf(ticket, "status");
    return status ? fields::textForm(*status).toLower() : QStringLiteral("unknown");
}

std::optional<QDateTime> readTicketTime(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return tryParseServerTimestamp(fields::textForm(value));
}

QString ticketText(const Json& map, const char* key) {
    const Json* value = valueOf(map, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

Json parseTicketResponses(const Json& ticket) {
    Json messages = Json::array();
    const Json* value = valueOf(ticket, "responses");
    if (!value) return messages;
    Json decoded;
    const Json* list = value;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        if (QString::fromStdString(text).trimmed().isEmpty()) return messages;
        // With exceptions switched off, broken JSON comes back as a discarded value, tested next.
        decoded = Json::parse(text, nullptr, false);
        if (decoded.is_discarded()) return messages;
        // decoded is declared outside this block because list still points at it in the loop
        // below.
        list = &decoded;
    }
    if (!list->is_array()) return messages;
    for (const Json& item : *list)
        if (item.is_object()) messages.push_back(item);
    return messages;
}

bool isStaffMessage(const Json& message) {
    const Json* from = valueOf(message, "from");
    // A message without "from" is not counted as the staff's, so it can never make a ticket
    // unread.
    return from && fields::textForm(*from).toLower() != QLatin1String("user");
}

std::optional<QDateTime> latestAdminMessageTime(const Json& ticket) {
    std::optional<QDateTime> latest;
    for (const Json& message : parseTicketResponses(ticket)) {
        if (!isStaffMessage(message)) continue;
        const Json* time = valueOf(message, "time");
        const std::optional<QDateTime> at = time ? readTicketTime(*time) : std::nullopt;
        // Compares instants, not positions, so the order of the responses does not matter.
        if (at && (!latest || *at > *latest)) latest = at;
    }
    return latest;
}

bool ticketHasUnreadAdminReply(const Json& ticket, const TicketLastSeen& lastSeen) {
    if (ticketStatusOf(ticket) != QLatin1String("admin_responded")) return false;
    const QString id = ticketIdOf(ticket);
    if (id.isEmpty()) return false;
    const auto entry = lastSeen.find(id);
    const std::optional<QDateTime> seen =
        entry == lastSeen.end() ? std::nullopt : readTicketTime(Json(entry->second.toStdString()));
    // An unreadable stored time counts as never opened, even when no staff reply has a readable
    // time.
    if (!seen) return true;
    const std::optional<QDateTime> latest = latestAdminMessageTime(ticket);
    // Strictly later: a reply at exactly the recorded time is already seen. Without a readable
    // staff time an opened ticket counts as read.
    return latest && *seen < *latest;
}

bool hasUnreadAdminReply(const std::optional<Json>& tickets, const TicketLastSeen& lastSeen) {
    if (!tickets || !tickets->is_array()) return false;
    for (const Json& ticket : *tickets)
        if (ticketHasUnreadAdminReply(ticket, lastSeen)) return true;
    return false;
}

QString seenTimeForTicket(const Json& ticket) {
    const std::optional<QDateTime> latest = latestAdminMessageTime(ticket);
    return fields::isoText(latest.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
}

QString stripDeviceFooter(const QString& text) {
    // \z: the very end; "$" would also match before a final line break.
    static const QRegularExpression footer(QStringLiteral("\n\n---\nDevice: [^\n]*\\z"));
    // remove() edits in place, so it works on a copy.
    QString out = text;
    return out.remove(footer);
}

}  // namespace nimbara
