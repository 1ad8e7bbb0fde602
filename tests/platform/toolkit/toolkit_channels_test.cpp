/*
 * Exercises the message channels between the host and app ends of an Engine, then the engine's own
 * duties: the current instance, the root view, plugins and work held back until the first frame. A
 * call made on one end is encoded, queued on the Qt event loop and handled on the other, and the
 * answer returns the same way, so a test awaits the result or calls settle() before it looks.
 * Event channels lay a stream over this: listen and cancel travel to the host, while events and
 * errors come back through an EventSink.
 */
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/standard_message_codec.h"
#include "platform/toolkit/standard_method_codec.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_support.h"

using namespace nimbara;

namespace {

// Runs whatever is queued, including what the queued work queues in turn.
void settle() {
    // Sends only MetaCall events, the form in which Qt posts queued calls. Deferred deletes are
    // left alone, so the root view test sends those itself. The repeated rounds leave ample room
    // for a call, its handler, the reply and the result to follow one another.
    for (int i = 0; i < 20; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

const QString kCore = QStringLiteral("com.torvane.nimbara/core");
const QString kStatus = QStringLiteral("com.torvane.nimbara/status");

class ToolkitChannels : public ::testing::Test {
protected:
    Engine engine;
    // The shared name is what joins the two channels: a handler set on hostCore serves calls made
    // through appCore, and the reverse. The engine is declared before them because they are built
    // on its messengers.
    MethodChannel hostCore{engine.hostMessenger(), kCore};
    MethodChannel appCore{engine.appMessenger(), kCore};

    // Collects callback-form results.
    std::vector<MethodResult> results;
    // Appends each result and replaces nothing, so the size of results tells no answer, one answer
    // and an unwanted second answer apart.
    MethodChannel::ResultCallback collect() {
        return [this](const MethodResult& r) { results.push_back(r); };
    }
};

// One handler that covers the ways a call can end: echo hands the arguments back, startZiz fails
// with a code, message and details, throw raises before it has answered, and other names are
// declined.
void serveCore(const MethodChannel& channel) {
    channel.setMethodCallHandler([](const MethodCall& call, MethodReply reply) {
        if (call.method == "echo") return reply.success(call.arguments);
        if (call.method == "startZiz")
            return reply.error("NO_MANAGER", "Service manager not initialized", EncodableMap{{"attempt", 2}});
        if (call.method == "throw") throw std::runtime_error("boom");
        reply.notImplemented();
    });
}

}  // namespace

TEST_F(ToolkitChannels, MethodCallsReachTheOtherEndWithEveryKindOfAnswer) {
    serveCore(hostCore);
    // A nested list, an integer and a non-ASCII string are included, so getting an equal value
    // back from echo checks the encoding in both directions.
    const EncodableValue args = EncodableMap{{"config", "{}"}, {"list", EncodableList{1, "ü"}}};

    EXPECT_EQ(test::await(appCore.invokeMethod("echo", args)), MethodResult::success(args));
    // Leaving the arguments out sends a null value, and echoing that equals a success without a
    // value.
    EXPECT_EQ(test::await(appCore.invokeMethod("echo")), MethodResult::success());

    const MethodResult failed = test::await(appCore.invokeMethod("startZiz", args));
    EXPECT_TRUE(failed.isError());
    EXPECT_TRUE(failed.value().isNull());
    ASSERT_NE(failed.failure(), nullptr);
    EXPECT_EQ(failed.failure()->code, "NO_MANAGER");
    EXPECT_EQ(failed.failure()->message, "Service manager not initialized");
    EXPECT_EQ(failed.failure()->details, (EncodableMap{{"attempt", 2}}));

    // An unknown method, selectOutbound among them, is not implemented.
    const MethodResult unknown = test::await(appCore.invokeMethod("selectOutbound", EncodableMap{{"groupTag", "x"}}));
    EXPECT_EQ(unknown.kind(), MethodResult::Kind::NotImplemented);
    // A handler ran and declined the call, which is kept apart from having no handler at all; a
    // caller may want to retry only in the second case.
    EXPECT_FALSE(unknown.isMissingHandler());

    // A throwing handler answers an error instead of taking the loop down.
    const MethodResult thrown = test::await(appCore.invokeMethod("throw"));
    ASSERT_TRUE(thrown.isError());
    EXPECT_EQ(thrown.failure()->code, ChannelError::kHandlerFailed);
    EXPECT_EQ(thrown.failure()->message, "boom");
}

TEST_F(ToolkitChannels, NoHandlerOnTheOtherEndIsAMissingHandler) {
    const MethodResult none = test::await(appCore.invokeMethod("getDistributionChannel"));
    EXPECT_EQ(none.kind(), MethodResult::Kind::MissingHandler);
    EXPECT_TRUE(none.failure()->isMissingHandler());
    // The failure names the channel, so it can be traced to the end that was not serving.
    EXPECT_TRUE(none.failure()->message.contains(kCore));

    // A handler on the caller's own end does not answer it: the ends are separate.
    serveCore(appCore);
    EXPECT_TRUE(test::await(appCore.invokeMethod("echo")).isMissingHandler());

    serveCore(hostCore);
    EXPECT_TRUE(test::await(appCore.invokeMethod("echo")).isSuccess());
    // Setting an empty handler takes the old one away, and calls go back to being answered as
    // missing.
    hostCore.setMethodCallHandler({});
    EXPECT_TRUE(test::await(appCore.invokeMethod("echo")).isMissingHandler());
}

TEST_F(ToolkitChannels, HandlersAndRepliesNeverRunInsideTheCall) {
    int handled = 0;
    hostCore.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
        ++handled;
        reply.success(true);  // answered at once, still delivered later
        // Still inside the handler, right after answering: the caller's callback must not have run
        // yet.
        EXPECT_TRUE(results.empty());
    });
    appCore.invokeMethod("x", {}, collect());
    { auto dropped = appCore.invokeMethod("x"); }  // fire and forget: the answer finds no one, safely
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(results.empty());
    settle();
    // Both calls reach the handler, but only the first has a callback. The second call's task was
    // destroyed at once, which does not take the call back.
    EXPECT_EQ(handled, 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], MethodResult::success(true));

    // Same for the missing-handler answer.
    MethodChannel nobody(engine.appMessenger(), "nobody");
    nobody.invokeMethod("x", {}, collect());
    // The count is still the one from the earlier call, so the missing-handler answer was not
    // delivered inline.
    EXPECT_EQ(results.size(), 1u);
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].isMissingHandler());
}

