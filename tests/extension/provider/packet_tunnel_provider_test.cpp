#include "extension/provider/packet_tunnel_provider.h"

#include "extension/logging/file_logger.h"
#include "platform/kestrune/stand_in_control.h"
#include "platform/seams/time_source.h"
#include "extension/provider/fake_tunnel_system.h"
#include "extension/support/log_capture.h"
#include "extension/support/loop_driver.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeTunnelSystem;

// Two details serve as markers: the mtu 1400 must turn up in the applied settings, and the tag
// "direct-out" must not turn up in the engine's call log.
const std::string kConfig =
    R"({"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1400,"auto_route":true}],)"
    R"("outbounds":[{"type":"direct","tag":"direct-out"}]})";

Json handoffOptions(const std::string& config = kConfig) { return Json{{"config", config}}; }

// Reduces the engine's record to the names of the calls made to it: "SetMemoryLimit 1" becomes
// "SetMemoryLimit", and lines about callbacks are left out. The stream holds its own copy, so the
// text can be freed before the lines are read.
std::vector<std::string> engineCalls() {
    char* text = KestruneStandInCallLog();
    std::vector<std::string> calls;
    std::stringstream in(text);
    KestruneStandInFreeText(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("callback ", 0) != 0) calls.push_back(line.substr(0, line.find(' ')));
    return calls;
}

// The same record uncut, for checks on arguments and callbacks.
std::string engineLog() {
    char* text = KestruneStandInCallLog();
    std::string out(text);
    KestruneStandInFreeText(text);
    return out;
}

int count(const std::vector<std::string>& v, const std::string& what) {
    return static_cast<int>(std::count(v.begin(), v.end(), what));
}

class PacketTunnelProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KestruneStandInReset();
        system = std::make_shared<FakeTunnelSystem>(test::testDir("provider-system"));
        provider = PacketTunnelProvider::create(system);
    }
    void TearDown() override {
        // A test may leave its tunnel running. It is stopped here so that the two counts below
        // show real leftovers; a service id of 0 means that none is open.
        if (provider->serviceID() != 0) test::launchVoid(provider->stopTunnel(1));
        // Released before counting, so that whatever the provider gives back at its own end is not
        // taken for a leak.
        provider.reset();
        EXPECT_EQ(KestruneStandInOpenServices(), 0);
        EXPECT_EQ(KestruneStandInOutstandingStrings(), 0);
    }

    // Runs a start to its end, moving the manual clock through its waits.
    std::unique_ptr<test::Launched<bool>> start(Json options, Json protocol = nullptr) {
        auto run = test::launchVoid(provider->startTunnel(std::move(options), std::move(protocol)));
        finish(*run);
        return run;
    }
    // Runs everything that is ready, then jumps exactly to the next timer, for instance 500 ms
    // after a first failed attempt, and repeats until the start ends. A negative distance means
    // that no timer is set; the start can then only be waiting for another thread, so the loop is
    // run in real time.
    void finish(test::Launched<bool>& run) {
        while (!run.done) {
            test::settle();
            if (run.done) break;
            const auto due = time.clock.nextDueIn();
            if (due < 0) {
                test::loopUntil([&] { return run.done; });
                break;
            }
            time.clock.advance(due);
        }
    }
    // Turns the outcome into text that a test can compare. Domain and code are the same for every
    // provider error, so they are checked here once and not in each test; success and foreign
    // exceptions get texts of their own.
    static std::string failure(const test::Launched<bool>& run) {
        if (!run.error) return "(no error)";
        try {
            std::rethrow_exception(run.error);
        } catch (const ProviderError& e) {
            EXPECT_STREQ(e.domain(), "com.torvane.nimbara");
            EXPECT_EQ(e.code(), -1);
            return e.description();
        } catch (...) {
            return "(not a ProviderError)";
        }
    }

    // Declared first, so it is in place before the log and the provider are made and goes away
    // after them. It also fixes the times that appear in log lines.
    ScopedManualClock time;
    test::LogCapture log{"provider"};
    std::shared_ptr<FakeTunnelSystem> system;
    std::shared_ptr<PacketTunnelProvider> provider;
};

