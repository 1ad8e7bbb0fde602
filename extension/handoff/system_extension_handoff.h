#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nimbara {

// The engine configuration handed over inside the tunnel start, {"config": <JSON text>},
// found in the start options or else in the provider configuration. Its presence is
// what tells the provider it runs as a system extension.
struct SystemExtensionHandoff {
    std::string config;  // never empty

    // options: the start options (null when none); protocol: the provider's protocol
    // configuration (null when none). Throws ProviderError "System extension handoff: ..."
    // when the first candidate with "config" does not carry a non-empty text.
    static std::optional<SystemExtensionHandoff> resolve(const nlohmann::ordered_json& options,
                                                         const nlohmann::ordered_json& protocol);

    // Copies the bundled rule sets (<resources>/rules/*.srs) into <working>/rules and
    // answers how many are in place, taking the files in the folder listing's order
    // (failure lines come in that order). A target is replaced only through a temporary
    // file that is flushed and renamed over it, so it is never left half written.
    static int seedBundledRuleSets(const std::filesystem::path& workingPath,
                                   const std::optional<std::filesystem::path>& resourceFolder,
                                   const std::function<void(std::string_view)>& systemLog);
};

}  // namespace nimbara
