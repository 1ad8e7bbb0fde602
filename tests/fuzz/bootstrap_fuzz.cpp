// libFuzzer target: the batched start-up answer, walked section by section, and the
// key record check on its "ed25519_pub" section. The first byte picks the HTTP
// status and whether the session still holds; the rest is the body. Served bodies
// are objects, only asked keys are served or refetched, and the key record is never
// refetched singly.
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/startup/bootstrap_preload.h"
#include "tests/fuzz/fuzz_support.h"

#include <array>
#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    constexpr std::array<int, 4> kStatuses{200, 404, 500, 200};
    const int status = kStatuses[data[0] % kStatuses.size()];
    const bool sameSession = (data[0] & 0x10) != 0;
    const bool signedIn = (data[0] & 0x20) != 0;
    Json body = Json::parse(data + 1, data + size, nullptr, false);
    std::optional<Json> parsed;
    if (!body.is_discarded()) parsed = std::move(body);
    const QStringList keys = BootstrapPreload::keysFor(signedIn, true);
    const BootstrapPreload::Sections sections = BootstrapPreload::readSections(status, parsed, keys, sameSession);
    for (const auto& [key, served] : sections.served)
        if (!served.is_object() || !keys.contains(key)) std::abort();
    for (const QString& key : sections.unserved)
        if (!keys.contains(key) || key == BootstrapPreload::kKeyRequest) std::abort();
    if (sections.present && sections.lacksRoute) std::abort();
    if (parsed) (void)EndpointVerifier::isKeyResponseValid(status, *parsed);
    return 0;
}
