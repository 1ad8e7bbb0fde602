#pragma once

// A peer of a private nimbara-netextd that speaks the protocol frame by frame, as any
// same-uid program could: for requests the host never sends.
#include "platform/netext/client/frame_connection.h"
#include "platform/netext/private_daemon.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace nimbara::test {

class DaemonPeer {
public:
    using Json = nlohmann::ordered_json;

    explicit DaemonPeer(const PrivateDaemon& daemon) {
        QString why;
        connection = netext::FrameConnection::connectTo(daemon.socket.toStdString(), &why);
        if (!connection) return;
        QObject::connect(connection.get(), &netext::FrameConnection::received,
                         [this](const Json& m) { received.push_back(m); });
        QObject::connect(connection.get(), &netext::FrameConnection::closed, [this](const QString&) { closed = true; });
    }
    bool connected() const { return connection && !closed; }

    // The hello of a role; true once the daemon answered it with ok.
    bool hello(const char* role, const std::string& app = "com.torvane.nimbara.direct") {
        Json hello{{"op", "hello"}, {"version", 1}, {"role", role}};
        if (std::string(role) == "app") hello["app"] = app;
        const auto answer = call(hello);
        return answer && answer->value("ok", false);
    }
    // Sends one request (an id of its own is added) without waiting.
    qint64 send(Json request) {
        const qint64 id = nextId++;
        request["id"] = id;
        connection->send(request);
        return id;
    }
    // Sends and waits for the reply; nullopt when the connection closed first.
    std::optional<Json> call(Json request, int ms = test::kPatienceMs) {
        const qint64 id = send(std::move(request));
        return replyTo(id, ms);
    }
    std::optional<Json> replyTo(qint64 id, int ms = test::kPatienceMs) {
        std::optional<Json> found;
        spinUntil(
            [&] {
                for (const Json& m : received)
                    if (m.contains("reply") && m["reply"] == id) found = m;
                return found.has_value() || closed;
            },
            ms);
        return found;
    }
    std::optional<Json> event(const std::string& name, int ms = test::kPatienceMs) {
        std::optional<Json> found;
        spinUntil(
            [&] {
                for (const Json& m : received)
                    if (m.value("event", std::string()) == name) found = m;
                return found.has_value() || closed;
            },
            ms);
        return found;
    }
    bool waitClosed(int ms = test::kPatienceMs) {
        return spinUntil([&] { return closed; }, ms);
    }
    // Whether a status event brings `status` for the configuration `id` (it watches).
    bool statusReaches(const std::string& id, int status, int ms = test::kPatienceMs) {
        return spinUntil(
            [&] {
                for (const Json& m : received)
                    if (m.value("event", std::string()) == "status" && m.value("configuration", std::string()) == id &&
                        m.value("status", -1) == status)
                        return true;
                return false;
            },
            ms);
    }

    std::unique_ptr<netext::FrameConnection> connection;
    std::vector<Json> received;
    bool closed = false;
    qint64 nextId = 1;
};

// The application's side up to a running tunnel, frame by frame: the extension
// activated (approved through the control tool when asked), one configuration saved
// and started. Answers the configuration's id, empty when a step failed.
inline std::string startTunnelAsApp(PrivateDaemon& daemon, DaemonPeer& app) {
    using Json = nlohmann::ordered_json;
    const qint64 activation = app.send(Json{{"op", "sysextActivate"},
                                            {"identifier", "com.torvane.nimbara.direct.hollowgate"},
                                            {"bundlePath", daemon.extBundle.toStdString()}});
    if (!app.event("sysextNeedsApproval") || !daemon.ctl({"sysext", "approve"})) return {};
    const auto activated = app.replyTo(activation);
    if (!activated || !activated->value("ok", false)) return {};
    if (!app.call(Json{{"op", "watch"}})) return {};
    const auto saved = app.call(Json{{"op", "save"},
                                     {"configuration",
                                      {{"description", "Nimbara"},
                                       {"enabled", true},
                                       {"protocol",
                                        {{"type", "tunnelProvider"},
                                         {"providerBundleIdentifier", "com.torvane.nimbara.direct.hollowgate"},
                                         {"serverAddress", "Nimbara"},
                                         {"providerConfiguration", {{"config", "{}"}}}}}}}});
    if (!saved || !saved->value("ok", false)) return {};
    const std::string id = (*saved)["configuration"].value("id", std::string());
    if (!app.call(Json{{"op", "start"}, {"configuration", id}, {"options", {{"config", "{}"}}}})) return {};
    return app.statusReaches(id, 3) ? id : std::string();
}

}  // namespace nimbara::test
