// libFuzzer target: UTC timestamps from the service (expiry, notices, tickets). A text
// parses to a valid time or fails with TimestampFormatError, the same way through
// every helper; nothing else.
#include "app/shell/settings/date_helpers.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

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
    (void)relativeTimeText(text);
    if (parsed) (void)timeSince(*parsed);
    return 0;
}
