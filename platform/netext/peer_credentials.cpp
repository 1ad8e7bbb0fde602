/*
 * Reads the identity of a socket's peer from the kernel, with one helper serving both lookups.
 */
#include "platform/netext/peer_credentials.h"

#include <sys/socket.h>

namespace nimbara::netext {

namespace {
// Linux records these credentials when the connection is made, so they don't follow later changes
// in the peer.
std::optional<ucred> credentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    return cred;
}
}  // namespace

std::optional<uid_t> peerUid(int fd) {
    if (auto c = credentials(fd)) return c->uid;
    return std::nullopt;
}

std::optional<pid_t> peerPid(int fd) {
    if (auto c = credentials(fd)) return c->pid;
    return std::nullopt;
}

}  // namespace nimbara::netext
