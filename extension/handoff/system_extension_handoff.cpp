/*
 * Reads the engine configuration out of the tunnel start and puts the bundled rule sets into the
 * working folder. The two jobs share no state. A malformed configuration is thrown as a
 * ProviderError, whereas trouble with rule sets goes to the log callback and lowers the returned
 * count. Seeding compares each target with its source first, so an unchanged file is not
 * rewritten.
 */
#include "extension/handoff/system_extension_handoff.h"

#include "extension/handoff/provider_error.h"
#include "platform/atomicfile/atomic_file.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace nimbara {

namespace {
using Json = nlohmann::ordered_json;

ProviderError handoffError(const std::string& reason) { return ProviderError("System extension handoff: " + reason); }

std::optional<std::uintmax_t> size(const std::filesystem::path& file) {
    // Anything but a regular file gives no size, so a missing target or a folder of that name is
    // never taken as already in place.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(st.st_size);
}

bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const auto na = fa.gcount(), nb = fb.gcount();
        // Reads of 64 KiB run in step, so differing counts mean differing lengths. A file of
        // exactly 65536 bytes takes two rounds: a full one, then one with zero bytes on both
        // sides, which ends in true.
        if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
        if (na == 0) return true;
    }
}

// The copy goes under "<target>.seed" first, so that no reader sees half a rule set.
std::optional<std::string> copyAtomically(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return "cannot read " + source.string();
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return AtomicFile::write(target, bytes, {0644, ".seed"});
}
}  // namespace

std::optional<SystemExtensionHandoff> SystemExtensionHandoff::resolve(const Json& options, const Json& protocol) {
    std::vector<const Json*> candidates;
    // Order is precedence: the start options are tried before the provider configuration.
    if (options.is_object()) candidates.push_back(&options);
    // Looked at in place: a copy of a deeply nested value would recurse once per level.
    if (const auto type = protocol.find("type"); type != protocol.end() && *type == "tunnelProvider")
        if (const auto it = protocol.find("providerConfiguration"); it != protocol.end() && it->is_object())
            candidates.push_back(&*it);
    for (const auto* candidate : candidates) {
        const auto it = candidate->find("config");
        // A candidate without "config" passes the turn to the next one, but a present "config"
        // settles the matter. With options {"config": 5} the call throws even if the provider
        // configuration holds a good text.
        if (candidate->empty() || it == candidate->end()) continue;
        if (!it->is_string() || it->get_ref<const std::string&>().empty()) throw handoffError("handoff carries an empty config");
        return SystemExtensionHandoff{it->get<std::string>()};
    }
    return std::nullopt;
}

int SystemExtensionHandoff::seedBundledRuleSets(const std::filesystem::path& workingPath,
                                                const std::optional<std::filesystem::path>& resourceFolder,
                                                const std::function<void(std::string_view)>& systemLog) {
    if (!resourceFolder) {
        systemLog("[PacketTunnelProvider] no bundled rule-sets found in ?");
        return 0;
    }
    const auto source = *resourceFolder / "rules";
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // An error partway through the listing also ends here, so a partial list of names is never
    // seeded.
    if (error) {
        systemLog("[PacketTunnelProvider] no bundled rule-sets found in " + resourceFolder->string());
        return 0;
    }
    const auto destination = workingPath / "rules";
    std::filesystem::create_directories(destination, error);

    int count = 0;
    for (const auto& name : names) {
        // The length test keeps size() - 4 from wrapping around on short names. The match is
        // case-sensitive: "a.srs" passes, "a.SRS" does not.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".srs") != 0) continue;
        const auto target = destination / name;
        const auto from = source / name;
        const auto targetSize = size(target);
        // Sizes are compared first, so contents are read only when they could match. A file
        // already in place counts like a copied one.
        if (targetSize && targetSize == size(from) && sameContent(target, from)) {
            ++count;
            continue;
        }
        if (auto failure = copyAtomically(from, target)) {
            systemLog("[PacketTunnelProvider] seeding " + name + " failed: " + *failure);
            // One failed file does not stop the others; it is just left out of the count.
            continue;
        }
        ++count;
    }
    return count;
}

}  // namespace nimbara