TEST_F(ToolkitChannels, AHandlerMayAnswerLaterAndOnlyItsFirstAnswerCounts) {
    std::optional<MethodReply> held;
    // Copying the reply out keeps it usable after the handler has returned. Returning without an
    // answer is therefore not taken as one.
    hostCore.setMethodCallHandler([&](const MethodCall&, MethodReply reply) { held = reply; });
    appCore.invokeMethod("startZiz", {}, collect());
    settle();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->answered());
    EXPECT_TRUE(results.empty());

    held->success(true);
    EXPECT_TRUE(held->answered());
    // These come after the first answer and have no effect: results still ends up with the single
    // success.
    held->error("LATE", "ignored");
    held->notImplemented();
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], MethodResult::success(true));
}

TEST_F(ToolkitChannels, UnreadableRepliesAndCallsBecomeErrors) {
    // Reply side: a raw handler that answers garbage.
    engine.hostMessenger().setMessageHandler(kCore, [](const QByteArray&, BinaryMessenger::Reply reply) {
        reply(QByteArray::fromHex("0005"));  // success envelope with an unknown tag
    });
    const MethodResult bad = test::await(appCore.invokeMethod("getZizStatus"));
    ASSERT_TRUE(bad.isError());
    EXPECT_EQ(bad.failure()->code, ChannelError::kMalformedReply);

    // Call side: the handler never sees a call it cannot read.
    int handled = 0;
    hostCore.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
        ++handled;
        reply.success();
    });
    // A lone byte, an encoded number where the method name belongs, and a valid call followed by
    // one byte too many. The last shows that trailing bytes make a call unreadable and are not
    // ignored.
    for (const QByteArray& garbage : {QByteArray::fromHex("ff"), StandardMessageCodec::encode(7) + QByteArray(1, '\0'),
                                      StandardMethodCodec::encodeMethodCall({"m", {}}) + "x"}) {
        QByteArray answer;
        // Sent raw because invokeMethod() encodes its calls properly. The callback writes to a
        // local of this round, so settle() has to run before the round ends.
        engine.appMessenger().send(kCore, garbage, [&](const QByteArray& reply) { answer = reply; });
        settle();
        const MethodResult result = MethodChannel::decodeReply(kCore, answer);
        ASSERT_TRUE(result.isError()) << garbage.toHex().toStdString();
        EXPECT_EQ(result.failure()->code, ChannelError::kMalformedCall);
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(ToolkitChannels, RepliesToAGoneEngineAreDropped) {
    // Held by pointer so that the engine can be destroyed while the channels and the held reply
    // live on.
    auto shortLived = std::make_unique<Engine>();
    MethodChannel host(shortLived->hostMessenger(), kCore);
    MethodChannel app(shortLived->appMessenger(), kCore);
    std::optional<MethodReply> held;
    host.setMethodCallHandler([&](const MethodCall&, MethodReply reply) { held = reply; });
    app.invokeMethod("x", {}, collect());
    settle();
    ASSERT_TRUE(held);
    shortLived.reset();
    // Answering is harmless but reaches nobody: the waiting callback is not run, not even with an
    // error. A call started after the engine has gone, as below, does get an answer.
    held->success(1);
    settle();
    EXPECT_TRUE(results.empty());

    // A channel whose messenger is gone answers missing handler, later.
    app.invokeMethod("x", {}, collect());
    EXPECT_TRUE(results.empty());
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isMissingHandler());
}

