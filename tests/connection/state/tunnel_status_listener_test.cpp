// App's client of the host's core and status channels, against a fake host.
#include "app/connection/state/tunnel_status_listener.h"

#include "fake_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Before any engine exists there is no process instance to ask: the memo answers
// none like for any other failure, and nobody sees an exception. (First in this
// file, so that no earlier test made the process instance.)
TEST(RuleSetDirectoryWithoutAHost, IsNoneAndNeverAnException) {
    // The precondition of the whole test: with an engine alive, the call below could reach a host
    // and would test something else.
    ASSERT_EQ(Engine::current(), nullptr);
    TunnelStatusListener::resetRuleSetDirMemoForTesting();
    // Starts as a text, so that a call which assigned nothing would fail the check for none below.
    std::optional<QString> dir = QStringLiteral("unset");
    EXPECT_NO_THROW(dir = test::await(TunnelStatusListener::getRuleSetDirCached()));
    EXPECT_EQ(dir, std::nullopt);
    // A failed lookup is remembered as well, so this none is cleared before other tests ask.
    TunnelStatusListener::resetRuleSetDirMemoForTesting();
}

// Members are destroyed in reverse order: the host goes before the engine it refers to, and the
// clock goes last, after everything that may have planned a timer on it.
class TunnelStatusListenerTest : public ::testing::Test {
protected:
    void SetUp() override { TunnelStatusListener::resetRuleSetDirMemoForTesting(); }
    // The condition is never true, so this runs the event loop for the full 30 ms. It serves
    // checks that something does not happen, where there is no condition to wait for.
    void settle() { spinUntil([] { return false; }, 30); }

    ScopedManualClock time;
    Engine engine;
    FakeHost host{engine};
};

}  // namespace

// Nobody serves the status channel at first, so each listen is refused and a retry is planned on
// the manual clock. After three retries the host starts to serve, and the next listen gets through
// to the same subscription made at the start.
TEST_F(TunnelStatusListenerTest, RetriesALateStatusHandlerEvery300MsAtMostTenTimes) {
    TunnelStatusListener listener(engine.appMessenger());
    QStringList seen;
    auto subscription = listener.statusStream().listen([&](const QString& status) { seen << status; });
    for (int retry = 1; retry <= 3; ++retry) {
        // The refusal arrives through the event loop, and only then is the retry planned.
        // Advancing the clock before that would fire nothing and leave the attempt count behind.
        ASSERT_TRUE(spinUntil([&] { return time.clock.nextDueIn() == TunnelStatusListener::kRetryDelayMs; })) << retry;
        time.clock.advance(TunnelStatusListener::kRetryDelayMs);
        EXPECT_EQ(listener.attempt(), retry);
    }
    host.serveStatus();
    time.clock.advance(TunnelStatusListener::kRetryDelayMs);
    ASSERT_TRUE(spinUntil([&] { return host.listening(); }));
    // Only a map of type "status" whose data is a text reaches the stream. The log event, the
    // status carrying the number 3 and the bare string are dropped, so six events sent give three
    // seen. "UNKNOWN" passes like any other text: the listener does not judge the word itself.
    host.sendStatus(QStringLiteral("STARTING"));
    host.sendStatus(QStringLiteral("UNKNOWN"));
    host.sendEvent(EncodableMap{{QStringLiteral("type"), QStringLiteral("log")}, {QStringLiteral("data"), QStringLiteral("x")}});
    host.sendEvent(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), 3}});
    host.sendEvent(QStringLiteral("STARTED"));
    host.sendStatus(QStringLiteral("STARTED"));
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("STARTING"), QStringLiteral("UNKNOWN"), QStringLiteral("STARTED")}));
}

// The channel stays unserved through all the retries, so the count climbs to kMaxRetries and stops
// there.
TEST_F(TunnelStatusListenerTest, GivesUpAfterTheTenthRetry) {
    TunnelStatusListener listener(engine.appMessenger());
    // Each refusal comes back through the channel: waited for, not for a fixed 30 ms
    // (under valgrind or on a loaded machine it takes longer).
    for (int retry = 1; retry <= TunnelStatusListener::kMaxRetries; ++retry) {
        ASSERT_TRUE(spinUntil([&] { return time.clock.nextDueIn() == TunnelStatusListener::kRetryDelayMs; })) << retry;
        time.clock.advance(TunnelStatusListener::kRetryDelayMs);
    }
    EXPECT_EQ(listener.attempt(), TunnelStatusListener::kMaxRetries);
    // The tenth refusal plans nothing: any retry it planned would show within a second.
    EXPECT_FALSE(spinUntil([&] { return time.clock.nextDueIn() != -1; }, 1000));
    // Serving the channel now must not bring the listener back: with no retry planned, nothing
    // asks to listen again.
    host.serveStatus();
    settle();
    EXPECT_EQ(host.listens, 0);
}

