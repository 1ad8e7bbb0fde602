// The connection state holder against a fake host, under the manual clock.
#include "app/connection/state/ziz_provider.h"

#include "fake_host.h"
#include "platform/seams/plugin_registry.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Adds nothing to its base; the tests need an object on which they can emit stateChanged.
class FakeLifecycle final : public AppLifecycle {};

// Valid Base64 of a small JSON object, so a start with it gets past the listener's decoding and
// reaches the host.
const QString kConfig = QString::fromLatin1(QByteArray(R"({"outbounds":[]})").toBase64());

// The flag turns true once `task` has ended.
template <typename T>
QCoro::Task<> endInto(QCoro::Task<T> task, std::shared_ptr<bool> ended) {
    // The result is dropped; only reaching the next line matters. Both parameters are held by
    // value in the coroutine's frame, so the flag stays valid even if the caller has let go of it.
    co_await std::move(task);
    *ended = true;
}
template <typename T>
std::shared_ptr<bool> launched(QCoro::Task<T> task) {
    auto ended = std::make_shared<bool>(false);
    // The returned task is dropped, but a QCoro coroutine runs on without it and sets the flag
    // whenever the inner task ends.
    endInto(std::move(task), ended);
    return ended;
}

// SetUp() prepares the host and make() then builds the listener and the holder, so a test can
// still change answers that the holder asks for while it is being built. Members are destroyed in
// reverse: the subscription first, then the holder, then the listener it was given by reference,
// then host and engine.
class ZizProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerPlugin<AppLifecycle>(lifecycle);
        host.serveStatus();
        host.serveCore();
        answerAll();
    }
    // getLogFilePath, requestZizPermission and selectOutbound get no answer here, so the host
    // replies "not implemented" to them. By default the holder therefore has no log file, and a
    // route mode call gives false.
    void answerAll() {
        host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STOPPED"));
        host.answer(QStringLiteral("checkZizPermission"), true);
        host.answer(QStringLiteral("startZiz"), true);
        host.answer(QStringLiteral("stopZiz"), true);
    }

    ZizProvider& make() {
        listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());
        ziz = std::make_unique<ZizProvider>(*listener);
        seen = listener->statusStream().listen([this](const QString&) { ++events; });
        QObject::connect(ziz.get(), &ChangeNotifier::changed, [this] { ++notified; });
        // Building the holder starts both the listen and the question for the log path. Status
        // events sent before the listen would have no sink to go to.
        spinUntil([this] { return host.listening() && host.callsOf(QStringLiteral("getLogFilePath")) > 0; });
        // The questions have been asked by now; this lets their answers arrive before the test
        // goes on.
        settle();
        return *ziz;
    }
    void settle() { spinUntil([] { return false; }, 30); }
    // Sends a status event and waits until the holder has it.
    void status(const QString& text) {
        // The count is taken before sending, so the event is noticed however soon it is delivered.
        const int before = events;
        host.sendStatus(text);
        spinUntil([&] { return events > before; });
    }
    void toggle(QWidget* context = nullptr, std::optional<QString> config = kConfig) {
        test::await(ziz->toggleConnection(context, std::move(config)));
    }

    // Declared first, so the manual clock is in place before the engine or the holder can plan a
    // timer.
    ScopedManualClock time;
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
    Engine engine;
    FakeHost host{engine};
    std::unique_ptr<TunnelStatusListener> listener;
    std::unique_ptr<ZizProvider> ziz;
    // Counts the holder's change signals, while `events` counts the texts delivered by the
    // listener's stream, which status() waits on.
    int notified = 0;
    int events = 0;
    EventStream<QString>::Subscription seen;
};

}  // namespace

