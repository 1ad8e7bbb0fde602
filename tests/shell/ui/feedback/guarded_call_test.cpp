/*
 * Runs asynchronous operations under a guard that turns their outcome into an ApiResult, and
 * checks the 30 second limit, the error texts, the message strip and the loading flag. All waiting
 * goes through the manual clock: a call is started, left suspended, and finishes only when the
 * test advances time. The limit ends the wait and not the operation, so tests with slow operations
 * advance further at the end to let these finish. The remaining tests cover the tap throttle,
 * alone and in front of a guarded request.
 */
#include "app/shell/ui/feedback/guarded_call.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "support/fakes_haptics.h"
#include "support/test_support.h"

using namespace nimbara;

// Lets the test framework print a QString readably in failure messages. It stands in the global
// namespace, beside QString itself, because that is where argument-dependent lookup finds it.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr const char* kTimeoutText = "Request timed out. Please try again.";

// A guarded call started now and left running while the test moves the clock.
template <typename T>
struct Running {
    // The driver writes into these three fields through their addresses, so a Running must stay
    // where it was built. They are declared before the driver because a QCoro task starts at once
    // and may finish inside the constructor; fields initialised later would wipe out its outcome.
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    QCoro::Task<> driver;

    explicit Running(QCoro::Task<T> task) : driver(test::detail::drive(std::move(task), &result, &error, &finished)) {}
};

// The parameters are copied into the coroutine frame, so the shared flag is still valid if the
// operation ends long after its guarded call has given up.
QCoro::Task<int> answerAfter(qint64 ms, int value, std::shared_ptr<bool> ended) {
    co_await TimeSource::instance().sleep(ms);
    *ended = true;
    co_return value;
}

// The text is taken by value because it is read only after the sleep, when the caller's argument
// is gone.
QCoro::Task<int> failAfter(qint64 ms, std::string what) {
    co_await TimeSource::instance().sleep(ms);
    throw std::runtime_error(what);
}

class GuardedCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty registry, whatever ran before in the same process, and then adds
        // the haptics fake before any test can show a message.
        PluginRegistry::clear();
        registerPlugin<Haptics>(std::make_shared<test::FakeHaptics>());
        ResponsiveMetrics::init(390, 844);
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        // Owned by the window through Qt parenting. A test may still delete it early, since a
        // deleted child removes itself from its parent.
        view = new QWidget(window.get());
        window->show();
    }
    void TearDown() override {
        // The window and its children go before the plugins are cleared, so nothing on screen
        // outlives the registered haptics.
        window.reset();
        PluginRegistry::clear();
    }
    // Searches from the window and not from the view, so it still works after a test has deleted
    // the view.
    MessageStrip* shown() const { return ZizMessenger::visibleMessage(window.get()); }

    // Comes before the window so that it is destroyed after it.
    ScopedManualClock time;
    std::unique_ptr<QWidget> window;
    QWidget* view = nullptr;
};

