/*
 * Recognises a bundle by the shape of the executable's path alone, then fills two independent
 * optionals, so a missing folder or unusable info leaves only that part empty.
 */
#include "extension/system/hollowgate_bundle.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace nimbara {

HollowgateBundle HollowgateBundle::forExecutable(const std::filesystem::path& executable) {
    HollowgateBundle b;
    const auto macos = executable.parent_path();
    if (macos.filename() != "MacOS" || macos.parent_path().filename() != "Contents") return b;
    const auto contents = macos.parent_path();
    std::error_code error;
    if (std::filesystem::is_directory(contents / "Resources", error)) b.resources_ = contents / "Resources";
    std::ifstream in(contents / "Info.json");
    // With exceptions switched off, a missing or malformed file gives a discarded value; that is
    // no object, so version_ stays empty.
    const auto info = nlohmann::json::parse(in, nullptr, false);
    if (info.is_object()) {
        const auto s = info.find("CFBundleShortVersionString");
        const auto v = info.find("CFBundleVersion");
        if (s != info.end() && v != info.end() && s->is_string() && v->is_string())
            b.version_ = std::pair(s->get<std::string>(), v->get<std::string>());
    }
    return b;
}

}  // namespace nimbara
