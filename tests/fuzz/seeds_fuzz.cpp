// libFuzzer target: a seed list as a mirror may send it, and each of its seeds.
// Checks the rules the rest of discovery relies on: a filtered pool holds only valid
// seeds within the line and size limits, and every valid seed, and only those, makes
// an HTTPS endpoint URL with the seed's label as one host label.
#include "app/backend/discovery/endpoint_candidate.h"
#include "app/backend/discovery/seed_pool.h"
#include "platform/seams/build_settings.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::textOf(data, size);
    const bool pool = SeedPool::isSeedPool(text);
    const std::optional<QString> filtered = SeedPool::filter(text);
    if (filtered.has_value() != pool) std::abort();
    if (filtered) {
        const QStringList lines = filtered->split(u'\n');
        qsizetype chars = 0;
        for (const QString& line : lines) {
            if (!isValidSeed(line)) std::abort();
            chars += line.size() + 1;
        }
        if (lines.size() > SeedPool::kMaxLines || chars > SeedPool::kMaxChars) std::abort();
    }
    for (const QString& line : SeedPool::splitLines(text)) {
        const QString seed = line.trimmed();
        const std::optional<QString> url = seedToEndpointUrl(seed);
        if (url.has_value() != isValidSeed(seed)) std::abort();
        if (url && !url->startsWith(QStringLiteral("https://api.") + *decodeSeed(seed) + u'.')) std::abort();
    }
    (void)candidatesFrom(SeedPool::splitLines(text), {});
    return 0;
}
