#pragma once

#include "extension/network/network_settings_backend.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace nimbara {

// Applies nothing: appends each settings object as one JSON line to a file (0600) and
// gives one end of a socket pair as the packet flow, the other end to tests.
class RecordingBackend final : public NetworkSettingsBackend {
public:
    explicit RecordingBackend(std::filesystem::path file);
    ~RecordingBackend() override;

    std::optional<std::string> apply(const TunnelNetworkSettings& settings) override;
    int tunnelDescriptor() const override { return flow_.load(); }
    // The far end of the packet flow: what is written here reaches the engine.
    int peerDescriptor() const { return peer_.load(); }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::atomic<int> flow_{-1};
    std::atomic<int> peer_{-1};
};

}  // namespace nimbara