TEST_F(PacketTunnelProviderTest, StartWithoutHandoffTakesTheStoredConfigurationAndCallsTheEngineInOrder) {
    // The logger and the provider share the container, as in the extension.
    system->defaults[PacketTunnelProvider::kConfigKey] = kConfig;
    // Both places where a handoff could stand are null, which sends the start to the stored
    // configuration.
    auto run = start(nullptr, Json{{"type", "tunnelProvider"}, {"providerConfiguration", nullptr}});
    ASSERT_TRUE(run->done);
    ASSERT_EQ(run->error, nullptr) << failure(*run);

    // The complete list is compared, so an extra, missing or misplaced call fails the test. The
    // first four calls prepare the engine once; the next three form one attempt.
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"ClearServiceError", "Setup", "RedirectStderr", "SetMemoryLimit",
                                                       "GetTunnelOptions", "NewService", "ServiceStart",
                                                       "ServiceNeedWIFIState"}));
    const auto c = system->container().string();
    const auto calls = engineLog();
    EXPECT_NE(calls.find("Setup base=" + c + " working=" + c + "/working temp=" + system->temporaryDirectory().string() + " 0 0"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find("RedirectStderr path=" + c + "/stderr.log"), std::string::npos);
    EXPECT_NE(calls.find("SetMemoryLimit 1"), std::string::npos);
    // The engine's record names the configuration by its hash, so the start can be checked without
    // the text itself appearing.
    EXPECT_NE(calls.find("GetTunnelOptions config=sha256:"), std::string::npos);
    EXPECT_NE(calls.find(" 1\n"), std::string::npos);  // the integer 1 after the configuration
    EXPECT_NE(calls.find("fd=" + std::to_string(*system->flowDescriptor) + " platform=1,0,0,1"), std::string::npos);
    EXPECT_EQ(calls.find("direct-out"), std::string::npos);  // never the configuration itself

    EXPECT_GE(provider->serviceID(), 1);
    EXPECT_FALSE(provider->hasHandoff());
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STARTED");
    EXPECT_EQ(system->groups.front(), "group.com.torvane.nimbara");
    ASSERT_EQ(system->applied.size(), 1u);
    // The 1400 has travelled from the stored configuration through the engine's options into the
    // system's settings.
    EXPECT_EQ(system->applied[0].mtu, 1400);
    EXPECT_EQ(system->system().front(), "[PacketTunnelProvider] startTunnel called");
    const auto messages = log.messages();
    EXPECT_EQ(messages.front(), "Starting tunnel");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Service started successfully after 1 attempt(s)"), messages.end());
    // These lines belong to starts with a handoff, and their absence shows that the mode was not
    // entered.
    for (const auto& m : messages) EXPECT_EQ(m.find("System extension mode"), std::string::npos);
    EXPECT_EQ(FileLogger::relaySince(0).next, 0);  // the relay stays off
}

TEST_F(PacketTunnelProviderTest, HandoffStartSeedsRuleSetsTurnsTheRelayOnAndSkipsTheMemoryLimit) {
    // Placed beside the container under the same root, so the next fake system that uses this root
    // clears it away.
    const auto resources = system->container().parent_path() / "Resources";
    std::filesystem::create_directories(resources / "rules");
    std::ofstream(resources / "rules" / "geoip-cn.srs") << "SRS-geoip";
    system->resources = resources;
    system->defaults[PacketTunnelProvider::kConfigKey] = "{}";  // not read: the handoff wins

    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr) << failure(*run);
    EXPECT_TRUE(provider->hasHandoff());
    // The memory limit is set for starts from the stored configuration and left out when a handoff
    // was accepted.
    EXPECT_EQ(count(engineCalls(), "SetMemoryLimit"), 0);
    EXPECT_TRUE(std::filesystem::exists(system->container() / "working" / "rules" / "geoip-cn.srs"));
    const auto messages = log.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Starting tunnel");
    EXPECT_EQ(messages[1], "System extension mode: working dir " + (system->container() / "working").string());
    EXPECT_EQ(messages[2], "System extension mode: 1 bundled rule-set(s) in place");
    const auto relayed = FileLogger::relaySince(0);
    // A relayed line carries 15 characters of time and 4 of level before its message, hence 19.
    // That the first relayed line is the first logged one shows that the relay was on before
    // logging began.
    EXPECT_EQ(relayed.lines.front().substr(19), "Starting tunnel");  // on before the first line
}

