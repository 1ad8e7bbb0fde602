#pragma once

#include <sys/types.h>

#include <optional>

namespace nimbara::netext {

// The uid of the process at the other end of a connected AF_UNIX socket (SO_PEERCRED),
// or nullopt when the kernel cannot tell.
std::optional<uid_t> peerUid(int fd);
// The pid as well, for log lines.
std::optional<pid_t> peerPid(int fd);

// Whether the peer may talk to a service run by `ownUid`: only the same uid.
inline bool peerAllowed(std::optional<uid_t> peer, uid_t ownUid) { return peer && *peer == ownUid; }

}  // namespace nimbara::netext
