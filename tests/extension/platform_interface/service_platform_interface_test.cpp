#include "extension/platform_interface/service_platform_interface.h"

#include "extension/async/loop_inbox.h"
#include "extension/platform_interface/engine_log_filter.h"
#include "platform/kestrune/stand_in_control.h"
#include "platform/seams/time_source.h"
#include "extension/support/fake_path_monitor.h"
#include "extension/support/log_capture.h"
#include "extension/support/loop_driver.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::FakePathMonitors;
using test::LogCapture;

// Plays the provider that applies settings. The mode decides whether the completion runs at once,
// later by the test's hand, or on a different thread; these are the ways in which the answer can
// meet the waiting set-up.
class FakeLink final : public TunnelProviderLink {
public:
    enum class Mode { Succeed, Fail, Hold, SucceedOnAnotherThread };
    void setTunnelNetworkSettings(const TunnelNetworkSettings& settings, SettingsCompletion completion) override {
        // Recorded before the completion runs, so the settings can be inspected whatever the
        // completion sets off.
        applied.push_back(settings);
        switch (mode) {
        case Mode::Succeed: completion(std::nullopt); break;
        case Mode::Fail: completion(std::string("The configuration is invalid")); break;
        // Kept so that a test can call it after the wait is over, as a late answer from the
        // system.
        case Mode::Hold: held.push_back(std::move(completion)); break;
        // The lambda owns the completion and touches nothing of the link, so the detached thread
        // does not depend on how long the link lives.
        case Mode::SucceedOnAnotherThread: std::thread([c = std::move(completion)] { c(std::nullopt); }).detach(); break;
        }
    }
    std::optional<std::int32_t> packetFlowDescriptor() override { return fd; }

    Mode mode = Mode::Succeed;
    // Just a number to be handed through; no descriptor is opened. An empty value stands for a
    // packet flow whose descriptor cannot be found.
    std::optional<std::int32_t> fd = 7;
    std::vector<TunnelNetworkSettings> applied;
    std::vector<SettingsCompletion> held;
};

// The text belongs to the engine's allocator: it is copied first and then returned through the
// engine's own free function.
std::string engineCalls() {
    char* text = KestruneStandInCallLog();
    std::string out(text);
    KestruneStandInFreeText(text);
    return out;
}

// An object made in a test body is a local variable, so it is destroyed before these members. The
// link, the inbox and the monitors it was built from are therefore still there while it shuts
// down.
class ServicePlatformInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { KestruneStandInReset(); }
    std::shared_ptr<ServicePlatformInterface> make() {
        return ServicePlatformInterface::create(link, monitors.factory(), inbox.poster());
    }
    // Runs the loop until the set-up has finished, which also covers answers from other threads.
    // -100 stands for a missing result and differs from -1 and the descriptors used here, so it
    // cannot be mistaken for a real answer.
    std::int32_t setUp(const std::shared_ptr<ServicePlatformInterface>& spi, const std::string& json) {
        auto run = test::launch(spi->setUpTunnel(json));
        EXPECT_TRUE(test::loopUntil([&] { return run->done; }));
        return run->value.value_or(-100);
    }

    LogCapture log{"platform-interface"};
    LoopInbox inbox;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    FakePathMonitors monitors;
};

TEST_F(ServicePlatformInterfaceTest, RecordCarriesTheFlagsAndCallbacksAndTheNewestObjectIsCurrent) {
    auto first = make();
    const PlatformInterface* r = first->record();
    EXPECT_EQ(r->underNetworkExtension, 1);
    EXPECT_EQ(r->includeAllNetworks, 0);
    EXPECT_EQ(r->useProcFS, 0);
    EXPECT_EQ(r->usePlatformAutoDetectInterfaceControl, 1);
    EXPECT_EQ(r->writeLog, &ServicePlatformInterface::writeLogCallback);
    EXPECT_EQ(r->startInterfaceMonitor, &ServicePlatformInterface::startInterfaceMonitorCallback);
    EXPECT_EQ(r->stopInterfaceMonitor, &ServicePlatformInterface::stopInterfaceMonitorCallback);
    EXPECT_EQ(r->getInterfaces, nullptr);
    EXPECT_EQ(ServicePlatformInterface::current(), first);
    // The first object stays alive to the end of the test. The null below therefore shows that
    // ending the newest object clears the current one, not that no object is left.
    auto second = make();
    EXPECT_EQ(ServicePlatformInterface::current(), second);
    second.reset();
    EXPECT_EQ(ServicePlatformInterface::current(), nullptr);  // not the earlier one again
}

