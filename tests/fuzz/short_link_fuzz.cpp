// libFuzzer target: the short link's redirect target, read as the seed list's place
// on the code host. Only a target on the code host's raw host yields coordinates,
// and their parts never hold a path separator they were split at.
#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/seed_sources.h"
#include "platform/seams/build_settings.h"
#include "tests/fuzz/fuzz_support.h"

#include <QUrl>

#include <cstdlib>
#include <memory>

using namespace nimbara;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString target = fuzz::textOf(data, size);
    SeedSources sources(std::make_shared<NetworkLog>());
    if (sources.parseCodeHostUrl(target)) {
        const SeedSources::Coordinates& c = sources.coordinates();
        if (!c.org || !c.repo || !c.branch || !c.file || c.file->isEmpty()) std::abort();
        if (c.org->contains(u'/') || c.repo->contains(u'/') || c.branch->contains(u'/')) std::abort();
        const QUrl raw(BuildSettings::current().codeHostRawUrl);
        if (QUrl(target, QUrl::StrictMode).host().compare(raw.host(), Qt::CaseInsensitive) != 0) std::abort();
        (void)sources.sources();
    }
    return 0;
}
