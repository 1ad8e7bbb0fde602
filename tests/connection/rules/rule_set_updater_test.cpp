/*
 * Runs RuleSetUpdater against the simulator over real TLS while a manual clock decides when a day
 * or a timeout has passed. A run asks for each URL with the stored entity tag, writes a valid new
 * file and its tag, and returns how many files it replaced. The run is stamped when some request
 * got a usable answer, and a recent stamp keeps the next run from asking. Files, tags and the
 * stamp live in temporary directories that the fixture makes for each test, so a later run in a
 * test builds on what the earlier ones left.
 */
#include "app/connection/rules/rule_set_updater.h"

#include "app/connection/config/rule_set_cache.h"
#include "app/connection/rules/rule_set_file.h"
#include "app/connection/rules/rule_set_helper.h"
#include "app/shell/settings/preference_keys.h"
#include "connection/support/qt_printers.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "simulator/rule_set_routes.h"
#include "simulator/scripted_answer.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::sim;

namespace {

// One hour in milliseconds, the unit of the clock and of the stored stamp.
constexpr qint64 kHour = 3'600'000;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QCoro::Task<std::optional<QString>> fixedDir(QString dir) { co_return dir; }

// A run kept going on the event loop while the test moves the clock.
struct Pending {
    // Empty while the run is going, so a run that ended with 0 files can be told from one that has
    // not ended.
    std::optional<int> count;
};
// The map and the shared result are taken by value and live in the coroutine frame, but the
// updater is a reference: the caller has to keep it until the task is done.
QCoro::Task<> runInto(RuleSetUpdater& updater, RuleSetUrlMap urls, std::shared_ptr<Pending> into) {
    QCoro::Task<int> running = updater.run(std::move(urls));
    into->count = co_await std::move(running);
}

// Gives each test its own rule directory, its own preferences and a simulator whose certificate
// the client trusts. The run and stamp helpers all work on that shared state.
class RuleSetUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rules.isValid());
        ASSERT_TRUE(prefsDir.isValid());
        // Points the process-wide preferences at a temporary directory before anything reads them;
        // TearDown resets them again.
        Preferences::resetForTesting(prefsDir.path());
        sim.start();
        // The build settings belong to the whole process, so the old value is kept here and put
        // back in TearDown, or later tests would go on trusting the simulator's certificate.
        savedCa = BuildSettings::current().extraCaFile;
        BuildSettings::current().extraCaFile = sim.caFile();
        for (const char* name : {"ads-block.srs", "private-net.srs", "foreign-domains.srs"})
            urls.set(QString::fromLatin1(name), ruleSetBaseUrl(sim) + QLatin1Char('/') + QString::fromLatin1(name));
    }
    void TearDown() override {
        BuildSettings::current().extraCaFile = savedCa;
        Preferences::resetForTesting(QString());
    }

    RuleSetUpdater updater() {
        // The path is copied into the lambda, which therefore needs nothing from the fixture when
        // the updater calls it.
        const QString dir = rules.path();
        return RuleSetUpdater([dir] { return fixedDir(dir); });
    }
    // The updater is a named local so that it is still there for the whole run, which await drives
    // to its end.
    int run(RuleSetUrlMap map) {
        auto u = updater();
        return test::await(u.run(std::move(map)));
    }
    int run() { return run(urls); }
    Preferences& prefs() { return *test::await(Preferences::open()); }
    std::optional<QString> etag(const QString& name) { return prefs().getString(prefkeys::rulesetEtag(name)); }
    std::optional<qint64> stamp() { return prefs().getInt(QString(prefkeys::rulesetLastRefreshMs)); }
    QString file(const QString& name) const { return rules.filePath(name); }
    // Counts requests since the last clearRecords, not files written: a GET answered with 304
    // counts as well.
    int downloads() const {
        int n = 0;
        for (const auto& [name, url] : urls.entries()) n += sim.hits(QStringLiteral("GET"), ruleSetPath(name));
        return n;
    }

    // Declared first, so the manual clock is in place before the simulator is built and is taken
    // away last.
    ScopedManualClock time;
    QTemporaryDir rules;
    QTemporaryDir prefsDir;
    Simulator sim;
    QString savedCa;
    RuleSetUrlMap urls;
};

}  // namespace