// No object is made here: these answers depend neither on a current object nor on the arguments,
// null pointers included. The two callbacks without a result are checked through the log, which
// stays empty.
TEST_F(ServicePlatformInterfaceTest, UnservedCallbacksGiveTheirFixedAnswers) {
    EXPECT_EQ(ServicePlatformInterface::findConnectionOwnerCallback(6, "10.0.0.1", 1, "1.1.1.1", 443), -1);
    EXPECT_EQ(ServicePlatformInterface::findConnectionOwnerCallback(0, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(ServicePlatformInterface::packageNameByUidCallback(501), nullptr);
    EXPECT_EQ(ServicePlatformInterface::uidByPackageNameCallback("com.example"), -1);
    EXPECT_EQ(ServicePlatformInterface::autoDetectInterfaceControlCallback(5), 0);
    EXPECT_EQ(ServicePlatformInterface::readWifiStateCallback(), nullptr);
    ServicePlatformInterface::sendNotificationCallback("hello");
    ServicePlatformInterface::clearDnsCacheCallback();
    EXPECT_TRUE(log.fileLines().empty());
}

// The text is split at line ends, then empty lines, lines of spaces and DEBUG or TRACE lines are
// dropped, so the first call leaves "a" and "b". In the second call the surrounding spaces go and
// malformed bytes are replaced; the cut-short pair \xe2\x82 yields one replacement character, not
// two. A null text is ignored.
TEST_F(ServicePlatformInterfaceTest, EngineTextBecomesOneLogLinePerNonBlankNonVerboseLine) {
    auto spi = make();
    ServicePlatformInterface::writeLogCallback("a\n\n   \nDEBUG dropped\n\x1b[36mTRACE\x1b[0m dropped\r\nb");
    ServicePlatformInterface::writeLogCallback("  INFO\xff broken\xe2\x82 utf8  ");
    ServicePlatformInterface::writeLogCallback(nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"a", "b", "INFO\xef\xbf\xbd broken\xef\xbf\xbd utf8"}));
    // A file line starts with a time such as "[22:13:20.042] ", which is 15 characters, so the
    // level stands at 15 to 18 and the message begins at 19.
    for (const auto& line : log.fileLines()) EXPECT_EQ(line.substr(15, 4), "[I] ");
    // The engine's lines may name where the user goes: they stay in the owner-only file.
    EXPECT_EQ(log.system(), std::vector<std::string>{});

    // Dropping the test's reference is enough to end the provider, because the object does not
    // keep it alive.
    link.reset();  // the provider is gone: nothing more is written
    ServicePlatformInterface::writeLogCallback("c");
    spi.reset();  // nor once the object is gone
    ServicePlatformInterface::writeLogCallback("d");
    EXPECT_EQ(log.messages().size(), 3u);
}

// The level must stand at the start of the line, in capitals, after at most one colour sequence; a
// second sequence hides it, as the coloured bold TRACE row shows. An opening sequence that lacks
// its closing m is still skipped, so "\x1b[DEBUG" counts as verbose. Empty text and a bare opening
// are handled without reading past the end.
TEST(EngineLogFilterTest, OneLeadingColourSequenceIsSkippedBeforeTheLevel) {
    const struct {
        const char* line;
        bool verbose;
    } cases[] = {
        {"DEBUG[0000] x", true},         {"TRACE x", true},
        {"\x1b[36mDEBUG\x1b[0m x", true}, {"\x1b[1;36mTRACE x", true},
        {"INFO DEBUG x", false},          {"\x1b[36m\x1b[1mTRACE x", false},
        {"debug x", false},               {"\x1b[DEBUG", true},
        {"", false},                      {"\x1b[", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineLogFilter::isVerbose(c.line), c.verbose) << c.line;
}

// -1 means that there is no object to act on; with an object, stopping is a success even when
// nothing runs. There is at most one watch, so starting for service 4 cancels the one for service
// 3, and a stop ends the running watch whatever id it names, here 99.
TEST_F(ServicePlatformInterfaceTest, MonitorCallbacksStartReplaceAndStopTheWatch) {
    EXPECT_EQ(ServicePlatformInterface::startInterfaceMonitorCallback(3), -1);  // no object yet
    EXPECT_EQ(ServicePlatformInterface::stopInterfaceMonitorCallback(3), -1);
    auto spi = make();
    EXPECT_EQ(ServicePlatformInterface::stopInterfaceMonitorCallback(3), 0);  // none running
    EXPECT_EQ(ServicePlatformInterface::startInterfaceMonitorCallback(3), 0);
    EXPECT_EQ(ServicePlatformInterface::startInterfaceMonitorCallback(4), 0);
    auto made = monitors.made();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].cancelled);  // the replaced watch stops reporting for the old service
    EXPECT_FALSE(made[1].cancelled);
    EXPECT_TRUE(spi->hasMonitor());
    EXPECT_EQ(ServicePlatformInterface::stopInterfaceMonitorCallback(99), 0);
    // The list is asked for again because the local copy was taken before the stop.
    EXPECT_TRUE(monitors.made()[1].cancelled);
    EXPECT_FALSE(spi->hasMonitor());
    spi.reset();
    EXPECT_EQ(ServicePlatformInterface::startInterfaceMonitorCallback(3), -1);
    EXPECT_EQ(ServicePlatformInterface::stopInterfaceMonitorCallback(3), -1);
}

