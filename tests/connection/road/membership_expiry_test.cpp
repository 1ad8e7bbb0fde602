/*
 * Checks the helpers that read and compare expiry times, then the guard that ends a running tunnel
 * once the membership has lapsed. The guard takes the expiry from the account or, when that has
 * none, from the settings, and acts only while the tunnel is STARTED. It tells the user after the
 * tunnel has left that status, once for each lapse. The tests call checkMembershipExpiry() by hand
 * and advance a manual clock to let the stop and its wait go on.
 */
#include "app/connection/road/expiry_checks.h"
#include "app/connection/road/membership_expiry_guard.h"
#include "platform/seams/connectivity.h"

#include "connection/road/road_fakes.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::RoadRig;

// The two lie on either side of the manual clock's start, 2027-01-15T08:00:00Z.
const QString kLapsed = QStringLiteral("2027-01-01T00:00:00Z");
const QString kValid = QStringLiteral("2027-06-01T00:00:00Z");

TEST(ExpiryChecks, ParsesIsoTimesAndReadsZonelessOnesAsUtc) {
    struct Case {
        const char* text;
        std::optional<qint64> utcMs;
    };
    // 1'800'000'000'000 ms after the epoch is 2027-01-15T08:00:00Z. 10:00 at +02:00 is the same
    // moment, and a text without a zone is read as UTC, so the result does not depend on the
    // machine's own zone. The padded row adds its 250 ms. Blank and unreadable texts give no time.
    const std::vector<Case> cases = {
        {"2027-01-15T08:00:00Z", 1'800'000'000'000},
        {"2027-01-15T08:00:00", 1'800'000'000'000},
        {"  2027-01-15T08:00:00.250  ", 1'800'000'000'250},
        {"2027-01-15T10:00:00+02:00", 1'800'000'000'000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"next tuesday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseExpiryTime(QString::fromLatin1(c.text));
        // An assertion, because a mismatch must end the test before an empty utcMs is dereferenced
        // below.
        ASSERT_EQ(parsed.has_value(), c.utcMs.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), *c.utcMs);
        }
    }
    EXPECT_FALSE(parseExpiryTime(std::nullopt));
}

TEST(ExpiryChecks, ExpiredOnlyStrictlyAfterAReadableExpiry) {
    ScopedManualClock clock;  // 2027-01-15T08:00:00Z
    // At the exact millisecond of the expiry the membership still holds; one millisecond later it
    // has expired.
    EXPECT_FALSE(isMembershipExpired(QStringLiteral("2027-01-15T08:00:00")));
    clock.clock.advance(1);
    EXPECT_TRUE(isMembershipExpired(QStringLiteral("2027-01-15T08:00:00")));
    // An unreadable or absent expiry counts as not expired, so bad data does not cut a member off.
    EXPECT_FALSE(isMembershipExpired(QStringLiteral("garbage")));
    EXPECT_FALSE(isMembershipExpired(std::nullopt));
    EXPECT_TRUE(expiredWhileStarted(kLapsed, QStringLiteral("STARTED")));
    EXPECT_FALSE(expiredWhileStarted(kLapsed, QStringLiteral("STOPPING")));
}