// The options exist but have no "config" key, so the search goes on to the provider configuration
// inside the protocol.
TEST_F(PacketTunnelProviderTest, HandoffComesFromTheProviderConfigurationWhenTheOptionsLackIt) {
    auto run = start(Json{{"other", 1}}, Json{{"type", "tunnelProvider"}, {"providerConfiguration", handoffOptions()}});
    ASSERT_EQ(run->error, nullptr) << failure(*run);
    EXPECT_TRUE(provider->hasHandoff());
}

// A handoff that is present but empty is an error; the start does not fall back to the stored
// configuration. The refusal comes before the file log is set up, so the system log is the one
// place where it can be seen.
TEST_F(PacketTunnelProviderTest, EmptyHandoffFailsBeforeAnythingButClearServiceError) {
    auto run = start(handoffOptions(""));
    EXPECT_EQ(failure(*run), "System extension handoff: handoff carries an empty config");
    EXPECT_EQ(engineCalls(), std::vector<std::string>{"ClearServiceError"});
    EXPECT_EQ(system->system().back(),
              "[PacketTunnelProvider] rejected system extension handoff: System extension handoff: handoff carries an empty config");
    EXPECT_FALSE(provider->hasHandoff());
    EXPECT_TRUE(log.fileLines().empty());
}

// Unlike a refused handoff, a missing stored configuration is noticed after the engine has been
// set up, so the four preparing calls have been made and the failure is in the file log.
TEST_F(PacketTunnelProviderTest, MissingConfigurationFailsAfterTheEngineIsPrepared) {
    auto run = start(nullptr);
    EXPECT_EQ(failure(*run), "No configuration found");
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"ClearServiceError", "Setup", "RedirectStderr", "SetMemoryLimit"}));
    EXPECT_EQ(log.messages().back(), "Error: No configuration found");
    EXPECT_EQ(system->defaults.count(PacketTunnelProvider::kStatusKey), 0u);  // a failed start writes no status

    // Defaults that cannot be opened give the same failure as an absent key. The same provider is
    // used again, which shows that a failed start does not block the next one.
    system->defaultsOpen = false;
    run = start(nullptr);
    EXPECT_EQ(failure(*run), "No configuration found");
}

// Even a configuration that came with the handoff does not help here: the container is needed for
// the engine's folders, so the start ends before Setup.
TEST_F(PacketTunnelProviderTest, MissingContainerFails) {
    system->hasContainer = false;
    auto run = start(handoffOptions());
    EXPECT_EQ(failure(*run), "Failed to get App Group container");
    EXPECT_EQ(engineCalls(), std::vector<std::string>{"ClearServiceError"});
}