// ---- event channels ----

namespace {

// The host end of a stream. It records the arguments of each listen, counts cancels and keeps the
// sink of the latest accepted listen so that a test can push events. The handlers capture this
// object, so it must stay alive as long as the channel may call them.
struct StatusHost {
    EventSink sink;
    std::vector<EncodableValue> listenArgs;
    int cancels = 0;
    std::optional<ChannelError> refuse;

    void serve(const EventChannel& channel) {
        channel.setStreamHandler({
            .onListen = [this](const EncodableValue& args, EventSink s) -> std::optional<ChannelError> {
                listenArgs.push_back(args);
                // The arguments are already recorded by now, so a refused listen still counts in
                // listenArgs, but it stores no sink and sends no event.
                if (refuse) return refuse;
                sink = s;
                // Sent while the listen is still being handled. It must not be lost, which is why
                // the tests expect STOPPED as the first event of each accepted listen.
                sink.success(EncodableMap{{"type", "status"}, {"data", "STOPPED"}});
                return std::nullopt;
            },
            .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
                ++cancels;
                return std::nullopt;
            },
        });
    }
};

// The app end of a stream. Events and errors go into separate lists, so order can be checked
// within each list but not between the two. The callbacks point into this object, so it has to
// outlive its subscriptions.
struct StatusClient {
    std::vector<EncodableValue> events;
    std::vector<ChannelError> errors;
    int done = 0;

    EventSubscription listen(const EventChannel& channel, EncodableValue args = {}) {
        return channel.listen([this](const EncodableValue& e) { events.push_back(e); },
                              [this](const ChannelError& e) { errors.push_back(e); }, [this] { ++done; },
                              std::move(args));
    }
};

// Builds the same map that the host sends from onListen, so whole events can be compared with ==.
EncodableValue status(const char* data) { return EncodableMap{{"type", "status"}, {"data", data}}; }

}  // namespace

// Tests hold their subscriptions as locals of the test body. These end before the members here,
// and so before the client and host that the callbacks point into.
class ToolkitEvents : public ::testing::Test {
protected:
    Engine engine;
    EventChannel hostStatus{engine.hostMessenger(), kStatus};
    EventChannel appStatus{engine.appMessenger(), kStatus};
    StatusHost host;
    StatusClient client;
};

TEST_F(ToolkitEvents, ListenDeliversEventsAndErrorsInOrderThenCancelStopsThem) {
    host.serve(hostStatus);
    EventSubscription sub = client.listen(appStatus, "args");
    EXPECT_TRUE(host.listenArgs.empty());  // the listen itself travels queued
    settle();
    ASSERT_EQ(host.listenArgs.size(), 1u);
    EXPECT_EQ(host.listenArgs[0], EncodableValue("args"));
    EXPECT_TRUE(sub.active());

    host.sink.success(status("STARTING"));
    host.sink.error("E", "bad", 5);
    host.sink.success(status("STARTED"));
    EXPECT_EQ(client.events.size(), 1u);  // only the one sent from onListen so far, none inline
    settle();
    EXPECT_EQ(client.events, (std::vector<EncodableValue>{status("STOPPED"), status("STARTING"), status("STARTED")}));
    // The error was sent between two events and did not end the stream, since STARTED still
    // arrived after it.
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0], ChannelError::error("E", "bad", 5));

    sub.cancel();
    // The app end goes inactive at once, while the host hears of the cancel only when the queue
    // runs. After that its sink is dead, and the event pushed below is dropped.
    EXPECT_FALSE(sub.active());
    settle();
    EXPECT_EQ(host.cancels, 1);
    EXPECT_FALSE(host.sink.active());
    host.sink.success(status("STOPPED"));
    settle();
    EXPECT_EQ(client.events.size(), 3u);
    sub.cancel();  // twice is harmless
    settle();
    EXPECT_EQ(host.cancels, 1);
}

