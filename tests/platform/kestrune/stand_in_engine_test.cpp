// The stand-in engine through its C interface: every contract the extension relies
// on, the scripted failures, the call log and the string ledger.
#include "platform/kestrune/kestrune.h"
#include "platform/kestrune/stand_in_control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Fixed widths: four 32-bit flags, then eleven pointers, as the engine reads them.
static_assert(offsetof(PlatformInterface, usePlatformAutoDetectInterfaceControl) == 12);
// The flags fill bytes 0 to 15, so the pointers follow without padding: 16 + 11 * 8 = 104 bytes
// where a pointer has 8. An added field or a flag of another width stops the build here; swapping
// two of the later pointers does not.
static_assert(offsetof(PlatformInterface, writeLog) == 16);
static_assert(sizeof(PlatformInterface) == 16 + 11 * sizeof(void*));

// The addresses and the mtu are what the tunnel options test looks for. The outbound holds the
// words `secret` and `vless` so that the call log test can search for them.
const char* const kConfig =
    R"({"log":{"level":"info"},"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],)"
    R"("mtu":9000,"auto_route":true,"platform":{"http_proxy":{"enabled":true,"server":"127.0.0.1","server_port":2080}}}],)"
    R"("outbounds":[{"type":"vless","tag":"secret-node","uuid":"a1b2c3d4-secret"}]})";

// Written by callbacks on the engine's thread while the test may be reading, hence the mutex.
// Entries with the same index in logs and logThreads come from the same call.
struct Recorded {
    std::mutex mutex;
    std::vector<std::string> logs;
    std::vector<std::thread::id> logThreads;
    std::vector<std::int64_t> monitorStarts, monitorStops;
    void clear() {
        std::lock_guard lock(mutex);
        logs.clear();
        logThreads.clear();
        monitorStarts.clear();
        monitorStops.clear();
    }
};
// The callbacks used here receive no context argument, so they reach their record through a
// global.
Recorded g_recorded;

// Copies the text, so the record does not depend on how long the engine keeps its buffer. Null
// gets a marker because a std::string cannot be built from it.
void recordLog(const char* text) {
    std::lock_guard lock(g_recorded.mutex);
    g_recorded.logs.emplace_back(text ? text : "(null)");
    g_recorded.logThreads.push_back(std::this_thread::get_id());
}
int32_t recordStart(int64_t id) {
    std::lock_guard lock(g_recorded.mutex);
    g_recorded.monitorStarts.push_back(id);
    return 0;
}
int32_t recordStop(int64_t id) {
    std::lock_guard lock(g_recorded.mutex);
    g_recorded.monitorStops.push_back(id);
    return 0;
}

// Callbacks and flags not set here stay null or 0. The call log test expects the flags as
// platform=1,0,0,1, so changing one here changes that line too.
PlatformInterface platformRecord() {
    PlatformInterface p{};
    p.underNetworkExtension = 1;
    p.usePlatformAutoDetectInterfaceControl = 1;
    p.writeLog = recordLog;
    p.startInterfaceMonitor = recordStart;
    p.stopInterfaceMonitor = recordStop;
    return p;
}

// Takes ownership: the text is copied first, then the string goes back through FreeString, which
// keeps the ledger at zero. The marker tells a missing string from an empty one.
std::string take(char* s) {
    if (!s) return "(null)";
    std::string out(s);
    FreeString(s);
    return out;
}

// The log text is released with KestruneStandInFreeText, not with FreeString as the engine's own
// strings are.
std::string callLog() {
    char* text = KestruneStandInCallLog();
    std::string out(text);
    KestruneStandInFreeText(text);
    return out;
}

// Every test starts from a reset engine and has to close each service and free each string it was
// given; otherwise TearDown fails it.
class StandInEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        KestruneStandInReset();
        KestruneStandInSetStderrRedirect(0);
        g_recorded.clear();
    }
    void TearDown() override {
        EXPECT_EQ(KestruneStandInOpenServices(), 0);
        EXPECT_EQ(KestruneStandInOutstandingStrings(), 0);
    }
};

TEST_F(StandInEngineTest, SetupAndRedirectSucceedWithNullAndFailWithScriptedTexts) {
    // The leading :: is needed: googletest's Test class declares a private Setup() to catch a
    // misspelt SetUp, and inside a test body it would hide the engine's function.
    EXPECT_EQ(::Setup("/tmp", "/tmp/working", "/tmp", 0, 0), nullptr);
    const std::string path = ::testing::TempDir() + "/kestrune-stderr-" + std::to_string(::getpid()) + ".log";
    EXPECT_EQ(RedirectStderr(path.c_str()), nullptr);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);

    // Setup has no count and keeps failing with its text. RedirectStderr fails once, with the
    // default text because none is given.
    KestruneStandInScript("Setup=disk full;RedirectStderr:1");
    EXPECT_EQ(take(::Setup("/tmp", "/tmp/w", "/tmp", 0, 0)), "disk full");
    EXPECT_EQ(take(::Setup("/tmp", "/tmp/w", "/tmp", 0, 0)), "disk full");
    EXPECT_EQ(take(RedirectStderr(path.c_str())), "RedirectStderr failed (scripted)");
    EXPECT_EQ(RedirectStderr(path.c_str()), nullptr);  // the count is used up
}

