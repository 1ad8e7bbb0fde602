#pragma once

// The tunnel provider's side of nimbara-netextd (see netext_protocol.h). The daemon
// launches the provider process with NIMBARA_NETEXT_SOCKET and a one-time
// NIMBARA_NETEXT_PROVIDER_TOKEN in its environment; the provider connects once, and
// from then on the daemon calls it like the system calls a packet-tunnel provider.
//
//   auto channel = ProviderChannel::fromEnvironment();      // nullptr: not started by the daemon
//   ProviderChannel::Handlers h;
//   h.startTunnel = [](const nlohmann::ordered_json& options, ProviderChannel::StartCompletion done) {
//       std::thread([options, done] { ...; done(std::nullopt); }).detach();   // or done(Error{...})
//   };
//   h.stopTunnel = [](int reason, ProviderChannel::Done done) { ...; done(); };  // or exit(0)
//   h.appMessage = [](std::string data, ProviderChannel::MessageReply reply) { reply(answer); };
//   h.disconnected = [] { /* the daemon went away: the session is over */ };
//   std::string error;
//   if (!channel->connect(std::move(h), &error)) ...;
//   channel->protocolConfiguration()["providerConfiguration"];  // the handoff record, or null
//
// Threads: connect() blocks until the daemon has accepted the token. The handlers then
// run on the channel's reader thread, one at a time, and must return promptly: hand
// long work to a thread of your own and answer through the completion, which may be
// called from any thread, at most once (later calls are ignored; a completion that is
// never called leaves the daemon waiting until its own time-out).
// setTunnelNetworkSettings() blocks its caller until the daemon answers, so it must not
// be called on the reader thread (it fails at once there).

#include "platform/netext/netext_protocol.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbara::netext {

class ProviderChannel {
public:
    using Json = nlohmann::ordered_json;
    using StartCompletion = std::function<void(std::optional<Error> error)>;
    using Done = std::function<void()>;
    using MessageReply = std::function<void(std::optional<std::string> data)>;

    struct Handlers {
        // options: the start options object, or null when the start carried none.
        std::function<void(const Json& options, StartCompletion done)> startTunnel;
        std::function<void(int reason, Done done)> stopTunnel;
        std::function<void(Done done)> sleep;
        std::function<void()> wake;
        // data: the message bytes as sent (not necessarily UTF-8); reply nullopt for no data.
        std::function<void(std::string data, MessageReply reply)> appMessage;
        // The connection to the daemon ended (not called after close()).
        std::function<void()> disconnected;
    };

    ProviderChannel(std::string socketPath, std::string token);
    ~ProviderChannel();
    ProviderChannel(const ProviderChannel&) = delete;
    ProviderChannel& operator=(const ProviderChannel&) = delete;

    // From the variables the daemon set; removes the token from the environment so that
    // children of the provider do not inherit it. nullptr when either is missing.
    static std::unique_ptr<ProviderChannel> fromEnvironment();

    // Connects, presents the token and starts the reader thread. False with a reason
    // when the daemon cannot be reached, refuses the token, or does not answer in time.
    bool connect(Handlers handlers, std::string* error = nullptr, int timeoutMs = 10000);

    // {"type", "providerBundleIdentifier", "serverAddress", "providerConfiguration"} of
    // the configuration this provider serves; null before connect().
    const Json& protocolConfiguration() const;

    // Applies the tunnel's network settings through the system and waits for the answer
    // (at most timeoutMs). nullopt on success.
    std::optional<Error> setTunnelNetworkSettings(const Json& settings, int timeoutMs = 30000);

    bool connected() const;
    // Closes the connection and joins the reader thread (unless called on it).
    void close();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace nimbara::netext