// The attempts column separates two kinds of failure. Errors while preparing the engine end the
// start at once, so the options are not requested at all; errors within an attempt are retried
// until ten are used up, and the last error becomes the start's failure.
TEST_F(PacketTunnelProviderTest, EveryFailureTextCarriesItsFunctionPrefix) {
    // In a script, the part after the equals sign is the error text. A lone "-" makes the call
    // fail without any text, which differs from an empty text: NewService reports "unknown error"
    // for the first and nothing after the colon for the second.
    const struct {
        const char* script;
        std::function<void(FakeTunnelSystem&)> arrange;
        const char* text;
        int attempts;
    } cases[] = {
        {"Setup=no space left", {}, "libkestrune Setup: no space left", 0},
        {"RedirectStderr=permission denied", {}, "libkestrune RedirectStderr: permission denied", 0},
        {"GetTunnelOptions=bad inbound", {}, "GetTunnelOptions: bad inbound", 10},
        {"GetTunnelOptions=-", {}, "GetTunnelOptions returned no options", 10},
        {"", [](FakeTunnelSystem& s) { s.settings = FakeTunnelSystem::Settings::Refuse; }, "setUpTunnel returned -1", 10},
        {"", [](FakeTunnelSystem& s) { s.flowDescriptor = -3; }, "setUpTunnel returned -3", 10},
        {"NewService=-", {}, "NewService returned 0: unknown error", 10},
        {"NewService=", {}, "NewService returned 0: ", 10},  // an empty text is no unknown error
        {"NewService=address in use", {}, "NewService returned 0: address in use", 10},
        {"ServiceStart=router failed", {}, "ServiceStart: router failed", 10},
    };
    for (const auto& c : cases) {
        KestruneStandInReset();
        KestruneStandInScript(c.script);
        // Each row gets a fresh system with emptied folders and a provider built on it, so nothing
        // carries over from the row before.
        system = std::make_shared<FakeTunnelSystem>(test::testDir("provider-system"));
        if (c.arrange) c.arrange(*system);
        provider = PacketTunnelProvider::create(system);
        auto run = start(handoffOptions());
        EXPECT_EQ(failure(*run), c.text) << c.script;
        EXPECT_EQ(count(engineCalls(), "GetTunnelOptions"), c.attempts) << c.script;
        EXPECT_EQ(provider->serviceID(), 0);
        EXPECT_EQ(KestruneStandInOpenServices(), 0) << c.script;  // failed attempts leave no service behind
    }
}