TEST_F(RuleSetUpdaterTest, DailyRefreshWithEntityTags) {
    // First run: every file downloaded, tags kept, the run stamped.
    EXPECT_EQ(run(), 3);
    for (const auto& [name, url] : urls.entries()) {
        EXPECT_EQ(readFile(file(name)), ruleSetBytes(name, 1)) << name.toStdString();
        EXPECT_EQ(etag(name), QString::fromLatin1(ruleSetEtag(name, 1)));
    }
    EXPECT_EQ(stamp(), time.clock.wallMs());
    EXPECT_TRUE(QDir(rules.path()).entryList({"*.new"}).isEmpty());
    const qint64 firstStamp = time.clock.wallMs();

    // 10 h later: nothing is asked, the stamp stays.
    time.clock.advance(10 * kHour);
    // Resets the request counts, so downloads() covers only what comes after this line.
    sim.clearRecords();
    // 10 hours are less than a day, so the run ends before it sends anything.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(stamp(), firstStamp);

    // 25 h after the first run: asked with the tags, 304 everywhere, files kept.
    time.clock.advance(15 * kHour);
    // The count is of replaced files, so three answers of 304 give 0. They still count as a
    // successful refresh, and the stamp moves below.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(downloads(), 3);
    const auto asked = sim.lastRequest(QStringLiteral("GET"), ruleSetPath(QStringLiteral("ads-block.srs")));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->header("if-none-match"), ruleSetEtag(QStringLiteral("ads-block.srs"), 1));
    EXPECT_EQ(readFile(file(QStringLiteral("ads-block.srs"))), ruleSetBytes(QStringLiteral("ads-block.srs"), 1));
    EXPECT_EQ(stamp(), time.clock.wallMs());

    // A new revision of the same size but other bytes replaces the file.
    sim.state<RuleSetState>().publish(QStringLiteral("private-net.srs"));
    const QByteArray newer = ruleSetBytes(QStringLiteral("private-net.srs"), 2);
    // Equal sizes are what make this case worth having: an updater that compared only the size
    // would miss the change.
    ASSERT_EQ(newer.size(), ruleSetBytes(QStringLiteral("private-net.srs"), 1).size());
    time.clock.advance(25 * kHour);
    // Two files answer 304 to their tags; only the published one comes back with a body.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(readFile(file(QStringLiteral("private-net.srs"))), newer);
    EXPECT_EQ(etag(QStringLiteral("private-net.srs")), QString::fromLatin1(ruleSetEtag(QStringLiteral("private-net.srs"), 2)));
}

TEST_F(RuleSetUpdaterTest, FailuresKeepThePreviousFilesAndDoNotStampTheRun) {
    ASSERT_EQ(run(), 3);
    // Kept to show later that the failed run did not move it.
    const qint64 firstStamp = time.clock.wallMs();
    time.clock.advance(25 * kHour);

    // Every download fails: 404, 500 and a 200 whose body is not a rule set.
    ASSERT_TRUE(scriptRuleSetFailure(sim, QStringLiteral("ads-block.srs"), QStringLiteral("404")));
    ASSERT_TRUE(scriptRuleSetFailure(sim, QStringLiteral("private-net.srs"), QStringLiteral("500")));
    ASSERT_TRUE(scriptRuleSetFailure(sim, QStringLiteral("foreign-domains.srs"), QStringLiteral("garbage")));
    EXPECT_EQ(run(), 0);
    for (const auto& [name, url] : urls.entries()) {
        // File and tag must stay a pair. A new tag stored next to an old file would draw 304
        // answers and keep the old content in place.
        EXPECT_EQ(readFile(file(name)), ruleSetBytes(name, 1)) << name.toStdString();
        EXPECT_EQ(etag(name), QString::fromLatin1(ruleSetEtag(name, 1)));
    }
    // Nothing reached the server with a usable answer: the next call tries again at once.
    EXPECT_EQ(stamp(), firstStamp);
    sim.clearRecords();
    // The clock has not moved since the failed run. The old stamp is already 25 hours old, so this
    // run is allowed, and each scripted failure was used up by the run before.
    EXPECT_EQ(run(), 0);  // all 304 now
    EXPECT_EQ(downloads(), 3);
    EXPECT_EQ(stamp(), time.clock.wallMs());
}

