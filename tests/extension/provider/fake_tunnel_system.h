/*
 * Supplies the provider tests with a complete TunnelSystem whose inputs and records are plain
 * fields. A test sets the inputs, runs the provider, and then reads what was asked for, applied,
 * logged or ended. The folders lie under one root, and the packet flow is a socket pair: one end
 * goes to the provider, the other stays with the test. The mutex guards the system log lines and
 * nothing else, so the other fields may be touched only while no other thread is using them.
 */
#pragma once

#include "extension/provider/tunnel_system.h"
#include "extension/support/fake_path_monitor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbara::test {

// The system around the provider, in memory: a container folder, a defaults suite,
// settings that the system takes at once (or holds, or refuses) and a socket pair as
// the packet flow; the process end is only noted.
class FakeTunnelSystem final : public TunnelSystem {
public:
    enum class Settings { Take, Refuse, Hold, TakeOnAnotherThread };

    explicit FakeTunnelSystem(std::filesystem::path root) : root_(std::move(root)) {
        // The root is emptied first, since files from an earlier test with the same folder would
        // otherwise be found by the provider.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "container");
        std::filesystem::create_directories(root_ / "tmp");
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, flow_);
        // This is a copy of the number. A test may overwrite it, for example with -3, and the
        // destructor still closes the real pair. The SOCK_SEQPACKET type keeps each write as one
        // packet.
        flowDescriptor = flow_[0];
    }
    ~FakeTunnelSystem() override {
        // A std::thread destroyed while still joinable ends the program, and these threads may
        // still be running a completion.
        for (auto& t : threads_) t.join();
        ::close(flow_[0]);
        ::close(flow_[1]);
    }

    // --- TunnelSystem
    std::optional<std::filesystem::path> appGroupContainer(const std::string& groupId) override {
        groups.push_back(groupId);
        if (!hasContainer) return std::nullopt;
        return root_ / "container";
    }
    std::unique_ptr<Defaults> openDefaults(const std::string& suite) override {
        suites.push_back(suite);
        if (!defaultsOpen) return nullptr;
        // The suite refers back to this object's map, so everything opened shares the same values
        // and the test sees each write at once. It must not outlive the fake.
        return std::make_unique<Suite>(*this);
    }
    std::filesystem::path temporaryDirectory() override { return root_ / "tmp"; }
    std::optional<std::filesystem::path> resourceFolder() override { return resources; }
    void systemLog(std::string_view line) override {
        std::lock_guard lock(mutex_);
        systemLines.emplace_back(line);
    }
    void setTunnelNetworkSettings(const TunnelNetworkSettings& s, TunnelProviderLink::SettingsCompletion completion) override {
        // Recorded in every mode, so the length of the list tells how many attempts came this far.
        applied.push_back(s);
        switch (settings) {
        case Settings::Take: completion(std::nullopt); break;
        case Settings::Refuse: completion(std::string("The tunnel configuration is invalid")); break;
        case Settings::Hold: held.push_back(std::move(completion)); break;
        case Settings::TakeOnAnotherThread:
            threads_.emplace_back([c = std::move(completion)] { c(std::nullopt); });
            break;
        }
    }
    std::optional<std::int32_t> packetFlowDescriptor() override { return flowDescriptor; }
    PathMonitorFactory pathMonitors() override { return monitors.factory(); }
    // Control returns to the caller, which lets a test inspect the state after the exit.
    void exitProcess(int status) override { exits.push_back(status); }

    // --- the test's side
    std::filesystem::path container() const { return root_ / "container"; }
    int peerDescriptor() const { return flow_[1]; }
    // Returns a copy made under the lock, so the caller can walk through it while lines are still
    // being added.
    std::vector<std::string> system() {
        std::lock_guard lock(mutex_);
        return systemLines;
    }

    bool hasContainer = true;
    bool defaultsOpen = true;
    std::map<std::string, std::string> defaults;
    std::optional<std::filesystem::path> resources;
    Settings settings = Settings::Take;
    std::optional<std::int32_t> flowDescriptor;
    std::vector<TunnelNetworkSettings> applied;
    std::vector<TunnelProviderLink::SettingsCompletion> held;
    std::vector<int> exits;
    std::vector<std::string> groups, suites;
    FakePathMonitors monitors;

private:
    class Suite final : public Defaults {
    public:
        explicit Suite(FakeTunnelSystem& s) : s_(s) {}
        std::optional<std::string> string(const std::string& key) override {
            const auto it = s_.defaults.find(key);
            return it == s_.defaults.end() ? std::nullopt : std::optional(it->second);
        }
        void setString(const std::string& key, const std::string& value) override { s_.defaults[key] = value; }

    private:
        FakeTunnelSystem& s_;
    };

    std::filesystem::path root_;
    int flow_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> systemLines;
    std::vector<std::thread> threads_;
};

}  // namespace nimbara::test