TEST_F(GuardedCallTest, CompletedOperationGivesItsValue) {
    auto ended = std::make_shared<bool>(false);
    // The operation needs 29,999 ms, one less than the limit, so this is the slowest
    // whole-millisecond success before the timeout.
    Running<ApiResult<int>> call(guardedCall([ended] { return answerAfter(29'999, 7, ended); }, view, true));
    time.clock.advance(29'999);
    ASSERT_TRUE(call.finished);
    EXPECT_TRUE(call.result->success);
    EXPECT_EQ(call.result->data, 7);
    EXPECT_FALSE(call.result->error);
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(GuardedCallTest, OperationThatNeverEndsTimesOutAfter30sAndGoesOn) {
    auto ended = std::make_shared<bool>(false);
    auto counter = std::make_shared<int>(0);
    // A capturing coroutine lambda: its captures must outlive the guarded call.
    auto operation = [ended, counter]() -> QCoro::Task<int> {
        // Far beyond the limit, so the guarded call ends first and the lines below run with nobody
        // waiting for the value.
        co_await TimeSource::instance().sleep(600'000);
        ++*counter;
        *ended = true;
        co_return 1;
    };
    Running<ApiResult<int>> call(guardedCall(operation, view, true));
    // Pins the limit to the millisecond: still running at 29,999, finished at 30,000.
    time.clock.advance(29'999);
    EXPECT_FALSE(call.finished);
    time.clock.advance(1);
    ASSERT_TRUE(call.finished);
    EXPECT_FALSE(call.result->success);
    EXPECT_FALSE(call.result->data);
    EXPECT_EQ(call.result->error, kTimeoutText);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->kind(), ZizMessengerType::error);
    EXPECT_EQ(shown()->message(), kTimeoutText);

    // The operation goes on; its late end changes nothing here.
    time.clock.advance(600'000);
    // The clock now stands at 630,000, past the operation's end at 600,000, so the flag and
    // counter show that it was not cancelled, and that it ran once.
    EXPECT_TRUE(*ended);
    EXPECT_EQ(*counter, 1);
    EXPECT_EQ(call.result->error, kTimeoutText);
}

TEST_F(GuardedCallTest, ErrorsBecomeUserTexts) {
    struct Case {
        std::function<QCoro::Task<int>()> operation;
        QString text;
    };
    const std::vector<Case> cases{
        {[] { return failAfter(10, "Wallet is locked"); }, "Wallet is locked"},
        {[] { return failAfter(10, "order 4041 missing"); }, "The requested resource was not found."},
        // A message of any length is shown as it is (the generic error row comes first).
        {[] { return failAfter(10, std::string(150, 'z')); }, QString(150, 'z')},
        // Thrown before any task exists.
        {[]() -> QCoro::Task<int> { throw std::runtime_error("Server said 500"); },
         "Server error occurred. Please try again later."},
        {[]() -> QCoro::Task<int> { throw 42; }, "Unknown error"},
    };
    // One row throws when it is called, before there is a task to await, and another throws an
    // int, which has no message and gives the fixed unknown text. Both must end as ordinary failed
    // results like the rest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Running<ApiResult<int>> call(guardedCall(c.operation, view, false));
        time.clock.advance(10);
        ASSERT_TRUE(call.finished);
        // This would hold an exception that escaped the guarded call; failures of the operation
        // belong in the result instead.
        EXPECT_FALSE(call.error);
        EXPECT_FALSE(call.result->success);
        EXPECT_EQ(call.result->error, c.text);
        EXPECT_EQ(shown(), nullptr);  // showError false: nothing shown
    }
}

TEST_F(GuardedCallTest, ErrorIsShownOnlyWhileTheViewIsThere) {
    Running<ApiResult<int>> shownCall(guardedCall([] { return failAfter(100, "Wallet is locked"); }, view, true));
    time.clock.advance(100);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->message(), "Wallet is locked");
    // Long enough for the first message to have gone, so that the null check after the next call
    // cannot be spoiled by it.
    time.clock.advance(2500);

    Running<ApiResult<int>> goneCall(guardedCall([] { return failAfter(100, "Wallet is locked"); }, view, true));
    // The view goes while the call is suspended. The result must still arrive, only the message is
    // dropped. The pointer dangles from here on, which is why the last call passes null.
    delete view;
    time.clock.advance(100);
    ASSERT_TRUE(goneCall.finished);
    EXPECT_EQ(goneCall.result->error, "Wallet is locked");
    EXPECT_EQ(shown(), nullptr);

    Running<ApiResult<int>> noView(guardedCall([] { return failAfter(100, "Wallet is locked"); }, nullptr, true));
    time.clock.advance(100);
    ASSERT_TRUE(noView.finished);
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(GuardedCallTest, EachCallHasItsOwnTimeLimit) {
    auto ended = std::make_shared<bool>(false);
    Running<ApiResult<int>> first(guardedCall([ended] { return answerAfter(100'000, 1, ended); }, nullptr, false));
    time.clock.advance(10'000);
    Running<ApiResult<int>> second(guardedCall([ended] { return answerAfter(100'000, 2, ended); }, nullptr, false));
    // The clock is at 30,000: the first call has used up its limit, while the second, started at
    // 10,000, has until 40,000.
    time.clock.advance(20'000);
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(second.finished);
    time.clock.advance(10'000);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.result->error, kTimeoutText);
    // Both operations go on after their time limits; let them end, so no coroutine
    // is left parked on the clock when it goes away.
    time.clock.advance(100'000);
    EXPECT_TRUE(*ended);
    // The operations were due at 100,000 and 110,000 and the clock is at 140,000. The count covers
    // both, which the flag they share could not do alone.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST_F(GuardedCallTest, VoidOperations) {
    Running<ApiResult<void>> call(guardedCall([]() -> QCoro::Task<> { co_await TimeSource::instance().sleep(5); },
                                              nullptr, false));
    time.clock.advance(5);
    ASSERT_TRUE(call.finished);
    EXPECT_TRUE(call.result->success) << call.result->error.value_or("").toStdString();
    // A void success still has its data filled, so a successful result has data whether or not the
    // operation returns a value.
    EXPECT_TRUE(call.result->data.has_value());
}

TEST_F(GuardedCallTest, LoadingFlagSurroundsTheCall) {
    struct Case {
        std::function<QCoro::Task<int>()> operation;
        // The time until the guarded call ends, not the operation: the 90,000 ms row ends at
        // 30,000 through the limit.
        qint64 runsMs;
        bool success;
    };
    auto ended = std::make_shared<bool>(false);
    const std::vector<Case> cases{
        {[ended] { return answerAfter(50, 3, ended); }, 50, true},
        {[] { return failAfter(50, "Wallet is locked"); }, 50, false},
        {[ended] { return answerAfter(90'000, 3, ended); }, 30'000, false},
    };
    for (const Case& c : cases) {
        std::vector<bool> loading;
        Running<ApiResult<int>> call(
            guardedCallWithLoading(c.operation, view, [&](bool on) { loading.push_back(on); }, false));
        // The flag is already on before the clock moves, because the callback is called while the
        // call is being started. The checks on either side of the last millisecond then show that
        // it goes off once, exactly at the end, on success, failure and timeout alike.
        EXPECT_EQ(loading, std::vector<bool>{true});
        time.clock.advance(c.runsMs - 1);
        EXPECT_EQ(loading, std::vector<bool>{true});
        time.clock.advance(1);
        ASSERT_TRUE(call.finished);
        EXPECT_EQ(loading, (std::vector<bool>{true, false}));
        EXPECT_EQ(call.result->success, c.success);
    }
    // Lets the operation that was timed out in the last row run to its end before the fixture's
    // clock is destroyed.
    time.clock.advance(90'000);
}

TEST_F(GuardedCallTest, FailingLoadingCallbackPassesItsErrorOn) {
    bool ran = false;
    Running<ApiResult<int>> call(guardedCallWithLoading(
        [&ran]() -> QCoro::Task<int> {
            ran = true;
            co_return 1;
        },
        view, [](bool) { throw std::logic_error("view gone"); }));
    // Finished without advancing the clock: the callback throws on its first call, so the
    // operation is not started. The error leaves the call itself and is not turned into a result,
    // unlike an error of the operation.
    ASSERT_TRUE(call.finished);
    EXPECT_TRUE(call.error);
    EXPECT_FALSE(ran);
}

// A button that starts a guarded request: ignored while busy, throttled by key.
TEST_F(GuardedCallTest, TapsWhileBusyOrTooSoonAreIgnored) {
    auto* button = new QPushButton("Login", view);
    bool busy = false;
    int started = 0;
    // Held by pointer because each driver keeps addresses inside its Running, which a growing
    // vector would otherwise move.
    std::vector<std::unique_ptr<Running<ApiResult<int>>>> calls;
    auto ended = std::make_shared<bool>(false);
    QObject::connect(button, &QPushButton::clicked, [&] {
        // Busy is tested first, so a tap during a request does not reach the throttle and cannot
        // renew its interval.
        if (busy || !throttleTap("busy_test_login_button")) return;
        ++started;
        calls.push_back(std::make_unique<Running<ApiResult<int>>>(guardedCallWithLoading(
            [ended] { return answerAfter(2000, 1, ended); }, button, [&busy](bool on) { busy = on; })));
    });

    button->click();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(busy);
    for (int i = 0; i < 3; ++i) {
        time.clock.advance(300);  // 0.3, 0.6 (past the throttle), 0.9 s: still busy
        button->click();
    }
    EXPECT_EQ(started, 1);
    time.clock.advance(1100);  // the request ends at 2 s
    EXPECT_FALSE(busy);
    button->click();
    EXPECT_EQ(started, 2);
    button->click();  // right after: throttled
    EXPECT_EQ(started, 2);
    // Ends the second request while the local flag its callback writes to still exists.
    time.clock.advance(2000);
}

TEST(ThrottleTap, RefusesTapsWithinTheIntervalOfTheLastAcceptedOne) {
    ScopedManualClock time;
    // Accepted times are remembered between calls by key alone, so each test uses keys with a
    // prefix of its own to stay clear of the others.
    EXPECT_TRUE(throttleTap("t1_login_button"));
    time.clock.advance(300);
    EXPECT_FALSE(throttleTap("t1_login_button"));
    EXPECT_TRUE(throttleTap("t1_other_button"));  // keys are independent
    time.clock.advance(300);                      // 600 ms after the first
    EXPECT_TRUE(throttleTap("t1_login_button"));

    // A refused tap keeps the earlier time as the reference.
    EXPECT_TRUE(throttleTap("t1_resend", 1000));
    // The key was accepted at 600 ms. The tap at 1500 is refused and the one at 1600 accepted; had
    // the refusal counted as the reference, only 100 ms would have passed and the last tap would
    // fail.
    time.clock.advance(900);
    EXPECT_FALSE(throttleTap("t1_resend", 1000));
    time.clock.advance(100);
    EXPECT_TRUE(throttleTap("t1_resend", 1000));
}

TEST(ThrottleTap, WallClockSetBackDoesNotLockAButton) {
    ScopedManualClock time;
    EXPECT_TRUE(throttleTap("t2_login_button"));
    // An hour back. An interval measured on wall time would now be negative and refuse taps for
    // the next hour, but 500 ms of elapsed time is enough, and exactly the interval already counts
    // as enough.
    time.clock.setWallMs(time.clock.wallMs() - 3'600'000);
    time.clock.advance(500);
    EXPECT_TRUE(throttleTap("t2_login_button"));
}

// Keys for products, memberships and bonuses end in the id they are given, so tapping one card
// does not block another. The slower 1000 ms interval is listed per key, and a changed key or
// interval fails here.
TEST(ThrottleTap, KeyTable) {
    const std::vector<std::pair<ThrottleKey, ThrottleKey>> table{
        {TapKeys::loginButton(), {"login_button", 500}},
        {TapKeys::resetPasswordButton(), {"reset_password_button", 500}},
        {TapKeys::verifyCodeButton(), {"verify_code_button", 500}},
        {TapKeys::registerContinueButton(), {"register_continue_button", 500}},
        {TapKeys::logoutButton(), {"logout_button", 500}},
        {TapKeys::logoutConfirmButton(), {"logout_confirm_button", 1000}},
        {TapKeys::resendCodeButton(), {"resend_code_button", 1000}},
        {TapKeys::resendDeleteCodeButton(), {"resend_delete_code_button", 1000}},
        {TapKeys::deleteAccountVerify(), {"delete_account_verify", 500}},
        {TapKeys::deleteAccountContinue(), {"delete_account_continue", 500}},
        {TapKeys::renewMembershipButton(), {"renew_membership_button", 500}},
        {TapKeys::trialUpgradeButton(), {"trial_upgrade_button", 500}},
        {TapKeys::purchaseMembership("p7"), {"purchase_membership_p7", 1000}},
        {TapKeys::productCard("12"), {"product_card_12", 500}},
        {TapKeys::bonusCard("b3"), {"bonus_card_b3", 500}},
        {TapKeys::supportSubmit(), {"support_submit", 1000}},
    };
    for (const auto& [actual, expected] : table) {
        EXPECT_EQ(actual.key, expected.key);
        EXPECT_EQ(actual.intervalMs, expected.intervalMs) << expected.key.toStdString();
    }

    ScopedManualClock time;
    // Shows that the interval carried by the key is really used: with the 500 ms of most rows, the
    // tap at 999 ms would be accepted.
    EXPECT_TRUE(throttleTap(TapKeys::supportSubmit()));
    time.clock.advance(999);
    EXPECT_FALSE(throttleTap(TapKeys::supportSubmit()));
    time.clock.advance(1);
    EXPECT_TRUE(throttleTap(TapKeys::supportSubmit()));
}

}  // namespace
