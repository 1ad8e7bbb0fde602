// libFuzzer target: locale tags as the preference file and the system hand them in.
// A parsed tag prints back to a tag that parses to the same locale.
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/settings_provider.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace nimbara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::textOf(data, size);
    const LocaleId id = LocaleId::fromTag(text);
    if (!id.isEmpty() && !(LocaleId::fromTag(id.tag()) == id)) std::abort();
    (void)id.name();
    (void)parseLocaleCode(text);
    return 0;
}
