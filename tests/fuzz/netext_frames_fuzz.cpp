// Feeds arbitrary bytes to the netextd frame reader in pieces whose sizes come from the
// input: it must end in whole messages or a failure, never a crash or an exception.
#include "platform/netext/netext_protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 64;
    nimbara::netext::FrameReader reader(4096);
    for (std::size_t i = 1; i < size; i += step) {
        const std::size_t n = i + step <= size ? step : size - i;
        if (!reader.feed(reinterpret_cast<const char*>(data + i), n)) break;
        while (auto m = reader.next()) {
            if (!m->is_object()) __builtin_trap();
        }
        if (reader.failed()) break;
    }
    auto decoded = nimbara::netext::base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (decoded && nimbara::netext::base64Encode(*decoded).size() != size) __builtin_trap();
    return 0;
}
