// libFuzzer target: the channel codec's decoders (messages, method calls and result
// envelopes), as they read what the other side of a channel sends. A decoder must
// answer a value or nothing; what it decodes encodes to bytes that decode and encode
// to the same bytes again (compared as bytes: a NaN is not equal to itself).
#include "platform/toolkit/standard_message_codec.h"
#include "platform/toolkit/standard_method_codec.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QString why;
    if (const auto value = StandardMessageCodec::decode(bytes, &why)) {
        const QByteArray encoded = StandardMessageCodec::encode(*value);
        const auto again = StandardMessageCodec::decode(encoded);
        if (!again || StandardMessageCodec::encode(*again) != encoded) std::abort();
    }
    if (const auto call = StandardMethodCodec::decodeMethodCall(bytes, &why)) {
        const QByteArray encoded = StandardMethodCodec::encodeMethodCall(*call);
        const auto again = StandardMethodCodec::decodeMethodCall(encoded);
        if (!again || StandardMethodCodec::encodeMethodCall(*again) != encoded) std::abort();
    }
    (void)StandardMethodCodec::decodeEnvelope(bytes, &why);
    return 0;
}
