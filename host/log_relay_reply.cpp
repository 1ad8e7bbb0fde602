/*
 * Turns the reply's bytes into a LogRelayReply, all or nothing: one wrong entry in "lines"
 * discards those already read.
 */
#include "host/log_relay_reply.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace nimbara {

std::optional<LogRelayReply> LogRelayReply::read(const QByteArray& data) {
    using Json = nlohmann::ordered_json;
    const Json reply = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!reply.is_object()) return std::nullopt;
    const auto next = reply.find("next");
    const auto lines = reply.find("lines");
    if (next == reply.end() || !next->is_number_integer()) return std::nullopt;
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 passes the
    // integer check and would not fit qint64; one less is accepted.
    if (next->is_number_unsigned() && next->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    if (lines == reply.end() || !lines->is_array()) return std::nullopt;
    LogRelayReply out;
    out.next = next->get<qint64>();
    for (const Json& l : *lines) {
        if (!l.is_string()) return std::nullopt;
        out.lines.push_back(QString::fromStdString(l.get_ref<const std::string&>()));
    }
    return out;
}

}  // namespace nimbara