TEST(ExpiryChecks, FirstNonEmptySkipsBlankValuesAndKeepsTheOriginal) {
    // Spaces are ignored when a value is judged blank, but the chosen value is returned with its
    // spaces.
    EXPECT_EQ(firstNonEmpty(QStringLiteral(" a "), QStringLiteral("b")), QStringLiteral(" a "));
    EXPECT_EQ(firstNonEmpty(QStringLiteral("  "), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(firstNonEmpty(std::nullopt, QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_FALSE(firstNonEmpty(QString(), QStringLiteral(" ")));
}

TEST(ExpiryChecks, InternetConnectionFromTheLinkKinds) {
    using K = ConnectivityKind;
    // No answer about the links counts as connected, while an empty list is an answer and counts
    // as offline.
    EXPECT_TRUE(hasInternetConnection(std::nullopt));
    EXPECT_FALSE(hasInternetConnection(QList<K>{}));
    EXPECT_FALSE(hasInternetConnection(QList<K>{K::none}));
    EXPECT_TRUE(hasInternetConnection(QList<K>{K::none, K::wifi}));
    EXPECT_TRUE(hasInternetConnection(QList<K>{K::vpn}));
}

// Runs a wait beside the test and puts its answer where the test can look. The optional stays
// empty while the wait lasts, which tells "no answer yet" from false, and it must outlive the
// coroutine, which keeps only its address. The task is taken by value so that the coroutine owns
// it.
QCoro::Task<> keepAnswer(QCoro::Task<bool> task, std::optional<bool>* answer) { *answer = co_await std::move(task); }

TEST(ExpiryChecks, WaitingForTheTunnelToLeaveStarted) {
    ScopedManualClock clock;
    QString status = QStringLiteral("STARTED");
    // Captures status by reference, so the wait sees what the test sets later.
    const auto getter = [&status] { return std::optional<QString>(status); };
    std::optional<bool> left;
    auto wait = keepAnswer(waitUntilTunnelLeavesStarted(getter), &left);
    clock.clock.advance(700);
    // STOPPING is enough to end the wait, which answers by 800 ms; the tunnel need not be STOPPED.
    status = QStringLiteral("STOPPING");
    clock.clock.advance(100);
    EXPECT_EQ(left, true);

    status = QStringLiteral("STARTED");
    std::optional<bool> stuck;
    auto second = keepAnswer(waitUntilTunnelLeavesStarted(getter), &stuck);
    // The wait gives up at 2'000 ms and not a millisecond earlier, then answers false.
    clock.clock.advance(1'999);
    EXPECT_FALSE(stuck.has_value());
    clock.clock.advance(1);
    EXPECT_EQ(stuck, false);
}

class ExpiryGuardTest : public ::testing::Test {
protected:
    // Must stay declared before the guard, whose ports point into it.
    RoadRig rig;
    MembershipExpiryGuard guard{rig.ports()};
};

TEST_F(ExpiryGuardTest, LapsedWhileStoppedChangesNothing) {
    rig.account.expiry = kLapsed;
    guard.checkMembershipExpiry();
    rig.advance(3'000);
    EXPECT_TRUE(rig.tunnel.toggles.empty());
    EXPECT_TRUE(rig.view.rootWarnings.isEmpty());
    EXPECT_FALSE(guard.expiryNoticeShown());
}

TEST_F(ExpiryGuardTest, LapsedWhileStartedStopsTellsOnceAndRefreshes) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.account.expiry = kLapsed;
    guard.checkMembershipExpiry();
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STOPPED"));
    EXPECT_EQ(rig.view.rootWarnings, QStringList{MembershipExpiryGuard::kNotice});
    EXPECT_EQ(rig.view.rootWarningMs, std::vector<qint64>{3'000});
    EXPECT_EQ(rig.account.refreshes, 1);
    EXPECT_FALSE(guard.expiryDisconnectRunning());

    // Same episode: a later stop is silent.
    rig.tunnel.current = QStringLiteral("STARTED");
    guard.checkMembershipExpiry();
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.toggles.size(), 2u);
    // The second stop is carried out like the first, but the notice is not repeated.
    EXPECT_EQ(rig.view.rootWarnings.size(), 1);

    // A renewal ends the episode; the next lapse is told again.
    rig.account.expiry = kValid;
    guard.checkMembershipExpiry();
    // The reset happens inside the call itself, so no time has to pass first.
    EXPECT_FALSE(guard.expiryNoticeShown());
}

TEST_F(ExpiryGuardTest, UnconfirmedStopIsRetriedByTheNextCheck) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.tunnel.afterStop = QStringLiteral("STARTED");  // the host did not stop it
    rig.account.expiry = kLapsed;
    guard.checkMembershipExpiry();
    EXPECT_TRUE(guard.expiryDisconnectRunning());
    guard.checkMembershipExpiry();  // no overlap
    // The first call has sent its toggle before any time passes, and the second returns because
    // that stop is still running.
    EXPECT_EQ(rig.tunnel.toggles.size(), 1u);
    // The wait for the tunnel to leave STARTED ends without success here. No notice is given for
    // an unconfirmed stop, and the running flag is cleared so that the next check can try again.
    rig.advance(2'000);
    EXPECT_FALSE(guard.expiryDisconnectRunning());
    EXPECT_TRUE(rig.view.rootWarnings.isEmpty());
    rig.tunnel.afterStop = QStringLiteral("STOPPED");
    guard.checkMembershipExpiry();
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.toggles.size(), 2u);
    EXPECT_EQ(rig.view.rootWarnings.size(), 1);
}

TEST_F(ExpiryGuardTest, CachedExpiryDecidesWhenTheAccountHasNone) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.settings.cachedExpiry = kLapsed;
    guard.checkMembershipExpiry();
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STOPPED"));
}

TEST_F(ExpiryGuardTest, UnmountedPageChecksNothing) {
    // A lapsed membership and a started tunnel would otherwise lead to a stop, so the empty
    // toggles are due to this flag alone.
    rig.view.state = false;
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.account.expiry = kLapsed;
    guard.checkMembershipExpiry();
    EXPECT_TRUE(rig.tunnel.toggles.empty());
}

}  // namespace
}  // namespace nimbara