// Failure is tried in two stages: first with no handler on the core channel, then with a handler
// that replies with an error, a null, a wrong type or "not implemented". A caller sees the same
// fallback each time: "STOPPED" for the status, false for a flag, none for a path.
TEST_F(TunnelStatusListenerTest, CoreCallsAnswerTheirFallbacksOnAnyFailure) {
    host.serveStatus();
    TunnelStatusListener listener(engine.appMessenger());
    // No core handler at all.
    EXPECT_EQ(test::await(listener.getZizStatus()), QStringLiteral("STOPPED"));
    EXPECT_FALSE(test::await(listener.checkZizPermission()));
    EXPECT_EQ(test::await(listener.getLogFilePath()), std::nullopt);

    host.serveCore();
    host.fail(QStringLiteral("getZizStatus"));
    host.answer(QStringLiteral("requestZizPermission"), EncodableValue());  // null answer
    host.answer(QStringLiteral("stopZiz"), QStringLiteral("yes"));           // wrong type
    host.answer(QStringLiteral("getRuleSetDir"), QStringLiteral("/tmp/rules"));
    EXPECT_EQ(test::await(listener.getZizStatus()), QStringLiteral("STOPPED"));
    EXPECT_FALSE(test::await(listener.requestZizPermission()));
    EXPECT_FALSE(test::await(listener.stopZiz()));
    // A proper answer passes through unchanged, so the fallbacks above come from the failures and
    // not from the calls themselves.
    EXPECT_EQ(test::await(listener.getRuleSetDir()), QStringLiteral("/tmp/rules"));
    // Not served by the host: always false.
    EXPECT_FALSE(test::await(listener.selectOutbound(QStringLiteral("Proxy"))));
    // A reference into `calls`: another call to the host could move the vector's contents and
    // leave it dangling, so none is made before the checks end.
    const MethodCall& select = host.calls.back();
    EXPECT_EQ(select.method, QStringLiteral("selectOutbound"));
    // The caller passes only the outbound tag; the listener adds the group tag itself.
    EXPECT_EQ(select.arguments.at(QStringLiteral("groupTag")).asString(), QStringLiteral("DomesticSplit"));
    EXPECT_EQ(select.arguments.at(QStringLiteral("outboundTag")).asString(), QStringLiteral("Proxy"));
}

TEST_F(TunnelStatusListenerTest, StartSendsTheDecodedJsonTextOnly) {
    host.serveStatus();
    host.serveCore();
    host.answer(QStringLiteral("startZiz"), true);
    TunnelStatusListener listener(engine.appMessenger());
    const QByteArray json = R"({"outbounds":[{"tag":"Proxy","note":"h\u00e9"}]})";
    const QString base64 = QString::fromLatin1(QString::fromUtf8(json).toUtf8().toBase64());

    struct Case {
        const char* name;
        QString config;
    };
    // Each of these fails at a different step: "%%%" has no character of the Base64 alphabet, the
    // bytes ff fe decode but cannot occur in UTF-8, and the last has nothing to decode.
    const Case refused[] = {
        {"not Base64", QStringLiteral("%%%")},
        {"not UTF-8", QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64())},
        {"empty", QString()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(test::await(listener.startZiz(c.config)));
    }
    // The host would have answered true, so the false results came from the listener, before any
    // call was sent.
    EXPECT_EQ(host.callsOf(QStringLiteral("startZiz")), 0);

    EXPECT_TRUE(test::await(listener.startZiz(base64)));
    ASSERT_EQ(host.callsOf(QStringLiteral("startZiz")), 1);
    const EncodableValue& arguments = host.calls.back().arguments;
    ASSERT_NE(arguments.asMap(), nullptr);
    // One key only: the configuration text travels alone.
    EXPECT_EQ(arguments.asMap()->size(), 1u);
    EXPECT_EQ(arguments.at(QStringLiteral("config")).asString(), QString::fromUtf8(json));
}