// Five reports give four updates. Without a usable path the engine gets an empty name, index -1
// and both flags cleared, although the report had them set. With several interfaces the first is
// named, so eth0 wins over wlan0, and a path that still requires a connection is reported like a
// satisfied one.
TEST_F(ServicePlatformInterfaceTest, PathReportsReachTheEngineAsDefaultInterfaceUpdates) {
    auto spi = make();
    ServicePlatformInterface::startInterfaceMonitorCallback(5);
    monitors.report({NetworkPath::Status::Unsatisfied, {}, true, true});
    monitors.report({NetworkPath::Status::Satisfied, {}, false, false});  // nothing to name: no update
    monitors.report({NetworkPath::Status::Satisfied, {{"eth0", 2}, {"wlan0", 3}}, true, false});
    monitors.report({NetworkPath::Status::RequiresConnection, {{"wlan0", 3}}, false, true});
    monitors.report({NetworkPath::Status::Satisfied, {{"wlan0", 3}}, false, true});  // repeats are passed on
    EXPECT_EQ(engineCalls(),
              "LibkestruneUpdateDefaultInterface id=5 name= index=-1 expensive=0 constrained=0\n"
              "LibkestruneUpdateDefaultInterface id=5 name=eth0 index=2 expensive=1 constrained=0\n"
              "LibkestruneUpdateDefaultInterface id=5 name=wlan0 index=3 expensive=0 constrained=1\n"
              "LibkestruneUpdateDefaultInterface id=5 name=wlan0 index=3 expensive=0 constrained=1\n");
    auto made = monitors.made();
    spi.reset();  // the object's end cancels its watch
    EXPECT_TRUE(monitors.made()[0].cancelled);
}

// The DNS server is part of the applied settings but not of the logged line, which ends in
// "dns=)": the log cleaning has removed the bracketed list.
TEST_F(ServicePlatformInterfaceTest, SetUpTunnelAppliesSettingsAndAnswersTheFlowDescriptor) {
    auto spi = make();
    EXPECT_EQ(setUp(spi, R"({"mtu":1400,"autoRoute":true,"inet4Address":["172.19.0.1/30"],"dnsServerAddress":"172.19.0.2"})"), 7);
    ASSERT_EQ(link->applied.size(), 1u);
    EXPECT_EQ(link->applied[0].mtu, 1400);
    EXPECT_EQ(link->applied[0].ipv4Settings->subnetMasks[0], "255.255.255.252");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"setUpTunnel: applying network settings (mtu=1400, v4=true, v6=false, dns=)",
                                                        "setUpTunnel: kvc fd=7"}));
    link->fd = -5;  // handed on unchanged: the attempt then fails
    // An empty object is enough for a set-up, since every option has a default. The descriptor -5
    // is passed through as it is; a descriptor that is absent is what becomes -1.
    EXPECT_EQ(setUp(spi, "{}"), -5);
}

// One object serves all rows, so a failed set-up must not spoil the next. The lines are compared
// by their beginning because the parser adds its own words to one of them. The last row shows that
// settings taken by the system are not enough: without a descriptor the set-up still fails.
TEST_F(ServicePlatformInterfaceTest, SetUpTunnelFailuresAreLoggedAndAnswerMinusOne) {
    auto spi = make();
    const struct {
        const char* json;
        FakeLink::Mode mode;
        std::optional<std::int32_t> fd;
        const char* line;
    } cases[] = {
        {"[]", FakeLink::Mode::Succeed, 7, "setUpTunnel: json root not object"},
        {"{", FakeLink::Mode::Succeed, 7, "setUpTunnel: json parse failed: "},
        {"\xff", FakeLink::Mode::Succeed, 7, "setUpTunnel: json string not utf8"},
        {"{}", FakeLink::Mode::Fail, 7, "setUpTunnel: setTunnelNetworkSettings failed: The configuration is invalid"},
        {"{}", FakeLink::Mode::Succeed, std::nullopt, "setUpTunnel: no tunnel fd via KVC or scan"},
    };
    for (const auto& c : cases) {
        link->mode = c.mode;
        link->fd = c.fd;
        EXPECT_EQ(setUp(spi, c.json), -1) << c.json;
        const auto last = log.fileLines().back();
        EXPECT_EQ(last.substr(15, 4), "[I] ");
        EXPECT_EQ(last.substr(19, std::string(c.line).size()), c.line) << c.json;
    }
    // The options are valid this time, so the failure can come from nothing but the missing
    // provider. It is the one failure here that is logged as an error and not as information.
    link.reset();
    EXPECT_EQ(setUp(spi, "{}"), -1);
    EXPECT_EQ(log.fileLines().back().substr(15), "[E] setUpTunnel: provider gone");
}

