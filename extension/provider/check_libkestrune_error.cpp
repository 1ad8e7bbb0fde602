/*
 * Carries errors and text over from the engine's C interface: takeEngineString copies and frees,
 * and checkLibkestruneError throws what it copied.
 */
#include "extension/provider/check_libkestrune_error.h"

#include "extension/handoff/provider_error.h"
#include "platform/kestrune/kestrune.h"

namespace nimbara {

std::string takeEngineString(char* text) {
    if (!text) return {};
    std::string copy(text);
    FreeString(text);
    return copy;
}

void checkLibkestruneError(char* error, const std::string& prefix) {
    if (!error) return;
    throw ProviderError(prefix + ": " + takeEngineString(error));
}

}  // namespace nimbara