// A listener can go while the host has yet to answer one of its calls: the call
// needs nothing of it afterwards and ends with the host's answer.
TEST_F(TunnelStatusListenerTest, ACallOutlivesItsListener) {
    host.serveStatus();
    host.serveCore();
    struct Case {
        const char* name;
        QString method;
        EncodableValue answer;
        std::function<QCoro::Task<EncodableValue>(TunnelStatusListener&)> call;
    };
    // Each call's answer in one form, so one table holds them all.
    const auto text = [](QCoro::Task<std::optional<QString>> task) -> QCoro::Task<EncodableValue> {
        // This wrapper and the two below capture nothing. A coroutine lambda's captures live in
        // the lambda object and not in the coroutine's frame, while the task, a parameter taken by
        // value, is moved into the frame and stays valid across the wait.
        const std::optional<QString> answer = co_await std::move(task);
        co_return answer ? EncodableValue(*answer) : EncodableValue();
    };
    const auto flag = [](QCoro::Task<bool> task) -> QCoro::Task<EncodableValue> {
        const bool answer = co_await std::move(task);
        co_return EncodableValue(answer);
    };
    const auto status = [](QCoro::Task<QString> task) -> QCoro::Task<EncodableValue> {
        const QString answer = co_await std::move(task);
        co_return EncodableValue(answer);
    };
    // "{}" becomes "e30=", which decodes to valid text, so startZiz() passes its own checks and
    // really reaches the host.
    const QString config = QString::fromLatin1(QByteArray("{}").toBase64());
    const Case cases[] = {
        {"status", QStringLiteral("getZizStatus"), QStringLiteral("STARTED"),
         [&](TunnelStatusListener& l) { return status(l.getZizStatus()); }},
        {"rule-set directory", QStringLiteral("getRuleSetDir"), QStringLiteral("/rules"),
         [&](TunnelStatusListener& l) { return text(l.getRuleSetDir()); }},
        {"log path", QStringLiteral("getLogFilePath"), QStringLiteral("/log"),
         [&](TunnelStatusListener& l) { return text(l.getLogFilePath()); }},
        {"permission check", QStringLiteral("checkZizPermission"), true,
         [&](TunnelStatusListener& l) { return flag(l.checkZizPermission()); }},
        {"permission request", QStringLiteral("requestZizPermission"), true,
         [&](TunnelStatusListener& l) { return flag(l.requestZizPermission()); }},
        {"start", QStringLiteral("startZiz"), true, [&](TunnelStatusListener& l) { return flag(l.startZiz(config)); }},
        {"stop", QStringLiteral("stopZiz"), true, [&](TunnelStatusListener& l) { return flag(l.stopZiz()); }},
        {"route mode", QStringLiteral("selectOutbound"), true,
         [&](TunnelStatusListener& l) { return flag(l.selectOutbound(QStringLiteral("Proxy"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.hold(c.method, c.answer);
        // A new listener for each row, since the row destroys it.
        auto listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());
        // A QCoro task starts running at once and stops at its first wait, so the request is
        // already on its way when this returns.
        auto call = c.call(*listener);
        // The request must have reached the host before the listener goes; otherwise the row would
        // test a call that was never delivered.
        ASSERT_TRUE(spinUntil([&] { return host.held.size() == 1; }));
        listener.reset();
        host.releaseHeld();
        // The held answers differ from the fallbacks ("STARTED" against "STOPPED", true against
        // false, a path against none), so a call that gave up when its listener went would fail
        // here.
        EXPECT_EQ(test::await(std::move(call)), c.answer);
    }
}

TEST_F(TunnelStatusListenerTest, TheRuleSetDirectoryIsAskedOncePerProcess) {
    // The memo uses the process's instance, which lives on this test's engine.
    host.serveStatus();
    host.serveCore();
    // The first lookup fails on purpose: the none it gives is remembered like a path would be. The
    // second lookup still returns none although the host could now answer, and the host has been
    // asked once.
    host.fail(QStringLiteral("getRuleSetDir"));
    EXPECT_EQ(test::await(TunnelStatusListener::getRuleSetDirCached()), std::nullopt);
    host.answer(QStringLiteral("getRuleSetDir"), QStringLiteral("/rules"));
    EXPECT_EQ(test::await(TunnelStatusListener::getRuleSetDirCached()), std::nullopt);
    EXPECT_EQ(host.callsOf(QStringLiteral("getRuleSetDir")), 1);
}

// An App's teardown disposes of the process's listener along with its engine; the
// next engine's App (tests run many in one process) gets it back, listening there.
TEST(ProcessStatusListener, FollowsTheNextEngineOnceItsEngineHasGone) {
    ScopedManualClock time;
    // Kept to compare addresses after the first engine has gone.
    TunnelStatusListener* first = nullptr;
    {
        Engine engine;
        FakeHost host{engine};
        host.serveStatus();
        first = &TunnelStatusListener::instance();
        // Disposed while its engine still exists, the order an App's teardown follows.
        first->dispose();
    }
    Engine engine;
    FakeHost host{engine};
    host.serveStatus();
    TunnelStatusListener& listener = TunnelStatusListener::instance();
    // The same object comes back, no longer disposed, so pointers to the instance held elsewhere
    // remain valid across engines.
    EXPECT_EQ(&listener, first);
    EXPECT_FALSE(listener.isDisposed());
    QStringList seen;
    auto subscription = listener.statusStream().listen([&](const QString& status) { seen << status; });
    // This host belongs to the second engine, so its sink becomes active only if the listener has
    // moved over to that engine.
    ASSERT_TRUE(spinUntil([&] { return host.listening(); }));
    host.sendStatus(QStringLiteral("STARTED"));
    ASSERT_TRUE(spinUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("STARTED")});
}
