// Every core-channel method and error, and the activation outcomes.
#include "host/bridge_harness.h"
#include "platform/appgroup/shared_defaults.h"

#include <gtest/gtest.h>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

QStringList bridgeLogLines;  // the rule-set directory's lines
// Qt takes a plain function here, not a capturing lambda, so the kept lines go into a list outside
// the tests. Text without the getRuleSetDir prefix is dropped, so unrelated Qt messages cannot
// upset the exact comparison made later.
void captureBridgeLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("[UiBridge] getRuleSetDir"))) bridgeLogLines << text;
}

// One bridge is taken through the methods that can be answered with no tunnel running. The group
// root is changed near the end because the earlier path checks need the real container.
TEST(CoreChannel, ArgumentsPathsAndAnswersWithoutATunnel) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    BridgeHarness h(daemon);
    h.setup();
    // Three wrong shapes: no arguments, a list instead of a map, and a map whose config is a
    // number. They share one code and one message, so a caller cannot tell from the answer which
    // mistake it made.
    for (const EncodableValue& bad : {EncodableValue(), EncodableValue(EncodableList{"x"}),
                                      EncodableValue(EncodableMap{{"config", 42}})}) {
        const MethodResult r = h.call("startZiz", bad);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.failure()->code, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(r.failure()->message, QStringLiteral("Configuration is required"));
    }
    EXPECT_EQ(h.call("checkZizPermission").value().asBool(), true);
    EXPECT_EQ(h.call("requestZizPermission").value().asBool(), true);
    // The arguments are well formed, so the answer can only be about the method itself: "not
    // implemented" is a separate outcome from an error with a code.
    EXPECT_TRUE(h.call("selectOutbound", EncodableMap{{"groupTag", "DomesticSplit"}, {"outboundTag", "Proxy"}}).isNotImplemented());
    EXPECT_EQ(h.call("getDistributionChannel").value().asString(), QStringLiteral("direct"));
    // The rejected starts above left no manager behind, so a stop is an error here, while the
    // status query below still gives a plain STOPPED.
    const MethodResult stop = h.call("stopZiz");
    EXPECT_EQ(stop.failure()->code, QStringLiteral("NO_MANAGER"));
    EXPECT_EQ(stop.failure()->message, QStringLiteral("Kestrune manager not initialized"));
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STOPPED"));
    const QString container = daemon.root + "/AppGroups/Q4MZ8TK2WR.group.com.torvane.nimbara";
    EXPECT_EQ(h.call("getLogFilePath").value().asString(), container + "/debug.log");
    // Asked twice because the first call may have to create the folder and the second finds it
    // there; both must give the same path.
    EXPECT_EQ(h.call("getRuleSetDir").value().asString(), container + "/working/rules");
    EXPECT_EQ(h.call("getRuleSetDir").value().asString(), container + "/working/rules");
    // Qt keeps one hex digit per class of user, and 0x0077 covers group and others. Mode 0700
    // reads as 0x7700 and masks to 0; mode 0755 would leave 0x0055 and fail.
    EXPECT_EQ(QFileInfo(container).permissions() & 0x0077, 0);  // owner only

    // No App Group container at all.
    qputenv("NIMBARA_APPGROUP_ROOT", "/proc/nimbara-no-such-place");
    // The bridge is the one that found the container a moment ago. The new root takes effect
    // without another setup, so the container is looked up per call and not remembered.
    const MethodResult path = h.call("getLogFilePath");
    EXPECT_EQ(path.failure()->code, QStringLiteral("NO_APP_GROUP"));
    EXPECT_EQ(path.failure()->message, QStringLiteral("Failed to get App Group container"));
    // The same lack of a container shows differently here: the log path is an error with a code,
    // the rule-set directory a null value. Callers have to handle both forms.
    EXPECT_TRUE(h.call("getRuleSetDir").value().isNull());
}

TEST(CoreChannel, ARuleSetDirectoryThatCannotBeMadeIsNullWithTheReasonLogged) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    BridgeHarness h(daemon);
    h.setup();
    // The container is derived from the log path by dropping its last part: "/a/b/debug.log"
    // becomes "/a/b". An answer that is not a string turns into an empty path, which the next
    // check stops before anything is written.
    const QString container = h.call("getLogFilePath").value().asString().value_or(QString()).section('/', 0, -2);
    ASSERT_FALSE(container.isEmpty());
    // This has to come before the first getRuleSetDir call, which would create "working" as a
    // folder. With a plain file in its place, creating "working/rules" fails with "Not a
    // directory".
    PrivateDaemon::write(container + "/working", "a file where the folder belongs");
    bridgeLogLines.clear();
    // The message handler belongs to the whole process, so it is swapped in for this single call
    // and the previous one is put back before the results are checked.
    const auto previous = qInstallMessageHandler(captureBridgeLog);
    const MethodResult r = h.call("getRuleSetDir");
    qInstallMessageHandler(previous);
    EXPECT_TRUE(r.value().isNull());
    // Joining the lines checks their number as well as their text: no line, or a second one, would
    // make the strings differ.
    EXPECT_EQ(bridgeLogLines.join('\n'),
              "[UiBridge] getRuleSetDir: failed to create " + container + "/working/rules: Not a directory");
}