TEST_F(StandInEngineTest, TunnelOptionsComeFromTheConfigurationAndAreFreedByTheCaller) {
    char* options = nullptr;
    EXPECT_EQ(GetTunnelOptions(kConfig, 1, &options), nullptr);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(KestruneStandInOutstandingStrings(), 1);
    const std::string text = take(options);
    EXPECT_NE(text.find(R"("inet4Address":["172.19.0.1/30"])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("mtu":9000)"), std::string::npos) << text;

    options = reinterpret_cast<char*>(0x1);  // the engine clears the output first
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message open. The junk pointer set above shows whether a failing call really
    // clears its output.
    EXPECT_EQ(take(GetTunnelOptions("{not json", 1, &options)).rfind("decode config:", 0), 0u);
    EXPECT_EQ(options, nullptr);
    EXPECT_EQ(GetTunnelOptions(R"({"inbounds":[]})", 1, &options), nullptr);
    EXPECT_EQ(options, nullptr);  // no tun inbound: no options and no error
}

// A failure scripted with a dash gives the caller no reason. GetTunnelOptions then looks just like
// a configuration without a tun inbound, and NewService returns 0 with no last error.
TEST_F(StandInEngineTest, ScriptedNullFailureGivesNoErrorAndNoOptions) {
    KestruneStandInScript("GetTunnelOptions=-;NewService:1=-");
    char* options = nullptr;
    EXPECT_EQ(GetTunnelOptions(kConfig, 1, &options), nullptr);
    EXPECT_EQ(options, nullptr);
    PlatformInterface p = platformRecord();
    EXPECT_EQ(NewService(kConfig, -1, &p), 0);
    EXPECT_EQ(LibkestruneGetLastError(), nullptr);
}

TEST_F(StandInEngineTest, NewServiceFailureLeavesItsReasonAsTheLastError) {
    PlatformInterface p = platformRecord();
    // NewService returns an id, not a text, so 0 marks the failure and the reason has to be
    // fetched separately. The fetched string is the caller's to free.
    EXPECT_EQ(NewService("", -1, &p), 0);
    EXPECT_EQ(take(LibkestruneGetLastError()), "decode config: empty configuration");
    KestruneStandInScript("NewService=port 443 in use");
    EXPECT_EQ(NewService(kConfig, -1, &p), 0);
    EXPECT_EQ(take(LibkestruneGetLastError()), "port 443 in use");
    ClearServiceError();
    EXPECT_EQ(LibkestruneGetLastError(), nullptr);
}