TEST_F(PacketTunnelProviderTest, TenAttemptsWaitFiveHundredMillisecondsTimesTheAttempt) {
    KestruneStandInScript("GetTunnelOptions=decode config: bad");
    const auto startedAt = time.clock.monotonicMs();
    auto run = test::launchVoid(provider->startTunnel(handoffOptions(), nullptr));
    test::settle();
    // The waits add up to 500 x (1 + 2 + ... + 9) = 22,500 ms, as there is none after the tenth
    // attempt. This single advance runs through the first eight waits, which end at 18,000 ms, and
    // stops one millisecond before the ninth is over.
    time.clock.advance(22'499);
    test::settle();
    EXPECT_FALSE(run->done);
    time.clock.advance(1);
    test::settle();
    ASSERT_TRUE(run->done);
    EXPECT_EQ(time.clock.monotonicMs() - startedAt, 22'500);
    EXPECT_EQ(failure(*run), "GetTunnelOptions: decode config: bad");

    std::vector<std::string> attempts, waits;
    for (const auto& m : log.messages()) {
        if (m.rfind("Attempt ", 0) == 0) attempts.push_back(m);
        if (m.rfind("Waiting ", 0) == 0) waits.push_back(m);
    }
    // Ten attempts leave nine of these lines: the last failure is not followed by a retry and is
    // reported by the closing line instead. The fifth wait, at index 4, lasts 5 x 500 = 2,500 ms.
    ASSERT_EQ(attempts.size(), 9u);
    EXPECT_EQ(attempts.front(), "Attempt 1/10 failed: GetTunnelOptions: decode config: bad, retrying...");
    EXPECT_EQ(attempts.back(), "Attempt 9/10 failed: GetTunnelOptions: decode config: bad, retrying...");
    ASSERT_EQ(waits.size(), 9u);
    EXPECT_EQ(waits.front(), "Waiting 500ms before attempt 2/10");
    EXPECT_EQ(waits[4], "Waiting 2500ms before attempt 6/10");
    EXPECT_EQ(waits.back(), "Waiting 4500ms before attempt 10/10");
    EXPECT_EQ(log.messages().back(), "All 10 attempts failed");
}

TEST_F(PacketTunnelProviderTest, ThirdAttemptSucceedsAfterTwoServiceStartFailures) {
    // The number after the colon limits the script to the first two calls, so the third
    // ServiceStart succeeds.
    KestruneStandInScript("ServiceStart:2=port busy");
    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr) << failure(*run);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Service started successfully after 3 attempt(s)"), messages.end());
    EXPECT_EQ(system->applied.size(), 3u);  // options and settings again on every attempt
    const auto calls = engineCalls();
    EXPECT_EQ(count(calls, "GetTunnelOptions"), 3);
    EXPECT_EQ(count(calls, "NewService"), 3);
    EXPECT_EQ(count(calls, "ServiceClose"), 2);  // the two failed services are closed
    // Each attempt creates a service of its own with the next number, so the one that stays open
    // is 3 after 1 and 2 were closed.
    EXPECT_EQ(provider->serviceID(), 3);
    EXPECT_EQ(KestruneStandInOpenServices(), 1);
}

// Follows the three connections that a running service needs: its log lines reach the file without
// the verbose ones, a path report comes back to it as an interface update, and a packet written at
// the far end of the flow is read by it.
TEST_F(PacketTunnelProviderTest, EngineLinesReachTheLogCleanedWithoutDebugAndTrace) {
    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr) << failure(*run);
    KestruneStandInDrain(provider->serviceID());
    const auto messages = log.messages();
    const auto has = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
    EXPECT_TRUE(has("INFO inbound/tun: started at fd " + std::to_string(*system->flowDescriptor)));
    EXPECT_TRUE(has("INFO kestrune: service 1 started"));
    for (const auto& m : messages) {
        EXPECT_EQ(m.find("DEBUG"), std::string::npos) << m;
        EXPECT_EQ(m.find("TRACE"), std::string::npos) << m;
    }
    // The default-interface watch the engine started reaches the engine.
    system->monitors.report({NetworkPath::Status::Satisfied, {{"eth0", 2}}, false, false});
    EXPECT_NE(engineLog().find("LibkestruneUpdateDefaultInterface id=1 name=eth0 index=2"), std::string::npos);
    // And the engine reads the packet flow.
    ASSERT_EQ(::write(system->peerDescriptor(), "pkt", 3), 3);
    // The engine reads the flow in its own time, so the count is awaited and not checked at once.
    EXPECT_TRUE(test::loopUntil([&] { return KestruneStandInPacketCount(1) == 1; }));
}

// The script makes the engine ask for the WiFi state. The provider has none to offer, and the
// request must not turn a good start into a failure.
TEST_F(PacketTunnelProviderTest, WifiStateRequestIsOnlyLogged) {
    KestruneStandInScript("ServiceNeedWIFIState");
    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr) << failure(*run);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "WiFi state requested but not available"), messages.end());
}

TEST_F(PacketTunnelProviderTest, StopClosesTheServiceWritesStoppedAndEndsASystemExtension) {
    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr);
    const auto id = provider->serviceID();
    bool completed = false;
    // The checks that follow run without driving the loop, so closing the service, dropping the
    // platform interface and writing the status must all be finished when this call returns.
    provider->stopTunnel(1, [&] { completed = true; });
    EXPECT_EQ(provider->serviceID(), 0);
    EXPECT_FALSE(provider->hasPlatformInterface());
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STOPPED");
    EXPECT_EQ(system->exits, std::vector<int>{0});
    EXPECT_FALSE(completed);  // the process ends instead
    EXPECT_NE(engineLog().find("ServiceClose id=" + std::to_string(id)), std::string::npos);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Stopping tunnel, reason: 1"), messages.end());
    EXPECT_EQ(messages.back(), "System extension mode: exiting the extension process with the session");
}

