#pragma once

#include "extension/network/network_settings_backend.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

namespace nimbara {

// Applies nothing: records each settings object as one JSON line in a file (0600) and
// gives one end of a socket pair as the packet flow, the other end to tests. The file
// holds this backend's newest applications only: the first one replaces what earlier
// runs recorded, and a provider that stays up keeps the newest kKeptLines.
class RecordingBackend final : public NetworkSettingsBackend {
public:
    static constexpr std::size_t kKeptLines = 100;

    explicit RecordingBackend(std::filesystem::path file);
    ~RecordingBackend() override;

    std::optional<std::string> apply(const TunnelNetworkSettings& settings) override;
    int tunnelDescriptor() const override { return flow_.load(); }
    // The far end of the packet flow: what is written here reaches the engine.
    int peerDescriptor() const { return peer_.load(); }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::atomic<int> flow_{-1};
    std::atomic<int> peer_{-1};
};

}  // namespace nimbara