TEST_F(StandInEngineTest, ServiceCallsItsCallbacksFromItsOwnThreadAndStopsBeforeCloseReturns) {
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries: three writes of 3 bytes arrive as three packets. A
    // stream socket could merge them, and the count would fall short.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    PlatformInterface p = platformRecord();
    const int64_t id = NewService(kConfig, fds[0], &p);
    ASSERT_GE(id, 1);
    EXPECT_EQ(ServiceStart(id), nullptr);
    EXPECT_EQ(take(ServiceStart(id)), "service already started");

    for (int i = 0; i < 3; ++i) ASSERT_EQ(::write(fds[1], "pkt", 3), 3);
    LibkestruneUpdateDefaultInterface(id, "eth0", 2, 0, 0);
    KestruneStandInDrain(id);
    // The count may lag behind the writes, so it is polled for up to 200 * 5 ms = 1 second; the
    // check after the loop reports a shortfall.
    for (int i = 0; i < 200 && KestruneStandInPacketCount(id) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(KestruneStandInPacketCount(id), 3);

    EXPECT_EQ(ServiceClose(id), nullptr);
    {
        // The lock ends with this block. Held through the 20 ms wait below, it would block a late
        // callback and so hide it.
        std::lock_guard lock(g_recorded.mutex);
        EXPECT_EQ(g_recorded.monitorStarts, std::vector<std::int64_t>{id});
        EXPECT_EQ(g_recorded.monitorStops, std::vector<std::int64_t>{id});
        // This has to be an ASSERT, because the lines below index into logs and would read past
        // its end if too few calls had come.
        ASSERT_GE(g_recorded.logs.size(), 3u);
        // One call carries several lines, with colour, debug, trace and blank ones.
        EXPECT_NE(g_recorded.logs[0].find("\n\x1b[37mDEBUG"), std::string::npos);
        EXPECT_NE(g_recorded.logs[0].find("\nTRACE"), std::string::npos);
        EXPECT_NE(g_recorded.logs[1].find("updated default interface eth0, index 2"), std::string::npos);
        EXPECT_NE(g_recorded.logs.back().find("closed"), std::string::npos);
        for (const auto& t : g_recorded.logThreads) EXPECT_NE(t, std::this_thread::get_id());
    }
    const auto logged = g_recorded.logs.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_recorded.logs.size(), logged);  // nothing after the close

    // The engine never wrote into the packet flow, nor closed it.
    char buf[8];
    // Without waiting, recv gives -1 when nothing was written into the flow. The write after it
    // succeeds only while the other end is still open.
    EXPECT_EQ(::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_EQ(take(ServiceClose(id)), "service " + std::to_string(id) + " not found");
}

TEST_F(StandInEngineTest, CallLogRecordsTheOrderAndAHashNeverTheConfiguration) {
    PlatformInterface p = platformRecord();
    ClearServiceError();
    char* options = nullptr;
    EXPECT_EQ(GetTunnelOptions(kConfig, 1, &options), nullptr);
    FreeString(options);
    // With -1 in place of a socket, the service runs without a packet flow.
    const int64_t id = NewService(kConfig, -1, &p);
    EXPECT_EQ(ServiceStart(id), nullptr);
    ServicePause(id);
    ServiceWake(id);
    EXPECT_EQ(ServiceNeedWIFIState(id), 0);
    EXPECT_EQ(ServiceClose(id), nullptr);

    const std::string log = callLog();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("vless"), std::string::npos) << log;
    // Finds the first occurrence, so the comparisons order the first entries of each kind. A
    // missing left-hand entry gives npos, the largest value, and fails.
    const auto at = [&](const char* what) { return log.find(what); };
    EXPECT_LT(at("ClearServiceError"), at("GetTunnelOptions config=sha256:"));
    EXPECT_LT(at("GetTunnelOptions"), at("NewService config=sha256:"));
    EXPECT_NE(at("platform=1,0,0,1"), std::string::npos);
    EXPECT_LT(at("NewService"), at("ServiceStart id="));
    EXPECT_LT(at("ServicePause"), at("ServiceWake"));
    EXPECT_LT(at("ServiceWake"), at("ServiceClose id="));
    EXPECT_NE(at("callback startInterfaceMonitor -> 0"), std::string::npos);
    const auto len = std::to_string(std::string(kConfig).size());
    EXPECT_NE(log.find("len=" + len), std::string::npos);
}

TEST_F(StandInEngineTest, CallLogKeepsTheNewestThousandCalls) {
    // Of 1500 calls the log drops the oldest 500, ids 0 to 499, so it begins with 500 and ends
    // with 1499. These ids name no service opened here, yet the calls are logged.
    for (int i = 0; i < 1500; ++i) ServiceWake(i);
    const std::string log = callLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1000);
    EXPECT_EQ(log.rfind("ServiceWake id=500\n", 0), 0u) << log.substr(0, 40);
    EXPECT_NE(log.find("ServiceWake id=1499\n"), std::string::npos);
}

TEST_F(StandInEngineTest, WifiStateAndServiceStartCanBeScripted) {
    PlatformInterface p = platformRecord();
    KestruneStandInScript("ServiceNeedWIFIState;ServiceStart:2=address already in use");
    const int64_t a = NewService(kConfig, -1, &p);
    EXPECT_EQ(take(ServiceStart(a)), "address already in use");
    EXPECT_EQ(take(ServiceStart(a)), "address already in use");
    // Failed starts do not use up the service: the same id starts once the two scripted failures
    // are spent.
    EXPECT_EQ(ServiceStart(a), nullptr);
    EXPECT_EQ(ServiceNeedWIFIState(a), 1);
    EXPECT_EQ(ServiceClose(a), nullptr);
}

using StandInLedgerDeathTest = StandInEngineTest;

TEST_F(StandInLedgerDeathTest, FreeingAStringTwiceAborts) {
    // The threadsafe style runs the test program anew for the child. A plain fork copies only the
    // calling thread and could inherit a mutex that another thread held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char* s = ::Setup("", "", "", 0, 0);
            FreeString(s);
            FreeString(s);
        },
        "freed twice");
}

TEST_F(StandInLedgerDeathTest, AStringNeverFreedAbortsAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs only in the child, so its string does not reach this process's ledger.
    // std::exit runs the exit handlers, and since EXPECT_DEATH refuses status 0, the ledger itself
    // must end the child.
    EXPECT_DEATH(
        {
            [[maybe_unused]] char* s = ::Setup("", "", "", 0, 0);
            std::exit(0);
        },
        "never freed");
}

}  // namespace