// Passing false to the harness gives the packaging without a system extension, so the start goes
// straight to the service and no approval notice may appear.
TEST(CoreChannel, AppStorePackagingNeedsNoActivationAndRelaysNothing) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    BridgeHarness h(daemon, false);
    h.setup();
    EXPECT_EQ(h.call("getDistributionChannel").value().asString(), QStringLiteral("appstore"));
    // No provider is installed for the app-extension identifier: the start is accepted,
    // and the connection ends again.
    h.listen();
    // True means that the start was accepted, not that a tunnel is up. The end of the connection
    // arrives later as an event, so listening has to begin before the start or STOPPED could be
    // missed.
    EXPECT_EQ(h.call("startZiz", BridgeHarness::startArgs()).value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_FALSE(h.bridge->logRelayRunning());
    EXPECT_TRUE(h.notices.isEmpty());
    // Read from the daemon's side, to see what the start really saved: one configuration, naming
    // the app-extension provider.
    const Json configs = daemon.configurations();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0]["protocol"]["providerBundleIdentifier"], "com.torvane.nimbara.service");
    EXPECT_TRUE(configs[0]["protocol"]["providerConfiguration"].is_null());  // no handoff
}

// The service is made to fail at one step of a start at a time. Failures while the configuration
// is loaded or saved share MANAGER_INIT_ERROR; a failure of the start request itself has its own
// code.
TEST(CoreChannel, FailuresOfTheServiceBecomeTheirErrorAnswers) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    BridgeHarness h(daemon, false);
    h.setup();
    h.call("getZizStatus");  // the launch-time load is done
    struct Case {
        const char* op;
        const char* code;
    };
    for (const Case& c : {Case{"loadAll", "MANAGER_INIT_ERROR"}, Case{"save", "MANAGER_INIT_ERROR"},
                          Case{"load", "MANAGER_INIT_ERROR"}, Case{"start", "START_ERROR"}}) {
        // A count of 1 uses the failure up within this round, so the next round begins with a
        // working service and fails at its own operation. The service's message "boom" must reach
        // the caller unchanged, while its number 5 does not become the code.
        ASSERT_TRUE(daemon.hook("failNext", {{"operation", c.op}, {"count", 1}, {"error", {{"domain", "x"}, {"code", 5}, {"message", "boom"}}}}));
        const MethodResult r = h.call("startZiz", BridgeHarness::startArgs());
        ASSERT_TRUE(r.isError()) << c.op;
        EXPECT_EQ(r.failure()->code, QString::fromLatin1(c.code)) << c.op;
        EXPECT_EQ(r.failure()->message, QStringLiteral("boom")) << c.op;
    }
    // A refused start leaves "STOPPED" in the host's suite.
    auto suite = SharedDefaults::open(UiBridge::kAppStoreGroup);
    EXPECT_EQ(suite->string(UiBridge::kStatusKey), QStringLiteral("STOPPED"));
    // The configuration text stays stored beside the status although none of the starts succeeded.
    EXPECT_EQ(suite->string(UiBridge::kConfigKey), QStringLiteral(R"({"outbounds":[]})"));
    // Failed attempts did not pile configurations up.
    EXPECT_EQ(daemon.configurations().size(), 1u);
}

TEST(CoreChannel, ASaveWhoseAnswerTimesOutIsAnsweredAndAdoptedNextTime) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    BridgeHarness h(daemon, false);
    // A limit that only the delayed save runs into: the requests before it are answered
    // well within it on loaded cores too.
    h.client.setRequestTimeoutMs(1000);
    h.setup();
    h.call("getZizStatus");
    // The save is held for 3000 ms against a limit of 1000 ms, so the client gives up about two
    // seconds before the daemon answers. The count of 1 leaves the second start's requests
    // undelayed.
    ASSERT_TRUE(daemon.hook("delay", {{"operation", "save"}, {"ms", 3000}, {"count", 1}}));
    const MethodResult r = h.call("startZiz", BridgeHarness::startArgs());
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.failure()->code, QStringLiteral("MANAGER_INIT_ERROR"));
    // The message names the operation that ran out of time, which shows that the delayed save
    // failed and not one of the requests before it.
    EXPECT_EQ(r.failure()->message, QStringLiteral("The VPN service did not answer save in time"));
    // Next time comes after the late answer: the daemon has sent it, so it reaches the
    // client before any answer to the next start.
    ASSERT_TRUE(daemon.logged("answered save after a delay"));
    // The short limit has done its work; the second start gets the usual patience so that a slow
    // machine cannot make it time out too.
    h.client.setRequestTimeoutMs(test::kPatienceMs);
    EXPECT_EQ(h.call("startZiz", BridgeHarness::startArgs()).value().asBool(), true);
    // The late save did take effect in the daemon. A count of one shows that the second start used
    // that configuration instead of adding another beside it.
    EXPECT_EQ(daemon.configurations().size(), 1u);
}