TEST_F(RuleSetUpdaterTest, StalledAndResetDownloadsEndTheirEntryOnly) {
    ASSERT_TRUE(scriptRuleSetFailure(sim, QStringLiteral("ads-block.srs"), QStringLiteral("timeout")));
    // The platform client sends a GET again after a reset: reset every try.
    ASSERT_TRUE(scriptRuleSetFailure(sim, QStringLiteral("private-net.srs"), QStringLiteral("reset"), 0));
    auto u = updater();
    auto pending = std::make_shared<Pending>();
    auto task = runInto(u, urls, pending);
    // The clock may move only once the request has arrived; moved earlier, it could pass before
    // the wait for the answer has begun.
    ASSERT_TRUE(test::spinUntil([&] { return sim.hits(QStringLiteral("GET"), ruleSetPath(QStringLiteral("ads-block.srs"))) == 1; }));
    // Runs the event loop for about 50 ms of real time; the result is of no interest, since the
    // condition is never true.
    test::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(pending->count);
    EXPECT_TRUE(RuleSetUpdater::isRunning());
    // Uses another updater object, so the guard against parallel runs has to be shared by the
    // whole process, as the static isRunning suggests.
    EXPECT_EQ(run(), 0);  // a second run while one is going does nothing

    // The stalled download waits on the manual clock, so the full timeout passes here without real
    // waiting.
    time.clock.advance(RuleSetUpdater::kResponseTimeoutMs);
    ASSERT_TRUE(test::spinUntil([&] { return pending->count.has_value(); }));
    // Of three entries one timed out, one was reset and one arrived: a failing entry does not stop
    // the others.
    EXPECT_EQ(*pending->count, 1);  // only foreign-domains
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("ads-block.srs"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("private-net.srs"))));
    EXPECT_TRUE(isValidRuleSetFile(file(QStringLiteral("foreign-domains.srs"))));
    EXPECT_FALSE(RuleSetUpdater::isRunning());
    EXPECT_EQ(stamp(), time.clock.wallMs());  // one 200 reached the server
}

TEST_F(RuleSetUpdaterTest, ConnectionThatNeverCompletesEndsAfter15Seconds) {
    // Accepts TCP but never answers the TLS handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RuleSetUrlMap map;
    map.set(QStringLiteral("slow.srs"), QStringLiteral("https://127.0.0.1:%1/slow.srs").arg(silent.serverPort()));
    auto u = updater();
    auto pending = std::make_shared<Pending>();
    auto task = runInto(u, map, pending);
    // A pending connection means that TCP is up and only the handshake is missing, so the wait
    // under test has begun.
    ASSERT_TRUE(test::spinUntil([&] { return silent.hasPendingConnections(); }));
    // One millisecond short of the limit the run must still be waiting; the last millisecond below
    // ends it. Together the two steps pin the limit exactly.
    time.clock.advance(RuleSetUpdater::kConnectTimeoutMs - 1);
    test::spinUntil([] { return false; }, 30);
    EXPECT_FALSE(pending->count);
    time.clock.advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return pending->count.has_value(); }));
    EXPECT_EQ(*pending->count, 0);
    // No answer came from any server, so the run leaves no stamp and the next one is not held off.
    EXPECT_FALSE(stamp());
}

TEST_F(RuleSetUpdaterTest, EntityTagHeaderVariants) {
    ASSERT_EQ(run(), 3);
    time.clock.advance(25 * kHour);
    // The length is 3 + 1 + 5 = 9 bytes. The literal is split because the "f" of "fresh" is a hex
    // digit and would join the escape.
    const QByteArray body("SRS\x02" "fresh", 9);
    // No "etag": the file is replaced and the stored tag removed.
    sim.script(QStringLiteral("GET"), ruleSetPath(QStringLiteral("ads-block.srs")),
               ScriptedAnswer::respond(SimResponse::raw(200, "application/octet-stream", body)));
    // Two "etag" lines: replaced, the stored tag left as it was.
    SimResponse twoTags = SimResponse::raw(200, "application/octet-stream", body);
    twoTags.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"a\"")));
    twoTags.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"b\"")));
    sim.script(QStringLiteral("GET"), ruleSetPath(QStringLiteral("private-net.srs")), ScriptedAnswer::respond(twoTags));
    // One tag that holds a comma inside its quotes is one tag.
    SimResponse commaTag = SimResponse::raw(200, "application/octet-stream", body);
    commaTag.headers.append(qMakePair(QByteArray("ETag"), QByteArray("W/\"x, y\"")));
    sim.script(QStringLiteral("GET"), ruleSetPath(QStringLiteral("foreign-domains.srs")), ScriptedAnswer::respond(commaTag));

    // All three bodies are valid rule sets, so all three files are replaced; the header variants
    // only decide what happens to the stored tag.
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(readFile(file(QStringLiteral("ads-block.srs"))), body);
    EXPECT_EQ(etag(QStringLiteral("ads-block.srs")), std::nullopt);
    EXPECT_EQ(readFile(file(QStringLiteral("private-net.srs"))), body);
    EXPECT_EQ(etag(QStringLiteral("private-net.srs")), QString::fromLatin1(ruleSetEtag(QStringLiteral("private-net.srs"), 1)));
    EXPECT_EQ(etag(QStringLiteral("foreign-domains.srs")), QStringLiteral("W/\"x, y\""));
}