// The rows run one after another on the same holder, so each status must replace what the one
// before it left. Busy and the toggle are opposites here: only "STARTING" and "STOPPING" block it.
// "INVALID" and "UNKNOWN" look like "STOPPED", but the toggle treats "UNKNOWN" differently.
TEST_F(ZizProviderTest, TextsColoursAndTheToggleFollowTheStatus) {
    auto& z = make();
    struct Case {
        const char* status;
        bool busy;
        const char* text;
        const char* button;
        QColor colour;
        bool canToggle;
    };
    const QColor green(76, 175, 80), orange(255, 152, 0), red(244, 67, 54);
    const Case cases[] = {
        {"STARTED", false, "Connected", "Disconnect", green, true},
        {"STARTING", true, "Connecting...", "Connecting...", orange, false},
        {"STOPPING", true, "Disconnecting...", "Disconnecting...", orange, false},
        {"STOPPED", false, "Disconnected", "Connect", red, true},
        {"INVALID", false, "Disconnected", "Connect", red, true},
        {"UNKNOWN", false, "Disconnected", "Connect", red, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status(QString::fromLatin1(c.status));
        EXPECT_EQ(z.busy(), c.busy);
        EXPECT_EQ(z.statusText(), QString::fromLatin1(c.text));
        EXPECT_EQ(z.buttonText(), QString::fromLatin1(c.button));
        EXPECT_EQ(z.statusColor(), c.colour);
        EXPECT_EQ(z.canToggle(), c.canToggle);
    }
    // From "UNKNOWN" a toggle asks nothing and leaves the holder idle.
    const std::size_t before = host.calls.size();
    toggle();
    EXPECT_EQ(host.calls.size(), before);
    EXPECT_FALSE(z.busy());
}

TEST_F(ZizProviderTest, StartStaysBusyUntilTheHostReports) {
    auto& z = make();
    for (const char* from : {"STOPPED", "INVALID"}) {
        SCOPED_TRACE(from);
        status(QString::fromLatin1(from));
        // The loop runs twice on one host, so the expected counts are relative to this one.
        const int starts = host.callsOf(QStringLiteral("startZiz"));
        toggle();
        EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), starts + 1);
        // The host has accepted the start, but acceptance is not the end of it: the flag stays set
        // until a status event arrives.
        EXPECT_TRUE(z.busy());
        EXPECT_EQ(z.buttonText(), QStringLiteral("Connecting..."));
        // A second toggle while busy does nothing.
        toggle();
        EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), starts + 1);
        status(QStringLiteral("STOPPED"));
        EXPECT_FALSE(z.busy());
        EXPECT_EQ(z.buttonText(), QStringLiteral("Connect"));
    }
    status(QStringLiteral("STARTED"));
    toggle();
    EXPECT_EQ(host.callsOf(QStringLiteral("stopZiz")), 1);
    EXPECT_EQ(z.buttonText(), QStringLiteral("Disconnecting..."));
    host.answer(QStringLiteral("stopZiz"), false);
    // The accepted stop left the holder busy. This event ends that, since a toggle while busy
    // would be ignored and the refusal would not be tried.
    status(QStringLiteral("STARTED"));
    toggle();
    // A refused stop brings no status event to wait for, so the holder clears the flag itself.
    EXPECT_FALSE(z.busy());
}

// No status event follows any of these failures, so the holder has to clear the flag itself or the
// button would stay blocked. The call count shows how far each attempt got: a refused permission
// and an empty configuration end before the host is asked to start, and only the last row reaches
// it.
TEST_F(ZizProviderTest, StartFailuresClearTheBusyFlag) {
    auto& z = make();
    QWidget view;
    struct Case {
        const char* name;
        bool permission;
        bool start;
        std::optional<QString> config;
        int startCalls;
    };
    const Case cases[] = {
        {"permission refused", false, true, kConfig, 0},
        {"no configuration", true, true, QString(), 0},
        {"host refuses the start", true, false, kConfig, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by the rows, and each expects its own count of starts.
        host.calls.clear();
        host.answer(QStringLiteral("checkZizPermission"), c.permission);
        // Matters only in the first row: with the check answered true, permission is not
        // requested.
        host.answer(QStringLiteral("requestZizPermission"), false);
        host.answer(QStringLiteral("startZiz"), c.start);
        toggle(&view, c.config);
        EXPECT_FALSE(z.busy());
        EXPECT_EQ(z.status(), QStringLiteral("STOPPED"));
        EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), c.startCalls);
    }
}

