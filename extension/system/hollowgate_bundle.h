#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace nimbara {

// The extension's bundle around its executable: ".../Contents/MacOS/hollowgate", with
// "Contents/Info.json" (versions) and "Contents/Resources" (the bundled rule sets).
class HollowgateBundle {
public:
    static HollowgateBundle forExecutable(const std::filesystem::path& executable);

    std::optional<std::filesystem::path> resourceFolder() const { return resources_; }
    // CFBundleShortVersionString and CFBundleVersion, when both are texts.
    std::optional<std::pair<std::string, std::string>> version() const { return version_; }

private:
    std::optional<std::filesystem::path> resources_;
    std::optional<std::pair<std::string, std::string>> version_;
};

}  // namespace nimbara