// The completion runs on a thread that does not own the loop. The set-up finishes because the
// inbox carries the answer over and the helper keeps the loop running until it arrives.
TEST_F(ServicePlatformInterfaceTest, CompletionFromAnotherThreadIsHandedToTheLoop) {
    auto spi = make();
    link->mode = FakeLink::Mode::SucceedOnAnotherThread;
    EXPECT_EQ(setUp(spi, "{}"), 7);
}

TEST_F(ServicePlatformInterfaceTest, WaitForTheSystemIsBoundedAndALateCompletionIsHarmless) {
    // Installed before the wait begins, so that its timer is set on the manual clock and the test
    // can stop one millisecond short of the limit.
    ScopedManualClock time;
    auto spi = make();
    link->mode = FakeLink::Mode::Hold;
    auto run = test::launch(spi->setUpTunnel("{}"));
    time.clock.advance(ServicePlatformInterface::kSettingsTimeoutMs - 1);
    test::settle();
    EXPECT_FALSE(run->done);
    time.clock.advance(1);
    // Checked without running the loop again: the timer fires inside advance, and the waiting
    // set-up ends with it.
    ASSERT_TRUE(run->done);
    EXPECT_EQ(run->value, -1);
    EXPECT_EQ(log.messages().back(), "setUpTunnel: setTunnelNetworkSettings failed: the system did not answer within 30 s");
    const auto lines = log.fileLines().size();
    ASSERT_EQ(link->held.size(), 1u);
    // The wait has already given its answer. The late refusal must not produce a second result,
    // and the unchanged number of log lines shows that it goes unnoticed.
    link->held[0](std::string("late refusal"));
    test::settle();
    EXPECT_EQ(log.fileLines().size(), lines);
}

// Cancelling answers -1 like a failure, and does so inside cancel: neither the clock nor the loop
// has to move. The completion is still held by the link afterwards, so calling it must find nobody
// waiting.
TEST_F(ServicePlatformInterfaceTest, CancellationEndsTheWaitAtOnce) {
    ScopedManualClock time;
    auto spi = make();
    link->mode = FakeLink::Mode::Hold;
    auto cancellation = std::make_shared<Cancellation>();
    auto run = test::launch(spi->setUpTunnel("{}", cancellation));
    EXPECT_FALSE(run->done);
    cancellation->cancel();
    ASSERT_TRUE(run->done);
    EXPECT_EQ(run->value, -1);
    EXPECT_EQ(time.clock.pendingTimers(), 0);  // the 30 s timer went with the wait
    link->held[0](std::nullopt);
    test::settle();
}

// Engine threads start, stop and log while the object is replaced: nothing races.
TEST_F(ServicePlatformInterfaceTest, CallbacksFromManyThreadsWhileTheObjectIsReplaced) {
    // Threads 0 and 2 start watches and write log lines while 1 and 3 stop them, and every eighth
    // round of each sends a path report. The main thread meanwhile replaces the object fifty
    // times.
    auto spi = make();
    std::atomic<bool> stop{false};
    std::vector<std::thread> engine;
    for (int t = 0; t < 4; ++t)
        engine.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                if (t % 2 == 0) {
                    ServicePlatformInterface::startInterfaceMonitorCallback(t);
                    ServicePlatformInterface::writeLogCallback("INFO line");
                } else {
                    ServicePlatformInterface::stopInterfaceMonitorCallback(t);
                }
                if (i % 8 == 0) monitors.report({NetworkPath::Status::Satisfied, {{"eth0", 2}}, false, false});
            }
        });
    for (int i = 0; i < 50; ++i) {
        // The new object is made before the assignment releases the old one, so both exist for a
        // moment while callbacks keep arriving.
        spi = make();
        std::this_thread::yield();
    }
    stop = true;
    // The threads are joined before the monitors are examined, so no watch can be started or
    // cancelled during the check.
    for (auto& t : engine) t.join();
    spi.reset();
    for (const auto& m : monitors.made()) {
        // A monitor that was made but not started has nothing to cancel.
        if (m.started) {
            EXPECT_TRUE(m.cancelled);  // no watch outlives its object
        }
    }
    KestruneStandInReset();
}

}  // namespace
}  // namespace nimbara