TEST_F(ZizProviderTest, AGrantedPermissionPauses800MsBeforeTheStart) {
    auto& z = make();
    host.answer(QStringLiteral("checkZizPermission"), false);
    host.answer(QStringLiteral("requestZizPermission"), true);
    // Started but not awaited: it pauses on the manual clock, which moves only when the test
    // advances it below.
    auto running = z.toggleConnection(nullptr, kConfig);
    // Once the pause shows on the clock, the permission has been granted, so the zero below means
    // the start is waiting and not that the toggle is still asking.
    ASSERT_TRUE(spinUntil([&] { return time.clock.nextDueIn() == ZizProvider::kPermissionPauseMs; }));
    EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), 0);
    time.clock.advance(ZizProvider::kPermissionPauseMs);
    test::await(std::move(running));
    EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), 1);
}

// Taking the first "STARTED" as time 0, the second connection comes up at 300,000 ms and its
// refresh is due at 900,000. The first connection's own refresh would have been due at 600,000 and
// must not happen.
TEST_F(ZizProviderTest, EachConnectionRefreshesRuleSetsOnce600sAfterItCameUp) {
    auto& z = make();
    int refreshes = 0;
    z.setRuleSetRefresh([&] { ++refreshes; });
    EXPECT_EQ(z.connections(), 0u);
    status(QStringLiteral("STARTED"));
    const auto since = z.connectedSince();
    ASSERT_TRUE(since);
    time.clock.advance(300'000);
    // Leaving "STARTED" is what makes the next "STARTED" a new connection; the repeated one
    // further down has no such gap and is not counted.
    status(QStringLiteral("STOPPING"));
    status(QStringLiteral("STARTED"));  // a new connection: stamped anew
    ASSERT_TRUE(z.connectedSince());
    EXPECT_GT(*z.connectedSince(), *since);
    host.sendStatus(QStringLiteral("STARTED"));  // repeated: changes nothing
    settle();
    EXPECT_EQ(z.connections(), 2u);
    // Now at 899,999 ms, past the moment when the first connection's timer would have fired. The
    // next millisecond brings the refresh.
    time.clock.advance(599'999);
    EXPECT_EQ(refreshes, 0);
    time.clock.advance(1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(z.ruleSetRefreshDone());
    // Another hour on the same connection brings no second refresh.
    time.clock.advance(3'600'000);
    EXPECT_EQ(refreshes, 1);

    // Going down clears both the time stamp and the timer, so nothing is left to fire for a
    // connection that has ended.
    status(QStringLiteral("STOPPED"));
    EXPECT_FALSE(z.connectedSince());
    EXPECT_FALSE(z.connectedTimerActive());
}

TEST_F(ZizProviderTest, ResumingLateCatchesUpOnce) {
    auto& z = make();
    int refreshes = 0;
    z.setRuleSetRefresh([&] { ++refreshes; });
    status(QStringLiteral("STARTED"));
    // The computer slept: the wall clock moved, the timer did not fire.
    time.clock.setWallMs(time.clock.wallMs() + 20 * 60'000);
    // Resuming makes the holder ask for the status. The default answer, "STOPPED", would
    // contradict the event sent above.
    host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STARTED"));
    emit lifecycle->stateChanged(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return refreshes == 1; }));
    // The late refresh also stops the timer, which could otherwise bring a second one.
    EXPECT_FALSE(z.connectedTimerActive());
    emit lifecycle->stateChanged(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ZizProviderTest, RefreshStatusNeverOverridesAnEventOrABusyToggle) {
    // Set before make(), since the holder asks for the status while it is being built.
    host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STARTED"));
    auto& z = make();
    EXPECT_EQ(z.status(), QStringLiteral("STARTED"));  // the constructor's query
    EXPECT_TRUE(z.connectedSince());
    EXPECT_EQ(z.connections(), 1u);

    // The answer arrives after an event: dropped.
    host.answers[QStringLiteral("getZizStatus")] = [this](const MethodCall&, MethodReply reply) {
        // The event goes out while the question is still open, and the queued call puts the answer
        // off to a later turn of the event loop. The older "STARTED" thus arrives after the newer
        // "STOPPING", and the event has to win.
        host.sendStatus(QStringLiteral("STOPPING"));
        QMetaObject::invokeMethod(
            &engine, [reply] { reply.success(QStringLiteral("STARTED")); }, Qt::QueuedConnection);
    };
    test::await(z.refreshStatus());
    settle();
    EXPECT_EQ(z.status(), QStringLiteral("STOPPING"));

    // The holder is busy with "STOPPING" at this point. A stream error ends that as well, as no
    // further event may come to do it.
    z.onStatusStreamError();
    EXPECT_EQ(z.status(), QStringLiteral("INVALID"));
    EXPECT_FALSE(z.busy());
    EXPECT_FALSE(z.connectedSince());
}

TEST_F(ZizProviderTest, RouteModeIsAskedOnlyWhileStarted) {
    auto& z = make();
    // Still "STOPPED": the answer is false without a call to the host.
    EXPECT_FALSE(test::await(z.selectRouteMode(true)));
    EXPECT_EQ(host.callsOf(QStringLiteral("selectOutbound")), 0);
    status(QStringLiteral("STARTED"));
    // False again, but for another reason: the call is sent and the host does not implement it.
    // The host records a call before it answers, so its arguments can be checked all the same.
    EXPECT_FALSE(test::await(z.selectRouteMode(false)));
    ASSERT_EQ(host.callsOf(QStringLiteral("selectOutbound")), 1);
    EXPECT_EQ(host.calls.back().arguments.at(QStringLiteral("outboundTag")).asString(), QStringLiteral("direct-out"));
}

TEST_F(ZizProviderTest, TailsTheLogFileTheHostNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    host.answer(QStringLiteral("getLogFilePath"), path);
    auto& z = make();
    // The file itself does not exist yet; a path from the host is enough to start polling.
    EXPECT_TRUE(z.hasLogFile());
    EXPECT_TRUE(z.logPolling());

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
    // One complete line, one of spaces only, and one cut off in the middle of "two". The first
    // poll gives a single entry: the blank line is dropped and the fragment "tw" is kept back
    // until its line end arrives.
    log.write("[10:00:00.000] [I] one\n  \n[10:00:00.001] [I] tw");
    log.flush();
    time.clock.advance(ZizProvider::kLogPollMs);
    EXPECT_EQ(z.logLines(), QStringList{QStringLiteral("[10:00:00.000] [I] one")});
    // Completes the fragment, so the next poll adds one whole entry instead of a second piece.
    log.write("o\n");
    log.flush();
    // Taken after the first poll, so the rise must come from the new line.
    const int before = notified;
    time.clock.advance(ZizProvider::kLogPollMs);
    EXPECT_EQ(z.logLines().size(), 2);
    EXPECT_GT(notified, before);
    EXPECT_TRUE(z.exportLogs().startsWith(QStringLiteral("=== Service Logs ===\nExported at: ")));
    EXPECT_TRUE(z.exportLogs().contains(QStringLiteral("Total entries: 2\n\n")));

    test::await(z.clearLogs());
    EXPECT_TRUE(z.logLines().isEmpty());
    // Clearing empties the file on disk too, not only the lines in memory.
    EXPECT_EQ(QFile(path).size(), 0);
    log.close();

    // Disposal stops the poll and closes the status stream.
    ziz.reset();
    // The manual clock also holds the holder's poll timer, so a count of 0 shows that nothing of
    // it is still planned.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
    EXPECT_TRUE(listener->isDisposed());
}

TEST_F(ZizProviderTest, WithoutALogPathNothingIsPolled) {
    auto& z = make();
    EXPECT_FALSE(z.hasLogFile());
    EXPECT_FALSE(z.logPolling());
}

// The root view, and the holder with it, can go while the host has yet to answer:
// the answer then reaches nothing, and what waited for it ends.
TEST_F(ZizProviderTest, AHolderGoneBeforeTheHostAnswersIsLeftAlone) {
    using Start = std::function<std::shared_ptr<bool>(ZizProvider&)>;  // none: nothing to wait for
    // The flag it returns turns true once the toggle has ended, whatever its result.
    const auto toggle = [](ZizProvider& z) { return launched(z.toggleConnection(nullptr, kConfig)); };
    struct Case {
        const char* name;
        const char* from;  // the status before
        std::size_t held;  // answers the host keeps; none: the toggle pauses on the clock
        std::function<void(FakeHost&)> hold;
        Start start;
    };
    const Case cases[] = {
        {"status and log path at start", nullptr, 2,
         [](FakeHost& h) {
             // Two answers are held because building the holder asks two questions, the status and
             // the log path.
             h.hold(QStringLiteral("getZizStatus"), QStringLiteral("STARTED"));
             h.hold(QStringLiteral("getLogFilePath"), QStringLiteral("/nonexistent/debug.log"));
         },
         [](ZizProvider&) { return nullptr; }},
        {"status refresh", "STOPPED", 1,
         [](FakeHost& h) { h.hold(QStringLiteral("getZizStatus"), QStringLiteral("STARTED")); },
         [](ZizProvider& z) { return launched(z.refreshStatus()); }},
        {"back in front", "STARTED", 1,
         [](FakeHost& h) { h.hold(QStringLiteral("getZizStatus"), QStringLiteral("STARTED")); },
         [](ZizProvider& z) {
             // Gives no task to wait for, so the row can only check that the late answer does no
             // harm.
             z.onLifecycle(AppLifecycleState::resumed);
             return nullptr;
         }},
        {"permission check", "STOPPED", 1,
         [](FakeHost& h) { h.hold(QStringLiteral("checkZizPermission"), true); }, toggle},
        {"permission request", "STOPPED", 1,
         [](FakeHost& h) {
             h.answer(QStringLiteral("checkZizPermission"), false);
             h.hold(QStringLiteral("requestZizPermission"), true);
         },
         toggle},
        {"pause after the permission", "STOPPED", 0,
         [](FakeHost& h) {
             h.answer(QStringLiteral("checkZizPermission"), false);
             h.answer(QStringLiteral("requestZizPermission"), true);
         },
         toggle},
        {"start", "STOPPED", 1, [](FakeHost& h) { h.hold(QStringLiteral("startZiz"), true); }, toggle},
        {"stop", "STARTED", 1, [](FakeHost& h) { h.hold(QStringLiteral("stopZiz"), true); }, toggle},
        {"route mode", "STARTED", 1, [](FakeHost& h) { h.hold(QStringLiteral("selectOutbound"), true); },
         [](ZizProvider& z) { return launched(z.selectRouteMode(true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // make() waits until the log path has been asked for. A call left from the row before
        // would end that wait too early.
        host.calls.clear();
        host.answers.clear();
        // hold() replaced entries in the table during the last row; they are put back to plain
        // answers here.
        answerAll();
        // Without a status before, the row is about the questions asked during construction, so
        // they must be held before make(). The other rows hold only afterwards: their construction
        // has to finish and take the status event first.
        if (!c.from) c.hold(host);
        auto& z = make();
        if (c.from) {
            status(QString::fromLatin1(c.from));
            c.hold(host);
        }
        const std::shared_ptr<bool> ended = c.start(z);
        // A row holding nothing stops at the pause after the permission, so the planned timer is
        // the sign that the toggle has got there.
        if (c.held > 0)
            ASSERT_TRUE(spinUntil([&] { return host.held.size() == c.held; }));
        else
            ASSERT_TRUE(spinUntil([&] { return time.clock.nextDueIn() == ZizProvider::kPermissionPauseMs; }));
        // The operation must still be waiting, or destroying the holder would interrupt nothing. A
        // row without a flag passes.
        ASSERT_FALSE(ended && *ended);

        // Only the holder goes. The listener and the host remain, so the answers released next
        // still travel the whole way back.
        ziz.reset();
        host.releaseHeld();
        settle();
        // Ends the pause in the row that waits on the clock.
        time.clock.advance(ZizProvider::kPermissionPauseMs);
        settle();
        if (ended) {
            // The waiting coroutine must end even though its holder has gone; one that stayed
            // suspended would leave the flag false.
            EXPECT_TRUE(*ended);
        }
    }
}
