#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara {

// Replaces a file whole, so that neither a reader, a kill nor a full disk ever leaves
// part of it: the bytes go to a temporary file beside the target, every write and the
// sync are checked, and only then does the temporary file take the target's name
// (and the folder is synced). On any failure the target keeps its old content, the
// temporary file goes, and the failure is answered; the caller keeps its value and
// writes again later. No Qt: engine threads use it too.
class AtomicFile {
public:
    struct Options {
        unsigned mode = 0600;  // of the new file
        // A fixed temporary name (target + suffix) for files whose readers expect
        // one; empty: a name of its own, target + "." + six letters or digits.
        std::string temporarySuffix;
    };

    // Nothing when `bytes` are the file's content now, else why not.
    static std::optional<std::string> write(const std::filesystem::path& path, std::string_view bytes,
                                            const Options& options);
    static std::optional<std::string> write(const std::filesystem::path& path, std::string_view bytes) {
        return write(path, bytes, Options{});
    }

    // Removes what writers killed mid-write left beside `path`: files named after it
    // plus "." and six letters or digits. A file another writer is still writing is
    // left alone. Answers how many went.
    static int removeStaleTemporaries(const std::filesystem::path& path);
    // The same for a writer with a fixed temporary name: removes `path` +
    // `temporarySuffix` unless a writer holds it. Answers whether it went.
    static bool removeStaleTemporary(const std::filesystem::path& path, std::string_view temporarySuffix);
};

}  // namespace nimbara
