// hollowgate: the packet-tunnel extension. nimbara-netextd starts it with a one-time
// token when a tunnel of its provider starts; it connects back, and from then on the
// daemon calls it as the system calls a packet-tunnel provider.
#include "extension/async/loop_inbox.h"
#include "extension/logging/file_logger.h"
#include "extension/network/recording_backend.h"
#include "extension/network/tun_backend.h"
#include "extension/provider/packet_tunnel_provider.h"
#include "extension/system/channel_tunnel_system.h"
#include "extension/system/hollowgate_bundle.h"
#include "platform/netext/provider_channel.h"

#include <QCoreApplication>

#include <syslog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace nimbara;

namespace {

// NIMBARA_TUNNEL_BACKEND=tun applies the settings to a real TUN device (needs
// CAP_NET_ADMIN); otherwise they are recorded, as JSON lines, in
// NIMBARA_NETWORK_RECORD or the container's network-settings.jsonl.
std::unique_ptr<NetworkSettingsBackend> makeBackend(const std::optional<std::filesystem::path>& container) {
    const char* kind = std::getenv("NIMBARA_TUNNEL_BACKEND");
    if (kind && std::string(kind) == "tun") {
        TunBackend::Options options;
        options.log = [](const std::string& line) { FileLogger::log("I", line); };
        return std::make_unique<TunBackend>(options);
    }
    const char* record = std::getenv("NIMBARA_NETWORK_RECORD");
    std::filesystem::path file = record && *record ? std::filesystem::path(record)
                                 : container        ? *container / "network-settings.jsonl"
                                                    : std::filesystem::temp_directory_path() / "hollowgate-network-settings.jsonl";
    return std::make_unique<RecordingBackend>(file);
}

netext::Error toError(const ProviderError& e) { return netext::Error{ProviderError::kDomain, e.code(), e.description()}; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    ::openlog("hollowgate", LOG_PID, LOG_DAEMON);

    auto channel = netext::ProviderChannel::fromEnvironment();
    if (!channel) {
        std::fputs("hollowgate: only nimbara-netextd starts the tunnel provider (no provider token)\n", stderr);
        return 1;
    }
    const auto bundle = HollowgateBundle::forExecutable(QCoreApplication::applicationFilePath().toStdString());
    auto system = std::make_shared<ChannelTunnelSystem>(*channel, nullptr, bundle);
    const auto container = system->appGroupContainer(PacketTunnelProvider::kAppGroup);
    system = std::make_shared<ChannelTunnelSystem>(*channel, makeBackend(container), bundle);

    FileLogger::Environment logEnvironment;
    logEnvironment.container = [system] { return system->appGroupContainer(PacketTunnelProvider::kAppGroup); };
    logEnvironment.systemLog = [system](std::string_view line) { system->systemLog(line); };
    logEnvironment.bundleVersion = bundle.version();
    FileLogger::configure(std::move(logEnvironment));

    const auto provider = PacketTunnelProvider::create(system);
    LoopInbox inbox;
    const auto toLoop = inbox.poster();
    auto* ch = channel.get();

    netext::ProviderChannel::Handlers handlers;
    handlers.startTunnel = [toLoop, provider, ch](const nlohmann::ordered_json& options, netext::ProviderChannel::StartCompletion done) {
        toLoop([provider, ch, options, done] {
            provider->startTunnel(options, ch->protocolConfiguration(), [done](std::optional<ProviderError> error) {
                done(error ? std::optional(toError(*error)) : std::nullopt);
            });
        });
    };
    handlers.stopTunnel = [toLoop, provider](int reason, netext::ProviderChannel::Done done) {
        toLoop([provider, reason, done] { provider->stopTunnel(reason, done); });
    };
    // Sleep, wake and messages are answered on the channel's thread, as the system calls them.
    handlers.sleep = [provider](netext::ProviderChannel::Done done) { provider->sleep(done); };
    handlers.wake = [provider] { provider->wake(); };
    handlers.appMessage = [provider](std::string data, netext::ProviderChannel::MessageReply reply) {
        reply(provider->handleAppMessage(data));
    };
    // Without the daemon the session is over; a tunnel it stopped already is not stopped again.
    handlers.disconnected = [toLoop, provider] {
        toLoop([provider] { provider->endSession([] { QCoreApplication::quit(); }); });
    };

    std::string why;
    if (!channel->connect(std::move(handlers), &why)) {
        std::fprintf(stderr, "hollowgate: %s\n", why.c_str());
        return 1;
    }
    const int status = app.exec();
    channel->close();
    return status;
}
