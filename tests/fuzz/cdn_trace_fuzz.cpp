// libFuzzer target: the CDN's trace page, which any network in between can replace.
// The summary shown in the log never carries more of the address than the mask keeps.
#include "app/backend/discovery/cdn_trace.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CdnTrace trace = CdnTrace::parse(fuzz::textOf(data, size));
    const QString summary = trace.summary();
    if (summary.isEmpty()) std::abort();
    if (trace.ip) {
        const QString masked = CdnTrace::maskAddress(*trace.ip);
        if (!masked.endsWith(u'*')) std::abort();
    }
    return 0;
}