// Without a service the status still has a sensible value, so it is no error, whereas a start
// cannot prepare its configuration and must say so instead of waiting forever.
TEST(CoreChannel, NoServiceMeansStoppedAndAnsweredErrors) {
    PrivateDaemon daemon;  // never started
    BridgeHarness h(daemon, false);
    h.setup();
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STOPPED"));
    const MethodResult r = h.call("startZiz", BridgeHarness::startArgs());
    EXPECT_EQ(r.failure()->code, QStringLiteral("MANAGER_INIT_ERROR"));
}

// Starts made while one activation request waits for the user join it: one request,
// one approval notice, and one outcome for all of them, whether the user refuses or
// the approval wait runs out.
TEST(SystemExtension, StartsDuringOneRequestShareItsOutcome) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    // The approval wait runs on this clock, so 300 seconds can pass at once. Declared before the
    // harness, it is destroyed after it and outlives the bridge that reads it.
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    struct Case {
        const char* what;
        std::function<void()> decide;
        const char* message;
    };
    // The order matters: a denial ends the request in the daemon, but running out of time leaves
    // it open. The second row therefore comes last, and the denial after the loop cleans up.
    const Case cases[] = {
        {"refused", [&] { ASSERT_TRUE(daemon.ctl({"sysext", "deny"}).has_value()); }, "The user did not allow the extension"},
        {"no answer", [&] { time.clock.advance(300'000); },
         "Waiting for the network extension to be allowed in the Network Extension Approval window"},
    };
    // A running total, because both rows use the same harness and its notices are not cleared
    // between them.
    int notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<MethodResult> a, b;
        // Sent without waiting for the answer, which cannot come until decide() has run. The
        // answer is put into the optional when it arrives.
        h.send("startZiz", BridgeHarness::startArgs(), &a);
        // The second start is held back until the first is known to be waiting for the user; sent
        // earlier, it might not meet an open request to join.
        ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
        h.send("startZiz", BridgeHarness::startArgs(), &b);
        EXPECT_TRUE(spinUntil([&] { return h.bridge->sysexWaiterCount() == 2; }));  // the second joined
        c.decide();
        ASSERT_TRUE(spinUntil([&] { return a.has_value() && b.has_value(); }));
        for (const auto* r : {&a, &b}) {
            ASSERT_TRUE((*r)->isError());
            EXPECT_EQ((*r)->failure()->code, QStringLiteral("SYSEXT_ACTIVATION_FAILED"));
            EXPECT_EQ((*r)->failure()->message, QString::fromLatin1(c.message));
        }
        // The total is raised here and reused on the next line, so these two checks must keep
        // their order. After the first row both counts are 1, after the second both are 2,
        // although two starts were made in each.
        EXPECT_EQ(h.notices.size(), ++notices);  // one approval notice per request
        EXPECT_EQ(h.approvalWindowOpened, notices);
    }
    ASSERT_TRUE(daemon.ctl({"sysext", "deny"}).has_value());  // ends the request still open
}

// Where the approval is given: the system stand-in's own window, opened on the daemon
// that asks for it.
TEST(SystemExtension, TheApprovalWindowOpensOnTheDaemonThatAsks) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    const QString marker = daemon.root + "/approval-opened";
    const QString window = daemon.root + "/approval-window";
    PrivateDaemon::write(window, ("#!/bin/sh\necho \"$NIMBARA_NETEXT_SOCKET\" > '" + marker + "'\n").toUtf8());
    // Set after the file is written, since this takes the write permission away. The shell needs
    // to read the script and the system needs to execute it.
    QFile::setPermissions(window, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The environment is shared by the whole process, so the variable is removed again at the end
    // of the test.
    qputenv("NIMBARA_NETEXT_APPROVAL", window.toLocal8Bit());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    UiBridge::Options options;  // the host's own way to open it
    options.presentNotice = [&h](const QString& title, const QString&) { h.notices << title; };
    options.userDefaultsFile = daemon.root + "/host-defaults.ini";
    // The harness's own bridge is replaced before setup, so the one with these options is the one
    // that gets connected.
    h.bridge = std::make_unique<UiBridge>(h.packaging, h.client, options);
    h.setup();
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
    // The wait is for content, not for the file: the shell's redirection creates the marker empty
    // before echo fills it.
    EXPECT_TRUE(spinUntil([&] { return QFile(marker).size() > 0; }));
    QFile opened(marker);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll().trimmed(), daemon.socket.toLocal8Bit());
    EXPECT_EQ(h.notices.size(), 1);
    qunsetenv("NIMBARA_NETEXT_APPROVAL");
    ASSERT_TRUE(daemon.ctl({"sysext", "deny"}).has_value());
}

