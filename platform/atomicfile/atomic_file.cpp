/*
 * Replaces a file in one step, so a reader finds either the old content or the new, and clears
 * away what interrupted writers left. A write fills a temporary file beside the target, syncs it,
 * renames it over the target and then syncs the folder. The writer's flock marks the temporary as
 * in use; cleaning up takes a regular file only if it gets that lock at once.
 */
#include "platform/atomicfile/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbara {

namespace {

constexpr std::size_t kUniqueLength = 6;  // mkstemp's XXXXXX

std::string failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// For the target debug.log, debug.log.a1B2c3 matches, while debug.log.bak has the wrong length.
bool isUniqueTemporaryOf(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + 1 + kUniqueLength || name.substr(0, target.size()) != target ||
        name[target.size()] != '.')
        return false;
    for (const char c : name.substr(target.size() + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<std::string> writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 makes no progress; it is reported as a full disk, since trying
        // again could loop forever.
        if (n <= 0) return failure("cannot write", path, n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> syncDirectory(const std::filesystem::path& directory) {
    const std::string name = directory.empty() ? std::string(".") : directory.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure("cannot open", name, errno);
    const bool synced = ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    // EINVAL: a file system whose folders cannot be synced on their own.
    if (!synced && error != EINVAL) return failure("cannot sync", name, error);
    return std::nullopt;
}

// Removes a temporary file that no writer holds (a writer locks its file until the
// rename). A link is never a writer's file: it goes too, so a write that refuses to
// follow it can succeed next time.
bool removeUnlessHeld(const std::string& name) {
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0) return false;
    if (S_ISLNK(link.st_mode)) return ::unlink(name.c_str()) == 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a link put there
    // since the lstat.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // The order matters: unlink is reached only for a regular file whose lock was free, and
    // LOCK_NB gives up on a live writer instead of waiting for it.
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::unlink(name.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

std::optional<std::string> AtomicFile::write(const std::filesystem::path& path, std::string_view bytes,
                                             const Options& options) {
    const std::string target = path.string();
    std::string temporary;
    int fd = -1;
    if (options.temporarySuffix.empty()) {
        temporary = target + "." + std::string(kUniqueLength, 'X');
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    } else {
        temporary = target + options.temporarySuffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode);
    }
    if (fd < 0) return failure("cannot create", temporary, errno);
    // Held until the rename: removeStaleTemporaries leaves a locked file alone.
    ::flock(fd, LOCK_EX);

    std::optional<std::string> error = writeAll(fd, bytes, temporary);
    // Needed for both ways of creating the file: mkostemp makes it 0600, and open has the umask
    // taken off its mode.
    if (!error && ::fchmod(fd, options.mode) != 0) error = failure("cannot set the mode of", temporary, errno);
    // Must come before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (!error && ::fsync(fd) != 0) error = failure("cannot sync", temporary, errno);
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = failure("cannot replace", target, errno);
    if (error) ::unlink(temporary.c_str());
    ::close(fd);
    if (error) return error;
    // An error from here comes after the rename: the target already has the new bytes, but the new
    // entry may not survive a crash.
    return syncDirectory(path.parent_path());
}

int AtomicFile::removeStaleTemporaries(const std::filesystem::path& path) {
    const std::string target = path.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator it(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path(),
                                           error);
    int removed = 0;
    // A folder that cannot be opened sets error, so the loop is skipped and the answer is 0.
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        if (!isUniqueTemporaryOf(it->path().filename().string(), target)) continue;
        if (removeUnlessHeld(it->path().string())) ++removed;
    }
    return removed;
}

bool AtomicFile::removeStaleTemporary(const std::filesystem::path& path, std::string_view temporarySuffix) {
    // With an empty suffix the name would be the target itself, and the real file would be
    // removed.
    if (temporarySuffix.empty()) return false;
    return removeUnlessHeld(path.string() + std::string(temporarySuffix));
}

}  // namespace nimbara