// Without a handoff the process is left alone and the completion is called. The engine refuses to
// close the service, yet the provider forgets its id and completes the stop, so a faulty close
// cannot hold up the system.
TEST_F(PacketTunnelProviderTest, AppExtensionStopReturnsAndItsErrorsAreOnlyLogged) {
    system->defaults[PacketTunnelProvider::kConfigKey] = kConfig;
    auto run = start(nullptr);
    ASSERT_EQ(run->error, nullptr);
    // Scripted after the start, so that it affects the stop alone.
    KestruneStandInScript("ServiceClose=already closed");
    bool completed = false;
    provider->stopTunnel(9, [&] { completed = true; });
    test::settle();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(system->exits.empty());
    EXPECT_EQ(provider->serviceID(), 0);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Error closing service: ServiceClose: already closed"), messages.end());
}

TEST_F(PacketTunnelProviderTest, TheSessionsEndStopsOnlyATunnelThatWasNotStopped) {
    system->defaults[PacketTunnelProvider::kConfigKey] = kConfig;
    // Counts anew from the log at each call, so the number before and after endSession can be
    // compared.
    const auto stopLines = [&] {
        const auto messages = log.messages();
        return std::count_if(messages.begin(), messages.end(), [](const std::string& m) { return m.rfind("Stopping tunnel", 0) == 0; });
    };
    bool ended = false;
    // Stopped by the system first: the end of the session stops nothing more.
    ASSERT_EQ(start(nullptr)->error, nullptr);
    provider->stopTunnel(1, {});
    test::settle();
    // Overwrites "STOPPED" with a marker. A second stop would write the status again and so give
    // itself away.
    system->defaults[PacketTunnelProvider::kStatusKey] = "after the stop";
    provider->endSession([&] { ended = true; });
    test::settle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(stopLines(), 1);
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "after the stop");

    // Still running when the session ends: stopped with reason 0.
    ended = false;
    ASSERT_EQ(start(nullptr)->error, nullptr);
    // Nobody has stopped this tunnel, so the session's end does it. The reason 0 tells this apart
    // from the stop with reason 1 above.
    provider->endSession([&] { ended = true; });
    test::settle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(stopLines(), 2);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Stopping tunnel, reason: 0"), messages.end());
    EXPECT_EQ(provider->serviceID(), 0);
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STOPPED");
}

// A stop writes its status even when there is no service to close. The refused handoff did not
// switch on the system extension mode, so the process is not ended either.
TEST_F(PacketTunnelProviderTest, StopAfterAFailedStartClosesNothing) {
    auto run = start(handoffOptions(""));
    provider->stopTunnel(1, {});
    EXPECT_EQ(count(engineCalls(), "ServiceClose"), 0);
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STOPPED");
    EXPECT_TRUE(system->exits.empty());  // no handoff was accepted: the process stays
}

