// The host bridge when the user or the service does something in between: a sign-out
// while the approval is pending, a service that lost the extension, a stop on a mute
// provider, a full disk under the log relay.
#include "host/bridge_harness.h"
#include "platform/appgroup/shared_defaults.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace nimbara::test {
namespace {

const char* const kExtension = "com.torvane.nimbara.direct.hollowgate";

// A sign-out while the first connect waits for the user's approval: the start ends
// with the clear, and an approval given afterwards brings no tunnel up and stores
// nothing of the signed-out account.
TEST(UiBridgeFaults, AStartWaitingForTheApprovalEndsWithTheClear) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(R"({"outbounds":[],"marker":"signed-out"})"), &started);
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));

    const MethodResult cleared = h.call("clearZizConfig");
    EXPECT_EQ(cleared.value().asBool(), true) << cleared.failure()->toString().toStdString();
    ASSERT_TRUE(started.has_value());  // answered with the clear, not after the approval
    ASSERT_NE(started->failure(), nullptr);
    EXPECT_EQ(started->failure()->code, QStringLiteral("START_CANCELLED"));

    ASSERT_TRUE(daemon.ctl({"sysext", "approve"}).has_value());
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexActivated(); }));
    // Whatever the start would have done comes within moments of the activation.
    spinUntil([&] { return !h.events.isEmpty() || !daemon.configurations().empty(); }, 1000);
    EXPECT_TRUE(h.events.isEmpty()) << h.events.join(",").toStdString();
    EXPECT_EQ(daemon.configurations().size(), 0u);
    auto suite = SharedDefaults::open(UiBridge::kDirectGroup);
    ASSERT_TRUE(suite.has_value());
    EXPECT_FALSE(suite->string(UiBridge::kConfigKey).has_value());

    // The next account connects as usual.
    const MethodResult next = h.call("startZiz", BridgeHarness::startArgs());
    EXPECT_EQ(next.value().asBool(), true) << next.failure()->toString().toStdString();
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
}

// The service lost its record of the extension (restarted on an empty state folder, or
// the extension removed while the host runs): the next connect activates again and asks
// for the approval, instead of failing every start without a word.
TEST(UiBridgeFaults, AServiceThatLostTheExtensionAsksForTheApprovalAgain) {
    enum class Loss { RestartOnEmptyState, ExtensionRemoved };
    for (const Loss loss : {Loss::RestartOnEmptyState, Loss::ExtensionRemoved}) {
        SCOPED_TRACE(loss == Loss::RestartOnEmptyState ? "restart on an empty state folder" : "extension removed");
        PrivateDaemon daemon;
        ASSERT_TRUE(daemon.start());
        ScopedManualClock time;
        BridgeHarness h(daemon);
        h.setup();
        h.listen();
        ASSERT_TRUE(h.connectApproved());
        EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
        ASSERT_TRUE(h.waitForEvent("STOPPED"));
        ASSERT_TRUE(h.bridge->sysexActivated());

        if (loss == Loss::RestartOnEmptyState) {
            daemon.stop();
            daemon.stateDir = daemon.root + "/state-empty";
            ASSERT_TRUE(daemon.start());
            ASSERT_TRUE(spinUntil([&] { return !h.bridge->sysexActivated(); }));
        } else {
            ASSERT_TRUE(daemon.hook("uninstallExtension", {{"identifier", kExtension}}));
            // The start the service cannot carry out tells the bridge so.
            h.events.clear();
            const MethodResult failing = h.call("startZiz", BridgeHarness::startArgs());
            EXPECT_EQ(failing.value().asBool(), true);  // accepted, then ended by the service
            ASSERT_TRUE(h.waitForEvent("STOPPED"));
            ASSERT_TRUE(spinUntil([&] { return h.userLog().contains("No tunnel provider is installed"); }));
            ASSERT_TRUE(spinUntil([&] { return !h.bridge->sysexActivated(); }));
        }

        h.events.clear();
        std::optional<MethodResult> again;
        h.send("startZiz", BridgeHarness::startArgs(), &again);
        ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
        EXPECT_EQ(h.approvalWindowOpened, 2);
        ASSERT_TRUE(daemon.ctl({"sysext", "approve"}).has_value());
        // A configuration the service no longer has is created afresh after a pause.
        for (int i = 0; i < 20 && !again; ++i) {
            spinUntil([&] { return again.has_value(); }, 200);
            time.clock.advance(500);
        }
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->value().asBool(), true) << again->failure()->toString().toStdString();
        ASSERT_TRUE(h.waitForEvent("STARTED")) << h.events.join(",").toStdString();
        EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
        ASSERT_TRUE(h.waitForEvent("STOPPED"));
    }
}

// A provider that answers no message holds no stop: the stop is issued before stopZiz
// answers, so a host that goes away right after still brings the tunnel down.
TEST(UiBridgeFaults, TheStopLeavesAtOnceAlsoWhenTheProviderAnswersNoMessage) {
    PrivateDaemon daemon(QStringLiteral("mute"));
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;  // no time limit of the bridge runs out by itself
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    ASSERT_TRUE(h.connectApproved());

    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    h.bridge.reset();  // the window closed right after
    ASSERT_TRUE(spinUntil([&] {
        const auto configs = daemon.configurations();
        return configs.size() == 1 && configs[0]["status"] == netext::kStatusDisconnected;
    })) << daemon.configurations().dump();
}

// A log line that does not fit on a full disk is left out whole: no fragment stays for
// the next line to run on from.
TEST(UiBridgeFaults, RelayedLinesAreWrittenWholeOrNotAtAll) {
    const auto disk = FullDisk::inside();
    if (!disk) return FullDisk::runThisTestInside();
    PrivateDaemon daemon;
    qputenv("NIMBARA_APPGROUP_ROOT", disk->folder().toLocal8Bit());
    BridgeHarness h(daemon);
    const QString log = disk->folder() + "/" + h.bridge->hostAppGroup() + "/debug.log";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
    // Most of one page: a longer line fits only in part.
    const QByteArray before = QByteArray(3999, 'o') + "\n";
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    auto content = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };

    disk->fill();
    h.bridge->appendToUserLog({QStringLiteral("[12:00:01.000] [I] ") + QString(300, u'x'), QStringLiteral("[12:00:01.001] [I] y")});
    EXPECT_EQ(content(), before) << content().size() << " bytes";

    disk->free();
    h.bridge->appendToUserLog({QStringLiteral("[12:00:02.000] [I] new")});
    EXPECT_EQ(content(), before + "[12:00:02.000] [I] new\n");
}

}  // namespace
}  // namespace nimbara::test
