// libFuzzer target: UTC timestamps from the service (expiry, notices, tickets). A text
// parses to a valid time or fails with TimestampFormatError, the same way through
// every helper, from a QString and straight from the UTF-8 bytes; nothing else.
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/date_helpers.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <string_view>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::textOf(data, size);
    if (text.isEmpty()) return 0;
    std::optional<QDateTime> parsed;
    try {
        parsed = parseUtcTimestamp(text);
        if (!parsed->isValid()) std::abort();
    } catch (const TimestampFormatError&) {
    } catch (...) {
        std::abort();
    }
    const std::optional<QDateTime> tried = tryParseUtcTimestamp(text);
    if (tried.has_value() != parsed.has_value()) std::abort();
    if (tried && *tried != *parsed) std::abort();
    // The bytes as the service's JSON text holds them: the same time or none. Bytes
    // that are not UTF-8 never make a time either way.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<QDateTime> fromBytes = tryParseUtcTimestamp(bytes);
    if (fromBytes != tried) std::abort();
    // A model's field: the time's ISO text, or none.
    if (QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size)).toUtf8() == fuzz::bytesOf(data, size)) {
        Json map = Json::object();
        map["at"] = std::string(bytes);
        const std::optional<Json> iso = fields::utcIsoOrNone(map, "at");
        if (iso.has_value() != fromBytes.has_value()) std::abort();
        if (iso && *iso != fields::isoJson(*fromBytes)) std::abort();
        if (fields::utf8(text) != std::string(bytes)) std::abort();
    }
    (void)relativeTimeText(text);
    if (parsed) (void)timeSince(*parsed);
    return 0;
}