TEST_F(ToolkitEvents, ListenBeforeTheHostServesIsAMissingHandlerAndCanBeRetried) {
    EventSubscription first = client.listen(appStatus);
    settle();
    // listen() hands back a subscription either way; a listen that fails is reported through the
    // error callback once the queue has run.
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_TRUE(client.errors[0].isMissingHandler());
    EXPECT_EQ(client.errors[0].kind, ChannelError::Kind::MissingHandler);

    // The retry pattern: cancel, wait for the host, listen again.
    first.cancel();
    host.serve(hostStatus);
    EventSubscription second = client.listen(appStatus);
    settle();
    EXPECT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.events, std::vector<EncodableValue>{status("STOPPED")});
    EXPECT_EQ(host.cancels, 0);  // the first cancel reached no handler
}

TEST_F(ToolkitEvents, ARefusedListenReachesTheErrorCallback) {
    host.refuse = ChannelError::error("NOT_NOW", "Try later");
    host.serve(hostStatus);
    EventSubscription sub = client.listen(appStatus);
    settle();
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0].code, "NOT_NOW");
    // The kind stays Error, which lets a client tell a host that refuses from one that is not
    // serving yet.
    EXPECT_EQ(client.errors[0].kind, ChannelError::Kind::Error);
    EXPECT_TRUE(client.events.empty());
}

TEST_F(ToolkitEvents, EndOfStreamEndsTheSubscription) {
    host.serve(hostStatus);
    EventSubscription sub = client.listen(appStatus);
    settle();
    host.sink.endOfStream();
    // The sink goes dead inside the call, before the queue has run; the client learns of the end
    // only after settle().
    EXPECT_FALSE(host.sink.active());
    host.sink.success(status("STARTED"));  // after the end: dropped
    settle();
    EXPECT_EQ(client.done, 1);
    EXPECT_FALSE(sub.active());
    EXPECT_EQ(client.events.size(), 1u);
}

TEST_F(ToolkitEvents, ASecondListenReplacesTheFirstOnBothEnds) {
    host.serve(hostStatus);
    EventSubscription first = client.listen(appStatus);
    settle();
    // A copy is needed because the second listen overwrites host.sink with its own sink.
    EventSink firstSink = host.sink;
    StatusClient other;
    EventSubscription second = other.listen(appStatus);
    settle();
    // The host saw listen, cancel, listen; the old sink is dead.
    EXPECT_EQ(host.listenArgs.size(), 2u);
    // Nobody called cancel here: the new listen on the same channel made the host see one for the
    // old stream.
    EXPECT_EQ(host.cancels, 1);
    EXPECT_FALSE(firstSink.active());
    EXPECT_FALSE(first.active());
    EXPECT_TRUE(second.active());

    // Cancelling the superseded one must not cancel the new one.
    first.cancel();
    host.sink.success(status("STARTED"));
    settle();
    EXPECT_EQ(host.cancels, 1);
    // The first client keeps just the STOPPED from its own listen; STARTED goes to the second
    // client alone.
    EXPECT_EQ(client.events.size(), 1u);
    EXPECT_EQ(other.events, (std::vector<EncodableValue>{status("STOPPED"), status("STARTED")}));
}

TEST_F(ToolkitEvents, DroppingTheSubscriptionCancels) {
    host.serve(hostStatus);
    {
        EventSubscription sub = client.listen(appStatus);
        settle();
        // Moving hands over the duty to cancel. Both objects are destroyed at the end of the
        // block, yet the host counts a single cancel.
        EventSubscription moved = std::move(sub);
        EXPECT_FALSE(sub.active());  // NOLINT(bugprone-use-after-move): moved-from is inert
        EXPECT_TRUE(moved.active());
    }
    settle();
    EXPECT_EQ(host.cancels, 1);
}

TEST_F(ToolkitEvents, OtherMethodsOnAStreamAreNotImplemented) {
    host.serve(hostStatus);
    // Listen and cancel are themselves method calls on the stream's name, so a plain method
    // channel with that name reaches the stream handler.
    MethodChannel asMethods(engine.appMessenger(), kStatus);
    EXPECT_TRUE(test::await(asMethods.invokeMethod("pause")).isNotImplemented());
    // With no listen in force, a cancel is answered with an error and onCancel is not run, so the
    // count below stays at 0.
    const MethodResult cancelWithoutListen = test::await(asMethods.invokeMethod("cancel"));
    EXPECT_TRUE(cancelWithoutListen.isError());
    EXPECT_EQ(host.cancels, 0);
}