TEST_F(RuleSetUpdaterTest, OnlyHttpsAndSafeNamesAreFetched) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    RuleSetUrlMap map;
    // A bare TCP listener is enough here, because a single connection attempt would already break
    // the rule.
    map.set(QStringLiteral("plain.srs"), QStringLiteral("http://127.0.0.1:%1/plain.srs").arg(plain.serverPort()));
    // The remaining entries use the simulator's HTTPS address or a broken one. They fall on a step
    // to the parent, a subdirectory, a wrong ending and a URL that does not parse.
    map.set(QStringLiteral("../escape.srs"), ruleSetBaseUrl(sim) + QStringLiteral("/escape.srs"));
    map.set(QStringLiteral("sub/dir.srs"), ruleSetBaseUrl(sim) + QStringLiteral("/dir.srs"));
    map.set(QStringLiteral("notes.txt"), ruleSetBaseUrl(sim) + QStringLiteral("/notes.txt"));
    map.set(QStringLiteral("bad-url.srs"), QStringLiteral("https://[::1/bad-url.srs"));
    EXPECT_EQ(run(map), 0);
    // Gives a connection that was started late the time to show up before the two checks for
    // silence.
    test::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(plain.hasPendingConnections());
    EXPECT_EQ(sim.totalHits(), 0);
    EXPECT_FALSE(QFile::exists(QDir(rules.path()).filePath(QStringLiteral("../escape.srs"))));
    // A run in which no request was made does not count as a refresh.
    EXPECT_FALSE(stamp());
}

// A redirect is followed to HTTPS only, as for the API client (which also keeps it
// on the loopback host while the simulator's CA is trusted; that case is not tried
// here, as it would need a host other than loopback). A refused one makes no request.
TEST_F(RuleSetUpdaterTest, RedirectsAreFollowedToHttpsOnly) {
    const QString name = QStringLiteral("ads-block.srs");
    // The target is another file the simulator serves, so a redirect that is followed ends in a
    // valid rule set and counts as one download.
    const QString https = ruleSetBaseUrl(sim) + QStringLiteral("/foreign-domains.srs");
    // Host, port and path stay the same; the scheme is the only difference between the two cases.
    QString http = https;
    http.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    struct Case {
        const char* name;
        QString location;
        bool followed;
    };
    const Case cases[] = {{"HTTPS on loopback", https, true}, {"plain HTTP", http, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        time.clock.advance(25 * kHour);  // past the daily limit of the case before
        // The first case leaves the file behind, and with it the check for existence would pass
        // for the wrong reason in the second.
        QFile::remove(file(name));
        SimResponse moved = SimResponse::raw(302, "text/plain", "moved");
        moved.headers.append({"Location", c.location.toUtf8()});
        sim.clearRecords();
        sim.script(QStringLiteral("GET"), ruleSetPath(name), ScriptedAnswer::respond(moved));
        RuleSetUrlMap map;
        map.set(name, ruleSetBaseUrl(sim) + QLatin1Char('/') + name);
        EXPECT_EQ(run(map), c.followed ? 1 : 0);
        EXPECT_EQ(QFile::exists(file(name)), c.followed);
        // Asks for hits on the target, so a refused redirect is shown to have sent nothing, not
        // merely to have stored nothing.
        EXPECT_EQ(sim.hits(QStringLiteral("GET"), ruleSetPath(QStringLiteral("foreign-domains.srs"))), c.followed ? 1 : 0);
    }
}

TEST_F(RuleSetUpdaterTest, EmptyMapUsesTheStoredUrls) {
    // Nothing stored: nothing to do.
    EXPECT_EQ(run(RuleSetUrlMap()), 0);

    // Of the four entries only the first is usable. The others have an empty name, an empty URL
    // and a URL that is a number, and each is dropped without losing the rest.
    const QString stored = QStringLiteral(R"({"ads-block.srs":"%1/ads-block.srs","":"x","empty.srs":"","n.srs":5})")
                               .arg(ruleSetBaseUrl(sim));
    ASSERT_TRUE(test::await(prefs().setString(QString(prefkeys::rulesetUrlsJson), stored)));
    const RuleSetUrlMap loaded = RuleSetUpdater::loadRuleSetUrls(&prefs());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.value(QStringLiteral("ads-block.srs")), ruleSetBaseUrl(sim) + QStringLiteral("/ads-block.srs"));

    // The refresh takes RuleSetCache, which is empty: the stored map is used.
    RuleSetCache::replace({});
    auto u = updater();
    // Goes through the cache first and then falls back to the stored map, unlike the earlier runs,
    // which were handed their map directly.
    test::await(u.refresh());
    EXPECT_TRUE(isValidRuleSetFile(file(QStringLiteral("ads-block.srs"))));

    // Text that does not parse and JSON that is not an object both give an empty map and no error.
    for (const char* bad : {"not json", "[1]", "\"text\""}) {
        ASSERT_TRUE(test::await(prefs().setString(QString(prefkeys::rulesetUrlsJson), QString::fromLatin1(bad))));
        EXPECT_TRUE(RuleSetUpdater::loadRuleSetUrls(&prefs()).isEmpty()) << bad;
    }
    // Preferences that could not be opened are passed as null and mean that no URLs are stored.
    EXPECT_TRUE(RuleSetUpdater::loadRuleSetUrls(nullptr).isEmpty());
}

