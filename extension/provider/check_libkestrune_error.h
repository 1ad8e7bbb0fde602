#pragma once

#include <string>

namespace nimbara {

// A null error string from the engine is success; otherwise the text is copied, the
// engine's string freed, and ProviderError "<prefix>: <text>" thrown.
void checkLibkestruneError(char* error, const std::string& prefix);

// Copies a string the engine returned and frees it; empty for null.
std::string takeEngineString(char* text);

}  // namespace nimbara
