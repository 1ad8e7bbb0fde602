// libFuzzer target: an engine configuration as the service might send it. The
// first byte picks the form: even, the bytes are the JSON text; odd, they are App's
// Base64 form. Decoding, indexing and validation must never crash or throw (other
// than the index's one documented ALPN error), and a decoded document must come
// back unchanged through encode and decode.
#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/config/validate_engine_config.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        const auto decoded = (data[0] & 1) ? EngineConfigDocument::decode(bytes) : EngineConfigDocument::decodeJsonText(bytes);
        if (!decoded) {
            if (decoded.error.isEmpty()) std::abort();  // a failure always says why
            return 0;
        }
        const auto& document = *decoded.document;

        // Encoding is lossless for what decoding accepted.
        const auto again = EngineConfigDocument::decode(EngineConfigDocument::encode(document));
        if (!again || *again.document != document) std::abort();

        (void)validateEngineConfig(document);
        std::optional<EngineConfigIndex> index;
        try {
            index = EngineConfigIndex::parse(document);
        } catch (const EngineConfigIndexError&) {
            return 0;
        }
        if (!index) return 0;
        for (const auto& group : index->groups()) {
            const auto nodes = index->nodesReachableFrom(group.tag);
            for (const auto& node : nodes) {
                if (node.tag.isEmpty() || node.server.isEmpty() || node.port < 1 || node.port > 65535) std::abort();
            }
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