TEST_F(ToolkitEvents, AnUnreadableEventReachesTheErrorCallback) {
    host.serve(hostStatus);
    EventSubscription sub = client.listen(appStatus);
    settle();
    // Goes past the sink, which would have encoded a proper event. The bad message is reported as
    // an error, and the subscription carries on.
    engine.hostMessenger().send(kStatus, QByteArray::fromHex("09"));
    settle();
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0].code, ChannelError::kMalformedEvent);
    EXPECT_TRUE(sub.active());
}

// ---- engine ----

namespace {
// The id starts at 0, so a lookup that returned a freshly made object instead of the registered
// one would not give 42.
struct FakeSeam {
    int id = 0;
    static std::shared_ptr<FakeSeam> createDefault() { return std::make_shared<FakeSeam>(); }
};
}  // namespace

TEST(ToolkitEngine, CurrentFollowsTheLiveEngine) {
    // Holds only while no other engine is alive, so tests must not leave one behind; the fixtures
    // destroy theirs with each test.
    EXPECT_EQ(Engine::current(), nullptr);
    {
        Engine engine;
        EXPECT_EQ(Engine::current(), &engine);
    }
    EXPECT_EQ(Engine::current(), nullptr);
}

TEST(ToolkitEngine, RootViewSlotSignalsAndOwnsOnlyAnUnadoptedView) {
    // A QPointer turns null when its widget is deleted, which lets the test see who deleted what.
    QPointer<QWidget> loose;
    QPointer<QWidget> adopted;
    QMainWindow window;
    {
        Engine engine;
        QSignalSpy changed(&engine, &Engine::rootViewChanged);
        // Stands for a window that takes just one of the views. When the first signal comes,
        // adopted is still null, so the loose view is left without a parent.
        QObject::connect(&engine, &Engine::rootViewChanged, &window, [&](QWidget* view) {
            if (view == adopted) window.setCentralWidget(view);
        });

        loose = new QWidget;
        engine.setRootView(loose);
        EXPECT_EQ(engine.rootView(), loose.data());
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).value<QWidget*>(), loose.data());

        // Assigned before setRootView(), because the handler above compares against it while the
        // signal is being sent.
        adopted = new QWidget;
        engine.setRootView(adopted);  // the loose one is not wanted anymore
        // No event loop is running here, so pending deleteLater() requests have to be sent by hand
        // before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(loose.isNull());
        EXPECT_EQ(window.centralWidget(), adopted.data());
        EXPECT_EQ(changed.count(), 2);
        engine.setRootView(adopted);  // no change, no signal
        EXPECT_EQ(changed.count(), 2);
    }
    // setCentralWidget() made the window its parent, so the engine must leave it alone when it
    // goes; deleting it there would take away the window's central widget.
    EXPECT_FALSE(adopted.isNull());  // the window owns it

    auto* orphan = new QWidget;
    QPointer<QWidget> watch = orphan;
    {
        Engine engine;
        // Nothing adopts this view, so it still belongs to the engine and must be gone as soon as
        // the engine is, without any events being sent.
        engine.setRootView(orphan);
    }
    EXPECT_TRUE(watch.isNull());
}

TEST(ToolkitEngine, RegisteredPluginsGoToTheProcessRegistry) {
    // The registry outlives any one engine, so it is emptied before and after to keep
    // registrations from leaking between tests.
    PluginRegistry::clear();
    Engine engine;
    auto seam = std::make_shared<FakeSeam>();
    seam->id = 42;
    engine.registerPlugin<FakeSeam>(seam);
    EXPECT_EQ(plugin<FakeSeam>().id, 42);
    PluginRegistry::clear();
}

TEST(EngineFirstFrame, DeferredWorkWaitsForTheFirstFrameWhenAWindowIsExpected) {
    // No frames are announced for this engine, so its work needs only a turn of the event loop.
    Engine headless;
    int ran = 0;
    headless.afterFirstFrame([&] { ++ran; });
    EXPECT_EQ(ran, 0);  // queued, never inside the call
    EXPECT_TRUE(nimbara::test::spinUntil([&] { return ran == 1; }));

    Engine hosted;
    hosted.expectFrames();
    hosted.afterFirstFrame([&] { ++ran; });
    QCoreApplication::processEvents();
    // A turn of the loop has passed and the count is still 1, so the work is held back for the
    // frame and not merely queued.
    EXPECT_EQ(ran, 1);
    hosted.markFirstFrame();
    // Marking the frame releases the work to the queue and does not run it inside the call; the
    // count reaches 2 only once the loop turns.
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(nimbara::test::spinUntil([&] { return ran == 2; }));
    hosted.afterFirstFrame([&] { ++ran; });  // after the frame: runs (queued) at once
    EXPECT_TRUE(nimbara::test::spinUntil([&] { return ran == 3; }));
}
