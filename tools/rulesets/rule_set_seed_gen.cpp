// Writes the rule-set seed files App carries under assets/rules. App only checks a
// file's header (the bytes "SRS" and a version byte); the engine gets newer files
// from the service's rule-set URLs, so the seeds hold a marker, not rules.
//
//   nimbara-rule-set-seeds <output dir> [name.srs ...]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kDefaultNames = {"ads-block.srs", "domestic-domains.srs", "domestic-ip.srs",
                                                "private-net.srs"};

std::string seedBytes(const std::string& name) {
    std::string bytes = "SRS";
    bytes.push_back('\x01');  // format version
    bytes += "nimbara seed " + name + "\n";
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output dir> [name.srs ...]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::string> names(argv + 2, argv + argc);
    if (names.empty()) names = kDefaultNames;
    for (const std::string& name : names) {
        if (name.find('/') != std::string::npos || name.size() < 5 || name.substr(name.size() - 4) != ".srs") {
            std::fprintf(stderr, "not a rule-set file name: %s\n", name.c_str());
            return 2;
        }
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << seedBytes(name);
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