TEST_F(PacketTunnelProviderTest, StopDuringARetryWaitEndsTheStartAndNoServiceStartsAfterIt) {
    // Only the first ServiceStart fails. A second attempt would succeed, and that is what must not
    // happen after the stop.
    KestruneStandInScript("ServiceStart:1=port busy");
    auto run = test::launchVoid(provider->startTunnel(handoffOptions(), nullptr));
    test::settle();
    time.clock.advance(200);  // inside the 500 ms wait after the first attempt
    ASSERT_FALSE(run->done);
    EXPECT_EQ(KestruneStandInOpenServices(), 0);  // the failed attempt's service is already closed
    provider->stopTunnel(1, {});
    // The clock has not moved since the stop: the stop itself ends the wait, and the start fails
    // with its own text instead of the last attempt's error.
    ASSERT_TRUE(run->done);
    EXPECT_EQ(failure(*run), "The tunnel start was ended by a stop");
    // Far beyond the 22.5 seconds that all retry waits take together, so a timer that had survived
    // the stop would fire here and show up in the counts below.
    time.clock.advance(60'000);
    test::settle();
    EXPECT_EQ(count(engineCalls(), "NewService"), 1);
    EXPECT_EQ(count(engineCalls(), "GetTunnelOptions"), 1);
    EXPECT_EQ(provider->serviceID(), 0);
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STOPPED");
}

// The stop arrives while the first attempt waits for the system. The held answer then reports
// success, but the attempt is over, so no service may be created from it and the status must stay
// "STOPPED".
TEST_F(PacketTunnelProviderTest, StopWhileTheSystemAppliesSettingsEndsTheStartAndALateAnswerIsHarmless) {
    system->settings = FakeTunnelSystem::Settings::Hold;
    auto run = test::launchVoid(provider->startTunnel(handoffOptions(), nullptr));
    test::settle();
    ASSERT_EQ(system->held.size(), 1u);
    provider->stopTunnel(1, {});
    ASSERT_TRUE(run->done);
    EXPECT_EQ(failure(*run), "The tunnel start was ended by a stop");
    system->held[0](std::nullopt);
    test::settle();
    time.clock.advance(60'000);
    test::settle();
    EXPECT_EQ(count(engineCalls(), "NewService"), 0);
    EXPECT_EQ(system->defaults[PacketTunnelProvider::kStatusKey], "STOPPED");
}

// An unanswered request costs the attempt 30,000 ms and counts as setUpTunnel returning -1. The
// start itself goes on and is retried like after any other failure.
TEST_F(PacketTunnelProviderTest, SettingsTheSystemNeverTakesFailTheAttemptAfterThirtySeconds) {
    system->settings = FakeTunnelSystem::Settings::Hold;
    auto run = test::launchVoid(provider->startTunnel(handoffOptions(), nullptr));
    test::settle();
    time.clock.advance(29'999);
    test::settle();
    EXPECT_EQ(system->held.size(), 1u);
    time.clock.advance(1);
    test::settle();
    EXPECT_EQ(system->held.size(), 1u);  // now waiting 500 ms before the second attempt
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Attempt 1/10 failed: setUpTunnel returned -1, retrying..."),
              messages.end());
    // The second attempt will be answered at once. The late refusal below belongs to the first
    // attempt and arrives during the retry wait; it must not be taken for the answer to the
    // second.
    system->settings = FakeTunnelSystem::Settings::Take;
    system->held[0](std::string("late"));  // the first attempt's answer arrives after all
    finish(*run);
    EXPECT_EQ(run->error, nullptr) << failure(*run);
    // The first attempt failed before NewService, so the successful one gets the first service
    // number.
    EXPECT_EQ(provider->serviceID(), 1);
}

TEST_F(PacketTunnelProviderTest, SettingsTakenOnAnotherThreadComeBackToTheStart) {
    system->settings = FakeTunnelSystem::Settings::TakeOnAnotherThread;
    auto run = test::launchVoid(provider->startTunnel(handoffOptions(), nullptr));
    // The loop is run directly and not through finish, because finish would also move the clock;
    // the answer has to arrive by way of the other thread alone.
    ASSERT_TRUE(test::loopUntil([&] { return run->done; }));  // no time passes on the manual clock
    EXPECT_EQ(run->error, nullptr) << failure(*run);
}

// "log:" followed by a whole number asks for the relayed lines from that position on, and "next"
// is the number to send the next time. With three lines stored, 2 returns the last one, 3 returns
// an empty list and a negative number returns all. Spaces, a missing number or one beyond 64 bits
// make it an ordinary message, which comes back byte for byte, even if it is not valid UTF-8.
TEST_F(PacketTunnelProviderTest, RelayMessagesAreAnsweredAndEverythingElseIsEchoed) {
    // Switched on by hand, since no start with a handoff does it here. The manual clock gives the
    // lines a fixed time, so the replies can be compared in full.
    FileLogger::enableRelay();
    for (int i = 0; i < 3; ++i) FileLogger::log("I", "line " + std::to_string(i));
    const struct {
        std::string message;
        std::optional<std::string> reply;
    } cases[] = {
        {"log:0", R"({"next":3,"lines":["[22:13:20.042] [I] line 0","[22:13:20.042] [I] line 1","[22:13:20.042] [I] line 2"]})"},
        {"log:+2", R"({"next":3,"lines":["[22:13:20.042] [I] line 2"]})"},
        {"log:3", R"({"next":3,"lines":[]})"},
        {"log:-7", std::nullopt},  // all lines (checked below)
        {"log:", "log:"},
        {"log:abc", "log:abc"},
        {"log: 1", "log: 1"},
        {"log:1 ", "log:1 "},
        {"log:99999999999999999999", "log:99999999999999999999"},
        {"hello", "hello"},
        {"", ""},
        {std::string("log:\xff"), std::string("log:\xff")},
        {std::string("\xc3\x28log:0"), std::string("\xc3\x28log:0")},
    };
    for (const auto& c : cases) {
        const auto reply = provider->handleAppMessage(c.message);
        ASSERT_TRUE(reply) << c.message;
        if (c.reply) {
            EXPECT_EQ(*reply, *c.reply) << c.message;
        } else {
            EXPECT_EQ(Json::parse(*reply)["lines"].size(), 3u);
        }
    }
}

// With no service running the engine is not called, but the completion of sleep still is, because
// the system waits for it. An empty completion is accepted as well.
TEST_F(PacketTunnelProviderTest, SleepAndWakeReachTheEngineOnlyWhenAServiceRuns) {
    bool slept = false;
    provider->sleep([&] { slept = true; });
    provider->wake();
    EXPECT_TRUE(slept);
    EXPECT_TRUE(engineCalls().empty());
    auto run = start(handoffOptions());
    ASSERT_EQ(run->error, nullptr);
    provider->sleep({});
    provider->wake();
    const auto calls = engineCalls();
    EXPECT_EQ(count(calls, "ServicePause"), 1);
    EXPECT_EQ(count(calls, "ServiceWake"), 1);
}

// The system calls sleep and wake on its own threads while starts and stops run.
TEST_F(PacketTunnelProviderTest, SleepAndWakeFromOtherThreadsDuringStartsAndStops) {
    std::atomic<bool> done{false};
    // This thread uses the provider while the main one starts and stops it five times, so calls
    // fall before, during and after the life of each service.
    std::thread systemThread([&] {
        while (!done.load()) {
            provider->sleep({});
            provider->wake();
            (void)provider->handleAppMessage("log:0");
        }
    });
    for (int i = 0; i < 5; ++i) {
        auto run = start(handoffOptions());
        ASSERT_EQ(run->error, nullptr) << failure(*run);
        provider->stopTunnel(1, {});
    }
    done = true;
    // Joined before the last check and before the fixture releases the provider that the thread is
    // still calling.
    systemThread.join();
    EXPECT_EQ(provider->serviceID(), 0);
}

// The function is static and needs neither a provider nor the fixture. It follows the same rule as
// the engine log filter: one colour sequence is skipped, a second hides the level, and a level
// later in the line does not count.
TEST(PacketTunnelProviderStaticTest, VerboseLinesAreDebugOrTraceAfterOneColourSequence) {
    EXPECT_TRUE(PacketTunnelProvider::isVerboseEngineLine("\x1b[36mDEBUG[0000] dns: exchange"));
    EXPECT_FALSE(PacketTunnelProvider::isVerboseEngineLine("router: DEBUG only later"));
    EXPECT_FALSE(PacketTunnelProvider::isVerboseEngineLine("\x1b[36m\x1b[1mTRACE x"));
}

}  // namespace
}  // namespace nimbara
