/*
 * Keeps a rolling record of applied settings on disk and offers a socket pair in place of a tunnel
 * device. The pair is made by the first apply() and reused by later ones, so its descriptors stay
 * the same until the destructor closes them.
 */
#include "extension/network/recording_backend.h"

#include "platform/atomicfile/atomic_file.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbara {

RecordingBackend::RecordingBackend(std::filesystem::path file) : file_(std::move(file)) {
    AtomicFile::removeStaleTemporaries(file_);  // of a provider killed mid-write
}

RecordingBackend::~RecordingBackend() {
    if (flow_ >= 0) ::close(flow_);
    if (peer_ >= 0) ::close(peer_);
}

std::optional<std::string> RecordingBackend::apply(const TunnelNetworkSettings& settings) {
    std::lock_guard lock(mutex_);
    if (flow_ < 0) {
        int fds[2];
        // SOCK_SEQPACKET keeps message boundaries, so one write arrives as one packet.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return std::string("socketpair: ") + std::strerror(errno);
        flow_ = fds[0];
        peer_ = fds[1];
    }
    lines_.push_back(settings.toJson().dump() + "\n");
    // The 101st application drops the first line, and the file then holds numbers 2 to 101.
    if (lines_.size() > kKeptLines) lines_.pop_front();
    std::string text;
    for (const auto& line : lines_) text += line;

    // Written whole, so a reader never sees half a record.
    std::error_code ignored;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ignored);
    if (auto error = AtomicFile::write(file_, text)) return "cannot record network settings: " + *error;
    return std::nullopt;
}

}  // namespace nimbara
