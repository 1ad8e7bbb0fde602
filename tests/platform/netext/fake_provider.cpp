// A stand-in tunnel provider for the host's tests: speaks the provider side of
// nimbara-netextd, keeps numbered log lines like the extension's relay ring and answers
// "log:<cursor>" messages. FAKE_PROVIDER_MODE: "ok" (default), "fail-start",
// "crash" (dies after starting), "reply-stop" (answers the stop instead of exiting),
// "mute" (never answers a message).
#include "platform/netext/provider_channel.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nx = nimbara::netext;
using Json = nlohmann::ordered_json;

namespace {
std::mutex mutex;
std::condition_variable cv;
std::vector<std::string> lines;  // absolute numbering from 0 in this process
bool finished = false;

void log(const std::string& text) {
    std::lock_guard lock(mutex);
    lines.push_back("[00:00:00.000] [I] " + text);
}

Json relaySince(long long cursor) {
    std::lock_guard lock(mutex);
    const long long end = static_cast<long long>(lines.size());
    if (cursor < 0 || cursor > end) cursor = 0;
    Json out = Json::array();
    for (long long i = cursor; i < end; ++i) out.push_back(lines[std::size_t(i)]);
    return Json{{"next", end}, {"lines", out}};
}

void finish() {
    std::lock_guard lock(mutex);
    finished = true;
    cv.notify_all();
}
}  // namespace

int main() {
    const std::string mode = std::getenv("FAKE_PROVIDER_MODE") ? std::getenv("FAKE_PROVIDER_MODE") : "ok";
    auto channel = nx::ProviderChannel::fromEnvironment();
    if (!channel) {
        std::fprintf(stderr, "fake provider: not started by the service\n");
        return 2;
    }
    nx::ProviderChannel* ch = channel.get();
    nx::ProviderChannel::Handlers h;
    h.startTunnel = [mode, ch](const Json& options, nx::ProviderChannel::StartCompletion done) {
        const Json handoff = options.is_object() ? options : ch->protocolConfiguration().value("providerConfiguration", Json());
        log("Starting tunnel");
        log(std::string("handoff config bytes: ") +
            std::to_string(handoff.is_object() ? handoff.value("config", std::string()).size() : 0));
        log("Grüße aus dem Tunnel ✓");
        std::thread([mode, ch, done] {
            if (auto e = ch->setTunnelNetworkSettings(Json{{"mtu", 1500}})) {
                log("settings failed: " + e->message);
                return done(e);
            }
            if (mode == "fail-start") {
                log("start failed");
                return done(nx::Error{"com.torvane.nimbara", -1, "GetTunnelOptions: no outbounds"});
            }
            log("Service started successfully after 1 attempt(s)");
            done(std::nullopt);
            if (mode == "crash") std::_Exit(3);
        }).detach();
    };
    h.stopTunnel = [mode](int reason, nx::ProviderChannel::Done done) {
        log("Stopping tunnel, reason: " + std::to_string(reason));
        if (mode == "reply-stop") {
            done();
            return finish();
        }
        // A system extension ends its process with the stop, at once: what the service
        // sends after the stop is never read, let alone answered.
        std::_Exit(0);
    };
    h.sleep = [](nx::ProviderChannel::Done done) {
        log("sleep");
        done();
    };
    h.wake = [] { log("wake"); };
    h.appMessage = [mode](std::string data, nx::ProviderChannel::MessageReply reply) {
        if (mode == "mute") return;  // never answers a message
        if (data.rfind("log:", 0) == 0 && data.size() > 4) {
            char* end = nullptr;
            const long long cursor = std::strtoll(data.c_str() + 4, &end, 10);
            if (end && *end == '\0') return reply(relaySince(cursor).dump());
        }
        reply(data);
    };
    h.disconnected = [] { finish(); };
    std::string error;
    if (!channel->connect(std::move(h), &error)) {
        std::fprintf(stderr, "fake provider: %s\n", error.c_str());
        return 1;
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, [] { return finished; });
    lock.unlock();
    channel->close();
    return 0;
}
