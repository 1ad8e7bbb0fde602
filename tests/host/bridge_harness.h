#pragma once

#include "platform/netext/private_daemon.h"
#include "host/ui_bridge.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"
#include "support/test_support.h"

#include <QFile>

#include <functional>

namespace nimbara::test {

// A host bridge on a private daemon, driven through App's end of the channels.
struct BridgeHarness {
    explicit BridgeHarness(PrivateDaemon& d, bool direct = true,
                           std::function<void(std::function<void()>)> scheduleLaunchWork = {})
        : daemon(d), packaging(Bundle::at(direct ? d.appBundle : d.root + "/Plain.app")) {
        client.setSocketPath(d.socket.toStdString());
        UiBridge::Options options;
        options.presentNotice = [this](const QString& title, const QString& message) {
            notices << title;
            noticeMessages << message;
        };
        options.openApprovalWindow = [this] { ++approvalWindowOpened; };
        options.userDefaultsFile = d.root + "/host-defaults.ini";
        options.scheduleLaunchWork = std::move(scheduleLaunchWork);
        bridge = std::make_unique<UiBridge>(packaging, client, options);
    }
    void setup() { bridge->setup(engine.hostMessenger()); }
    void listen() {
        subscription = EventChannel(engine.appMessenger(), "com.torvane.nimbara/status")
                           .listen([this](const EncodableValue& e) { events << e.at("data").asString().value_or("?"); });
    }

    // Sends one core-channel call and waits (real time, the daemon's pace) for its answer.
    MethodResult call(const QString& method, EncodableValue args = {}, int ms = test::kPatienceMs) {
        std::optional<MethodResult> result;
        MethodChannel(engine.appMessenger(), "com.torvane.nimbara/core")
            .invokeMethod(method, std::move(args), [&](const MethodResult& r) { result = r; });
        spinUntil([&] { return result.has_value(); }, ms);
        return result.value_or(MethodResult::error("TEST_TIMEOUT", "no answer"));
    }
    // Sends without waiting; the answer lands in `into`.
    void send(const QString& method, EncodableValue args, std::optional<MethodResult>* into) {
        MethodChannel(engine.appMessenger(), "com.torvane.nimbara/core")
            .invokeMethod(method, std::move(args), [into](const MethodResult& r) { *into = r; });
    }
    static EncodableValue startArgs(const QString& config = QStringLiteral(R"({"outbounds":[]})")) {
        return EncodableMap{{"config", config}};
    }
    bool waitForEvent(const QString& status, int ms = test::kPatienceMs) {
        return spinUntil([&] { return events.contains(status); }, ms);
    }
    // The first connect: the activation approved through the control tool when it is
    // asked for, then the tunnel up. Its answer lands in `firstStart`.
    bool connectApproved() {
        send("startZiz", startArgs(), &firstStart);
        if (!spinUntil([&] { return bridge->sysexAwaitingApproval(); })) return false;
        return daemon.ctl({"sysext", "approve"}).has_value() && waitForEvent("STARTED");
    }
    QString userLog() const {
        QFile f(daemon.root + "/AppGroups/" + bridge->hostAppGroup() + "/debug.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // One relay tick of the manual clock, then the provider's answer.
    void relayTick(ManualClock& clock) {
        clock.advance(1000);
        spinUntil([&] { return !bridge->logRelayBusy(); });
    }

    PrivateDaemon& daemon;
    Packaging packaging;
    Engine engine;
    netext::NetextClient client{QStringLiteral("com.torvane.nimbara.direct")};
    std::unique_ptr<UiBridge> bridge;
    QStringList notices;
    QStringList noticeMessages;
    int approvalWindowOpened = 0;
    QStringList events;
    EventSubscription subscription;
    std::optional<MethodResult> firstStart;
};

}  // namespace nimbara::test
