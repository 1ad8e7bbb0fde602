// The support tickets as the support page and its cache read them: a ticket map, or
// (first byte odd) the JSON text of its "responses", which the service may send as
// text, inside a ticket the staff answered.
// Must hold: the responses read are maps; once a ticket is opened (its seen time
// recorded), it is no longer unread, alone or in a list.
#include "app/notices/support/ticket_readings.h"
#include "tests/fuzz/fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstdint>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);
    Json ticket;
    if (data[0] % 2) {
        ticket = Json{{"id", 7}, {"status", "admin_responded"}, {"responses", text.toStdString()}};
    } else {
        ticket = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (ticket.is_discarded()) return 0;
    }

    const Json responses = parseTicketResponses(ticket);
    if (!responses.is_array()) __builtin_trap();
    for (const Json& message : responses) {
        if (!message.is_object()) __builtin_trap();
        (void)isStaffMessage(message);
        (void)readTicketTime(message.contains("time") ? message.at("time") : Json());
        (void)stripDeviceFooter(ticketText(message, "txt"));
    }
    (void)ticketText(ticket, "subject");
    (void)stripDeviceFooter(ticketText(ticket, "content"));

    TicketLastSeen seen;
    const bool unread = ticketHasUnreadAdminReply(ticket, seen);
    if (unread != hasUnreadAdminReply(Json::array({ticket}), seen)) __builtin_trap();
    const QString id = ticketIdOf(ticket);
    if (id.isEmpty()) return 0;
    seen[id] = seenTimeForTicket(ticket);
    if (ticketHasUnreadAdminReply(ticket, seen) || hasUnreadAdminReply(Json::array({ticket}), seen)) __builtin_trap();
    return 0;
}
