// Reads bytes as the extension's answer to the host's log relay: an answer with a
// cursor and lines, or none (the cursor stays), never a crash.
#include "host/log_relay_reply.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = nimbara::LogRelayReply::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (reply && reply->lines.size() > size) __builtin_trap();
    return 0;
}