TEST_F(RuleSetUpdaterTest, StampInTheFutureDoesNotBlock) {
    // The stamp lies 5 hours ahead, as after a clock was set back. Its age is -5 hours, less than
    // a day, so a plain comparison of the age with the limit would block the run.
    ASSERT_TRUE(test::await(prefs().setInt(QString(prefkeys::rulesetLastRefreshMs), time.clock.wallMs() + 5 * kHour)));
    EXPECT_EQ(run(), 3);
    // The run replaces the future stamp with the present time, and the daily limit works as usual
    // again.
    EXPECT_EQ(stamp(), time.clock.wallMs());
}

// "a%20b.srs" and "a_b.srs" are two rule sets: each is downloaded to a file of its
// own, and the rewritten configuration points each entry at its own file.
TEST_F(RuleSetUpdaterTest, NamesThatDifferOnlyInReplacedCharactersKeepFilesOfTheirOwn) {
    const QStringList segments = {QStringLiteral("a%20b.srs"), QStringLiteral("a_b.srs")};
    Json document = Json::parse(R"({"route":{"rule_set":[]}})");
    RuleSetUrlMap map;
    for (const QString& segment : segments) {
        const QString url = ruleSetBaseUrl(sim) + QLatin1Char('/') + segment;
        document["route"]["rule_set"].push_back({{"type", "remote"}, {"url", url.toStdString()}});
        // The map is keyed by the same function the helper uses on the document, so the file that
        // is downloaded is the file the rewrite looks for. "a%20b.srs" gets a name with a hash,
        // while "a_b.srs" stays as it is.
        const std::optional<QString> name = ruleSetFileName(document["route"]["rule_set"].back());
        ASSERT_TRUE(name);
        map.set(*name, url);
    }
    // With equal names the second entry would have taken the place of the first, and the map would
    // hold one.
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(run(map), 2);

    const QString dir = rules.path();
    // The asset loader has nothing to offer, so an entry can become local only through a file that
    // was downloaded.
    RuleSetHelper helper([dir] { return fixedDir(dir); }, [](const QString&) { return std::nullopt; });
    const Json rewritten = test::await(helper.rewriteRuleSets(document));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Json& entry = rewritten["route"]["rule_set"][static_cast<size_t>(i)];
        ASSERT_EQ(entry["type"], "local") << segments[i].toStdString();
        const QString path = QString::fromStdString(entry["path"].get<std::string>());
        ASSERT_TRUE(path.startsWith(QStringLiteral("rules/")));
        // The simulator serves each name's own bytes.
        const QString served = QString::fromUtf8(QByteArray::fromPercentEncoding(segments[i].toUtf8()));
        // mid(6) cuts off "rules/", which is six characters long. The expected bytes are those for
        // the decoded name, "a b.srs" for the first segment, so swapped or shared files would be
        // noticed.
        EXPECT_EQ(readFile(file(path.mid(6))), ruleSetBytes(served, 1)) << segments[i].toStdString();
    }
}
