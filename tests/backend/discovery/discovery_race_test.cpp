// The two concurrent decisions of discovery, under the manual clock: which
// candidate wins, and which seed source wins (with its 2 s grace).
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/seed_sources.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <map>

using namespace nimbara;

namespace {

// Seeds travel as Base64 text in these tests: "c1" becomes "YzE=".
QString encodedSeed(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// A scripted answer: after `atMs` on the clock, a verdict or an HTTP answer.
struct Scripted {
    // The delay counts from the moment the fake is called, not from zero on the clock.
    qint64 atMs = 0;
    bool verified = false;
    // No status stands for a connection that never produced an HTTP answer; fakeFetch then fills
    // in an error text instead.
    std::optional<int> status = std::nullopt;
    QByteArray body = {};
};

// The script is taken by value so that the coroutine frame owns a copy while it sleeps; a
// reference could outlive the map it came from.
QCoro::Task<bool> fakeVerify(Scripted script) {
    co_await TimeSource::instance().sleep(script.atMs);
    co_return script.verified;
}

QCoro::Task<ProbeAnswer> fakeFetch(Scripted script) {
    co_await TimeSource::instance().sleep(script.atMs);
    ProbeAnswer answer;
    answer.status = script.status;
    answer.body = script.body;
    if (!script.status) answer.error = QStringLiteral("Connection refused");
    co_return answer;
}

// Records when (on the clock) a task finished, and its value.
template <typename T>
struct Finish {
    // Empty until the task ends. When T is itself an optional there are two levels: the outer says
    // the task finished, the inner whether it found a winner.
    std::optional<T> value;
    std::optional<qint64> atMs;
};

// Writes through the pointer after the awaited task resumes, so the Finish must outlive that task.
template <typename T>
QCoro::Task<> record(QCoro::Task<T> task, Finish<T>* finish) {
    T value = co_await std::move(task);
    finish->value.emplace(std::move(value));
    finish->atMs = TimeSource::instance().monotonicMs();
}

// Moves in steps of 100 ms, rounding up to a whole step. The scripted delays are multiples of 100,
// so each one falls due exactly at the end of a step and exact times can be compared.
void runFor(ManualClock& clock, qint64 ms) {
    for (qint64 t = 0; t < ms; t += 100) clock.advance(100);
}

EndpointCandidate candidate(const char* name) { return {encodedSeed(name), QStringLiteral("https://%1/v1").arg(name)}; }

}  // namespace

TEST(VerifyCandidates, FirstInListOrderWinsOnceEveryEarlierOneFailed) {
    struct Case {
        const char* name;
        std::map<QString, Scripted> scripts;  // by URL
        std::optional<QString> winner;
        // Compared with the raw clock reading, so it relies on each case's new manual clock
        // starting at zero.
        qint64 decidedAtMs;
    };
    // A success counts only once nothing ahead of it is pending. In the first case C2 verifies at
    // 1000 but wins at 3000, when C1 fails; in the third C1 wins at 500 without waiting for C2's
    // 9000. With no success, the last failure decides, at 700.
    const std::vector<Case> cases{
        // C2 answers first; the decision waits for C1.
        {"earlier fails later", {{"https://c1/v1", {3000, false}}, {"https://c2/v1", {1000, true}}}, "https://c2/v1", 3000},
        {"earlier verifies later", {{"https://c1/v1", {3000, true}}, {"https://c2/v1", {1000, true}}}, "https://c1/v1", 3000},
        {"first verifies at once", {{"https://c1/v1", {500, true}}, {"https://c2/v1", {9000, false}}}, "https://c1/v1", 500},
        {"all fail", {{"https://c1/v1", {200, false}}, {"https://c2/v1", {700, false}}}, std::nullopt, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedManualClock time;
        const auto scripts = c.scripts;
        EndpointVerifier::Verify verify = [scripts](QString url) { return fakeVerify(scripts.at(url)); };
        QStringList logged;
        EndpointVerifier::ResultLog log = [&logged](const EndpointCandidate& cand, bool ok) {
            logged << cand.url + (ok ? " ok" : " failed");
        };
        Finish<std::optional<EndpointCandidate>> finish;
        auto runner = record(EndpointVerifier::verifyCandidates({candidate("c1"), candidate("c2")}, log, verify), &finish);
        // Ten seconds outlasts the slowest script (9000), so a losing check also ends while the
        // log list it refers to still exists.
        runFor(time.clock, 10'000);
        ASSERT_TRUE(finish.value);
        EXPECT_EQ(*finish.atMs, c.decidedAtMs);
        if (c.winner) {
            ASSERT_TRUE(*finish.value);
            EXPECT_EQ((*finish.value)->url, *c.winner);
        } else {
            EXPECT_FALSE(*finish.value);
        }
    }

    ScopedManualClock time;
    Finish<std::optional<EndpointCandidate>> empty;
    // The clock is never advanced here: an empty list must finish straight away, with no winner.
    auto runner = record(EndpointVerifier::verifyCandidates({}), &empty);
    ASSERT_TRUE(empty.value);
    EXPECT_FALSE(*empty.value);
}

namespace {

class SeedRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global to the process, so they are saved here and put back in TearDown
        // to keep other tests unaffected.
        saved = BuildSettings::current();
        BuildSettings& s = BuildSettings::current();
        s.codeHostRawUrl = "https://raw.example";
        s.codeHostOrg = "acme";
        s.jsDelivrUrl = "https://jsd.example";
        s.proxyMirrors = {"https://m1.example", "https://m2.example", "https://m3.example", "https://m4.example",
                          "https://m5.example"};
    }
    void TearDown() override { BuildSettings::current() = saved; }

    // Sources by priority: 0 raw, 1 jsDelivr, 2..6 mirrors; unscripted ones refuse
    // the connection at once.
    Finish<std::optional<SeedSources::SeedList>> race(std::map<int, Scripted> byPriority, qint64 runMs = 12'000) {
        sources = std::make_unique<SeedSources>(log);
        std::map<QString, Scripted> byUrl;
        // The fetch callback sees only a URL, so scripts keyed by priority are first re-keyed by
        // the URL of each source.
        for (const auto& source : sources->sources()) {
            auto found = byPriority.find(source.priority);
            byUrl[source.url] = found == byPriority.end() ? Scripted{0, false, std::nullopt, {}} : found->second;
        }
        // The map is captured by value because the callback stays in the sources member after this
        // function returns. The second argument is ignored; only the script sets the timing.
        sources->setFetch([byUrl](QString url, qint64) { return fakeFetch(byUrl.at(url)); });
        Finish<std::optional<SeedSources::SeedList>> finish;
        // The clock is shared by all races of a test. After one case it has moved 12,000 + 20,000
        // ms, so later readings need this offset removed.
        const qint64 start = time.clock.monotonicMs();
        auto runner = record(sources->fetchSeedList(), &finish);
        runFor(time.clock, runMs);
        if (finish.atMs) *finish.atMs -= start;  // relative to the start of the race
        return finish;
    }

    static Scripted list(qint64 atMs, const QByteArray& label) { return {atMs, false, 200, label.toBase64() + "\n"}; }

    BuildSettings saved;
    // Declared before the log and the sources, so it is destroyed after them.
    ScopedManualClock time;
    std::shared_ptr<NetworkLog> log = std::make_shared<NetworkLog>();
    std::unique_ptr<SeedSources> sources;
};

}  // namespace

TEST_F(SeedRaceTest, HigherPriorityGetsTwoSecondsOfGrace) {
    struct Case {
        const char* name;
        std::map<int, Scripted> scripts;
        QString source;
        qint64 decidedAtMs;
        bool firstParty;
    };
    // Grace runs from the first usable list, and only while an earlier source is pending. In the
    // first case m2 (priority 3) answers at 1000 and wins at 1000 + 2000 = 3000. In the second,
    // jsDelivr's answer at 2000 replaces the mirror but does not restart the grace, so the end
    // stays 3000. In the last, both earlier sources have failed by 1500, which ends the wait
    // early.
    const std::vector<Case> cases{
        {"mirror taken when the grace ends", {{0, list(5000, "raw")}, {1, {9000, false, 404, {}}}, {3, list(1000, "mirror")}},
         "m2", 3000, false},
        {"jsDelivr within the grace wins over the mirror", {{0, list(5000, "raw")}, {1, list(2000, "jsd")}, {3, list(1000, "mirror")}},
         "jsDelivr", 3000, true},
        {"raw within the grace wins at once", {{0, list(2500, "raw")}, {3, list(1000, "mirror")}},
         "GitHub Raw (compiled-in)", 2500, true},
        {"no earlier source pending: no grace", {{0, {100, false, 503, {}}}, {1, list(400, "jsd")}}, "jsDelivr", 400, true},
        {"earlier failures end the wait", {{0, {1500, false, 404, {}}}, {1, {1200, false, std::nullopt, {}}}, {2, list(1000, "m1")}},
         "m1", 1500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto finish = race(c.scripts);
        ASSERT_TRUE(finish.value);
        ASSERT_TRUE(*finish.value);
        EXPECT_EQ((*finish.value)->source, c.source);
        EXPECT_EQ((*finish.value)->firstParty, c.firstParty);
        EXPECT_EQ(*finish.atMs, c.decidedAtMs);
        time.clock.advance(20'000);  // let stragglers finish before the next case
    }
}

TEST_F(SeedRaceTest, FailedSourcesAndBodiesThatAreNoSeedList) {
    // Status 200 alone is not enough: an HTML page and two non-text bytes are both rejected. The
    // race ends without a winner at 200, when the slowest source has failed.
    const auto finish = race({{0, {100, false, 200, "<html>Sign in to the hotel network</html>"}},
                              {1, {100, false, 500, "oops"}},
                              {2, {200, false, 200, QByteArray("\xff\xfe", 2)}}});
    ASSERT_TRUE(finish.value);
    EXPECT_FALSE(*finish.value);
    EXPECT_EQ(*finish.atMs, 200);
    EXPECT_TRUE(log->contains("[Step 5/7] FAILED [GitHub Raw (compiled-in)] - Status: 200 (body is not a seed pool)"));
    EXPECT_TRUE(log->contains("[Step 5/7] FAILED [jsDelivr] - Status: 500"));
    // m3 has priority 4 and no script, so it is refused at once; lacking a status, its log line
    // carries the error text.
    EXPECT_TRUE(log->contains("[Step 5/7] FAILED [m3] - Error: Connection refused"));
    EXPECT_TRUE(log->contains("[Step 5/7] No Bitly coordinates - using the compiled-in GitHub coordinates"));
}

TEST_F(SeedRaceTest, WinningBodyIsTrimmed) {
    // The surrounding whitespace must go, but the content stays Base64: "b25l", not "one".
    const auto finish = race({{1, {0, false, 200, "\n  " + QByteArray("one").toBase64() + "\n\n"}}});
    ASSERT_TRUE(finish.value && *finish.value);
    EXPECT_EQ((*finish.value)->content, encodedSeed("one"));
    EXPECT_TRUE(log->contains("[Step 5/7] SUCCESS via [jsDelivr]"));
}