// Each block builds a new harness, like a new launch of the app, on one daemon. The approval given
// in the first block carries over to the later ones, so the blocks cannot be reordered.
TEST(SystemExtension, DeniedRestartReplacedAndMisplaced) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    {
        BridgeHarness h(daemon);
        h.setup();
        std::optional<MethodResult> started;
        h.send("startZiz", BridgeHarness::startArgs(), &started);
        ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
        ASSERT_TRUE(daemon.ctl({"sysext", "deny"}).has_value());
        ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
        EXPECT_EQ(started->failure()->code, QStringLiteral("SYSEXT_ACTIVATION_FAILED"));
        EXPECT_EQ(started->failure()->message, QStringLiteral("The user did not allow the extension"));

        // Approval that does not come in 300 s fails the waiting start; the request stays,
        // and a later approval answers the next connect.
        started.reset();
        h.send("startZiz", BridgeHarness::startArgs(), &started);
        ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
        time.clock.advance(300'000);
        // The optional was emptied before this second start; otherwise it would still hold the
        // denial and the wait would end at once.
        ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
        EXPECT_EQ(started->failure()->message,
                  QStringLiteral("Waiting for the network extension to be allowed in the Network Extension Approval window"));
        EXPECT_TRUE(h.bridge->sysexRequestInFlight());
        std::optional<MethodResult> later;
        h.send("startZiz", BridgeHarness::startArgs(), &later);
        // The condition is never true, so this simply runs the event loop for 200 ms, giving the
        // new start time to reach the open request before the approval comes.
        spinUntil([] { return false; }, 200);
        ASSERT_TRUE(daemon.ctl({"sysext", "approve"}).has_value());
        ASSERT_TRUE(spinUntil([&] { return later.has_value(); }));
        EXPECT_EQ(later->value().asBool(), true);
        h.call("stopZiz");
    }
    {
        // A newer extension in the bundle: replaced without asking the user again.
        daemon.setExtensionVersion("1.1", "2");
        BridgeHarness h(daemon);
        h.setup();  // activated once before: the launch step activates at once
        ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexActivated(); }));
        EXPECT_TRUE(h.notices.isEmpty());
        EXPECT_EQ(daemon.overview()["extensions"][0]["shortVersion"], "1.1");
    }
    {
        // The version rises again so that this launch has something new to activate. The hook then
        // makes that activation end with result 1, which the bridge reports as a restart being
        // required.
        daemon.setExtensionVersion("1.2", "3");
        ASSERT_TRUE(daemon.hook("sysextResult", {{"result", 1}}));
        BridgeHarness h(daemon);
        // The comma operator guarantees that setup runs before the call, and the value kept is the
        // call's.
        const MethodResult r = (h.setup(), h.call("startZiz", BridgeHarness::startArgs()));
        EXPECT_EQ(r.failure()->message, QStringLiteral("Restart required to finish installing the network extension"));
        EXPECT_TRUE(h.notices.isEmpty());  // no restart is ever needed here: nobody is asked for one
    }
    {
        // With /opt as the sole permitted root, the harness's bundle counts as being in the wrong
        // place.
        ASSERT_TRUE(daemon.hook("installRoots", {{"roots", {"/opt"}}}));
        BridgeHarness h(daemon);
        const MethodResult r = (h.setup(), h.call("startZiz", BridgeHarness::startArgs()));
        EXPECT_EQ(r.failure()->code, QStringLiteral("SYSEXT_ACTIVATION_FAILED"));
        // value(0) gives an empty string for an empty list, so a notice that was not shown fails
        // the comparison instead of reading past the end.
        EXPECT_EQ(h.notices.value(0), QStringLiteral("Move Nimbara to ~/Applications / 请把 Nimbara 移到 ~/Applications"));
        EXPECT_EQ(h.noticeMessages.value(0),
                  QStringLiteral("Network extensions are installed only from apps in ~/Applications, "
                                 "~/.local/share/nimbara/Applications, /opt or /usr. Move Nimbara.app into ~/Applications, "
                                 "open it from there, and connect again.\n\n只有位于 ~/Applications, "
                                 "~/.local/share/nimbara/Applications, /opt 或 /usr 中的应用才能安装网络扩展。请把 Nimbara.app "
                                 "移到 ~/Applications,从那里打开后再连接。"));
    }
}

}  // namespace
}  // namespace nimbara::test
