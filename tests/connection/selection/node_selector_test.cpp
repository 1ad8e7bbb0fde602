/*
 * Drives a NodeSelector the way a running app would, with fakes for settings, network, tunnel
 * status, app state and probes, and a clock that the tests move by hand. Inputs are set before
 * start(), which attaches a new selector and lets the app-open run begin; after that, events and
 * the passing of time decide what is probed, and the log tells why. A reorder followed by the
 * status changes of a start drives the failure counts, the stage and the breaker. Probes answer at
 * once unless delayMs is set, so many tests need no waiting for results.
 */
#include "app/connection/selection/node_selector.h"

#include "connection/support/qt_printers.h"
#include "selector_fixture.h"

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::test;
using Json = EngineConfigDocument::Json;

namespace {

constexpr qint64 kSecond = 1000;

QStringList members(const QString& base64, const char* tag) {
    const auto decoded = EngineConfigDocument::decode(base64);
    if (!decoded) return {};
    for (const Json& o : (*decoded.document)["outbounds"])
        if (o["tag"] == tag) {
            QStringList out;
            for (const Json& m : o["outbounds"]) out << QString::fromStdString(m.get<std::string>());
            return out;
        }
    return {};
}

int count(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const QString& line : lines) n += line.contains(part) ? 1 : 0;
    return n;
}

class NodeSelectorTest : public SelectorFixture {
protected:
    // A start of the reordered configuration up to its end: "hard" reaches STARTING
    // first, "soft" does not, "ok" comes up and is stopped again.
    void startAndEnd(const char* how) {
        // The flag marks a change under way: STOPPED with true is a start that has begun, STOPPED
        // with false is the tunnel at rest. The cases differ in what follows, so each has to begin
        // here.
        holder.set(QStringLiteral("STOPPED"), true);
        // Compared as QLatin1String, because == on two char pointers would compare addresses. A
        // word other than hard and soft runs the ok sequence.
        if (QLatin1String(how) == QLatin1String("soft")) {
            holder.set(QStringLiteral("INVALID"), false);
            return;
        }
        holder.set(QStringLiteral("STARTING"), true);
        if (QLatin1String(how) == QLatin1String("hard")) {
            holder.set(QStringLiteral("STOPPED"), false);
            return;
        }
        holder.set(QStringLiteral("STARTED"), false);
        holder.set(QStringLiteral("STOPPING"), true);
        holder.set(QStringLiteral("STOPPED"), false);
    }
};

}  // namespace

// The zone is set before start() and its nodes are asked first, then the others. The fake answers
// at once, so all six results are there without the clock moving and no probe is left open.
TEST_F(NodeSelectorTest, AttachProbesTheSelectedZoneFirstOnceTheSettingsAreLoaded) {
    settings.zone = QStringLiteral("US");
    start();
    EXPECT_EQ(probes->asked, (QStringList{"us1.test", "us2.test", "us3.test", "jp1.test", "jp2.test", "jp3.test"}));
    EXPECT_EQ(selector->results().size(), 6);
    EXPECT_EQ(selector->lastProbedConfig(), settings.config);
    EXPECT_EQ(count(log, QStringLiteral("NodeSelection: probing 6/6 nodes (app-open)")), 1);
    EXPECT_EQ(selector->outstandingProbes(), 0);
}

TEST_F(NodeSelectorTest, FreshResultsAreSkippedUntilTheNetworkChanges) {
    start();
    time.clock.advance(30 * kSecond);
    selector->requestProbe(QStringLiteral("app-open"));
    EXPECT_EQ(probes->asked.size(), 6) << "probed 30 s ago";

    connectivity.change({ConnectivityKind::wifi});  // the first event only sets the network
    time.clock.advance(NodeSelector::kDebounceMs);
    connectivity.change({ConnectivityKind::wifi});  // the same list is not passed on
    // Calls the selector directly, since the source drops a repeated list and the selector's own
    // check would not be reached.
    selector->onConnectivityChanged({ConnectivityKind::wifi});  // the same set changes nothing
    time.clock.advance(NodeSelector::kDebounceMs);
    EXPECT_EQ(probes->asked.size(), 6);
    EXPECT_EQ(selector->networkGeneration(), 0);

    // The generation rises and the old results go at once; the new run comes after the debounce
    // and asks all six again, which makes 12.
    connectivity.change({ConnectivityKind::ethernet});
    EXPECT_EQ(selector->networkGeneration(), 1);
    EXPECT_TRUE(selector->results().isEmpty());
    time.clock.advance(NodeSelector::kDebounceMs);
    EXPECT_EQ(probes->asked.size(), 12);
    EXPECT_EQ(count(log, QStringLiteral("(network-changed)")), 1);
    EXPECT_EQ(selector->usableResults().size(), 6);
}

// Node type and tag are not part of the key: jp1 and jp1-copy both give jp1.test|443|, so three
// nodes lead to two probes and two results.
TEST_F(NodeSelectorTest, NodesWithTheSameServerPortAndNameShareOneProbe) {
    Json document = countryConfig({{"jp", 2}});
    document["outbounds"].push_back(
        {{"type", "trojan"}, {"tag", "jp1-copy"}, {"server", "jp1.test"}, {"server_port", 443}});
    settings.config = EngineConfigDocument::encode(document);
    start();
    EXPECT_EQ(probes->asked, (QStringList{"jp1.test", "jp2.test"}));
    EXPECT_EQ(selector->results().size(), 2);
}

TEST_F(NodeSelectorTest, AnswersFromAnEarlierNetworkOrConfigurationAreNeverRecorded) {
    probes->delayMs = 1000;
    start();
    connectivity.change({ConnectivityKind::wifi});
    EXPECT_EQ(selector->outstandingProbes(), 6);
    connectivity.change({ConnectivityKind::ethernet});  // the run in flight is called off
    // The old answers fall due now, after the network changed, and must not be recorded under the
    // new generation.
    time.clock.advance(1000);
    EXPECT_TRUE(selector->results().isEmpty());
    EXPECT_EQ(selector->outstandingProbes(), 0);
    time.clock.advance(NodeSelector::kDebounceMs + 1000);
    EXPECT_EQ(selector->results().size(), 6);
    for (const ProbeRecord& record : selector->results()) EXPECT_EQ(record.generation, 1);

    // The stored configuration changes while a run's probes are out: their answers
    // are not recorded; the new configuration's own run is.
    selector->requestProbe(QStringLiteral("again"), std::nullopt, std::nullopt, 0);
    const QStringList askedBefore = probes->asked;
    settings.config = countryConfigBase64({{"jp", 1}, {"de", 2}});
    settings.notifyListeners();
    time.clock.advance(2000);  // the new nodes wait for the slots of the old run's probes
    EXPECT_EQ(probes->asked.mid(askedBefore.size()), (QStringList{"de1.test", "de2.test"})) << "jp1 is fresh";
    // These were recorded 1000 ms before the run called "again" was requested, and the clock has
    // moved 2000 ms since, hence 3000.
    for (const char* old : {"jp1.test|443|", "jp2.test|443|", "us1.test|443|"})
        EXPECT_EQ(selector->results().value(QString::fromLatin1(old)).recordedAtMs, time.clock.wallMs() - 3000) << old;
    // The old probes hold their slots for 1000 ms and the new ones take another 1000 ms, so de1 is
    // recorded at this very moment.
    EXPECT_EQ(selector->results().value(QStringLiteral("de1.test|443|")).recordedAtMs, time.clock.wallMs());
}

TEST_F(NodeSelectorTest, AVpnThatComesUpWhileTheTunnelIsDownKeepsItsMeasurementsOutOfTheRanking) {
    connectivity.change({ConnectivityKind::wifi});
    start();
    // Puts 12 s between the first results and the VPN but 2 s between de1's result and the VPN, so
    // the 5 s limit separates them.
    time.clock.advance(10 * kSecond);
    settings.config = countryConfigBase64({{"jp", 3}, {"us", 3}, {"de", 1}});
    settings.notifyListeners();  // de1 is new: measured now
    EXPECT_TRUE(selector->results().contains(QStringLiteral("de1.test|443|")));
    time.clock.advance(2 * kSecond);

    probes->delayMs = 1000;
    // The last argument 0 lets no earlier result count as fresh, so all seven nodes are due to be
    // measured again.
    selector->requestProbe(QStringLiteral("test"), std::nullopt, std::nullopt, 0);
    connectivity.change({ConnectivityKind::wifi, ConnectivityKind::vpn});
    EXPECT_TRUE(selector->vpnInPath());
    EXPECT_EQ(selector->networkGeneration(), 0) << "the network itself did not change";
    EXPECT_FALSE(selector->results().contains(QStringLiteral("de1.test|443|"))) << "measured within the last 5 s";
    EXPECT_EQ(selector->results().size(), 6);
    time.clock.advance(1000);
    // The 13 s are the 10, 2 and 1 the clock moved since the first run; a recorded answer of the
    // called-off run would show 0.
    EXPECT_EQ(selector->results().value(QStringLiteral("jp1.test|443|")).recordedAtMs, time.clock.wallMs() - 13'000)
        << "answers of the called-off run are dropped";

    const int asked = probes->asked.size();
    selector->requestProbe(QStringLiteral("test"), std::nullopt, std::nullopt, 0);
    EXPECT_EQ(probes->asked.size(), asked) << "no probing through another tunnel";
    EXPECT_EQ(reorder(settings.config), settings.config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=vpn-in-path")));

    connectivity.change({ConnectivityKind::wifi});
    time.clock.advance(NodeSelector::kDebounceMs + 1000);
    EXPECT_EQ(count(log, QStringLiteral("(vpn-gone)")), 1);
    EXPECT_TRUE(selector->results().contains(QStringLiteral("de1.test|443|")));
}

TEST_F(NodeSelectorTest, StatusChangesWithinTheDebounceGiveOneRun) {
    start();
    // Old enough for a tunnel-down run to measure the six nodes again, which brings the total to
    // 12.
    time.clock.advance(61 * kSecond);
    holder.set(QStringLiteral("STARTED"), false);
    holder.set(QStringLiteral("STOPPED"), false);
    time.clock.advance(500);
    holder.set(QStringLiteral("STOPPED"), true);
    holder.set(QStringLiteral("STOPPED"), false);
    holder.set(QStringLiteral("INVALID"), false);
    time.clock.advance(NodeSelector::kDebounceMs);
    EXPECT_EQ(count(log, QStringLiteral("(tunnel-down)")), 1);
    EXPECT_EQ(probes->asked.size(), 12);
}

TEST_F(NodeSelectorTest, ProbesStopWhenTheTunnelLeavesTheDownState) {
    start();
    probes->delayMs = 1000;
    selector->requestProbe(QStringLiteral("test"), std::nullopt, std::nullopt, 0);
    holder.set(QStringLiteral("STOPPED"), true);  // a start begins
    time.clock.advance(1000);
    EXPECT_EQ(selector->outstandingProbes(), 0);
    // The times are still those of the first run, 1000 ms back: the answers that came due
    // meanwhile were dropped.
    for (const ProbeRecord& record : selector->results()) EXPECT_EQ(record.recordedAtMs, time.clock.wallMs() - 1000);
    const int asked = probes->asked.size();
    selector->requestProbe(QStringLiteral("test"), std::nullopt, std::nullopt, 0);
    EXPECT_EQ(probes->asked.size(), asked);
}

// jp1 is the failed node and goes last in JP. US leads auto because it holds us2, the best node,
// and the Proxy selector keeps its list.
TEST_F(NodeSelectorTest, ReorderPutsTheBestNodesFirstAndLogsWhatItDid) {
    preferUs2();
    start();
    const QString out = reorder(settings.config);
    EXPECT_EQ(lastConnectLine(),
              QStringLiteral("NodeSelection: connect: reordered=true reason=ok stage=0 promoted=3 failed-last=1 nodes=6"));
    EXPECT_EQ(members(out, "auto"), (QStringList{"US", "JP"}));
    EXPECT_EQ(members(out, "US"), (QStringList{"us2", "us1", "us3"}));
    EXPECT_EQ(members(out, "JP"), (QStringList{"jp2", "jp3", "jp1"}));
    EXPECT_EQ(members(out, "Proxy"), members(settings.config, "Proxy"));
    for (const QString& line : log) EXPECT_FALSE(line.contains(QStringLiteral("us2.test"))) << "no configuration text";
}

TEST_F(NodeSelectorTest, EveryOutcomeButOkAnswersTheInputUnchanged) {
    Json locked = countryConfig({{"jp", 2}});
    // The group is tagged de and the blocked country is DE; the expected entry-locked shows that
    // letter case makes no difference.
    locked["outbounds"].push_back({{"type", "urltest"}, {"tag", "de"}, {"outbounds", {"jp1", "jp2"}}});
    Json alpnError = countryConfig({{"jp", 2}});
    // The 3 is not text, so reading the ALPN list fails. The failure has to end in reason=error
    // with the input returned, not in an exception that reaches the caller.
    alpnError["outbounds"][3]["tls"] = {{"enabled", true}, {"alpn", {"h2", 3}}};
    Json noNodes = Json{{"outbounds", {{{"type", "direct"}, {"tag", "direct-out"}}}}};
    // Only the country of the locked case: the others' country groups are free.
    blockedCountries = {QStringLiteral("DE")};
    start();
    struct Case {
        const char* what;
        QString config;
        QString zone;
        QString line;
    };
    // The counts tell how far a case got: nodes=0 where no usable nodes were read, nodes=6 where
    // the configuration was indexed and the zone refused after that.
    const Case cases[] = {
        {"not Base64", QStringLiteral("%%%"), {}, "reordered=false reason=unparseable stage=0 promoted=0 failed-last=0 nodes=0"},
        {"not an object", QString::fromLatin1(QByteArray("[1]").toBase64()), {}, "reason=unparseable"},
        {"no nodes", EngineConfigDocument::encode(noNodes), {}, "reason=no-nodes stage=0 promoted=0 failed-last=0 nodes=0"},
        {"a zone the member may not use", EngineConfigDocument::encode(locked), QStringLiteral("de"), "reason=entry-locked"},
        {"a zone that names a node", settings.config, QStringLiteral("jp1"), "reason=entry-not-a-group stage=0 promoted=0 failed-last=0 nodes=6"},
        {"nothing to change", settings.config, {}, "reason=order-unchanged"},
        {"an ALPN entry that is not text", EngineConfigDocument::encode(alpnError), {}, "reason=error stage=0 promoted=0 failed-last=0 nodes=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reorder(c.config, c.zone), c.config);
        EXPECT_TRUE(lastConnectLine().contains(c.line)) << lastConnectLine().toStdString();
    }
    NodeSelector detached(collaborators());
    selector.reset();
    struct Out {
        std::optional<QString> text;
    };
    // Shared, because the coroutine writes into it and may finish after the calling statement.
    auto out = std::make_shared<Out>();
    // Everything comes in as a parameter, since a coroutine keeps copies of its parameters while
    // captures would go with the temporary lambda at the end of the statement.
    [](NodeSelector* s, QString c, std::shared_ptr<Out> o) -> QCoro::Task<> {
        QCoro::Task<QString> t = s->reorderForConnect(c, {});
        o->text = co_await std::move(t);
    }(&detached, settings.config, out);
    EXPECT_EQ(out->text, settings.config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=not-attached")));
}

TEST_F(NodeSelectorTest, WithNothingReachableTheConnectProbeMeasuresTheZoneAndRanksAgain) {
    // Set before start(), as the app-open run asks for the status first and probes nothing when it
    // finds the tunnel up. The connect therefore meets an empty result set.
    queriedStatus = QStringLiteral("STARTED");  // the app-open run finds the tunnel up
    start();
    EXPECT_TRUE(probes->asked.isEmpty());
    holder.notifyListeners();  // a status event: the tunnel is down after all
    preferUs2();
    probes->delayMs = 200;
    settings.zone = QStringLiteral("US");
    struct Out {
        std::optional<QString> text;
        qint64 at = 0;
    };
    auto out = std::make_shared<Out>();
    [](NodeSelector* s, QString c, std::shared_ptr<Out> o) -> QCoro::Task<> {
        QCoro::Task<QString> t = s->reorderForConnect(c, QStringLiteral("US"));
        o->text = co_await std::move(t);
        o->at = TimeSource::instance().monotonicMs();
    }(selector.get(), settings.config, out);
    EXPECT_EQ(probes->asked.mid(0, 3), (QStringList{"us1.test", "us2.test", "us3.test"})) << "the zone's nodes first";
    time.clock.advance(NodeSelector::kConnectProbeWaitMs);
    ASSERT_TRUE(out->text);
    // The clock has not moved before this wait, so 200 is both the time and the delay of a probe;
    // with too few answers the wait would have lasted kConnectProbeWaitMs.
    EXPECT_EQ(out->at, 200) << "three reachable nodes end the wait";
    EXPECT_EQ(members(*out->text, "US"), (QStringList{"us2", "us1", "us3"}));
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=ok")));

    // Nodes that never answer: the wait ends after 500 ms and nothing changes.
    selector = nullptr;
    queriedStatus = QStringLiteral("STARTED");
    probes->delayMs = 60 * kSecond;
    start();
    holder.notifyListeners();
    settings.config = countryConfigBase64({{"de", 2}});
    auto slow = std::make_shared<Out>();
    [](NodeSelector* s, QString c, std::shared_ptr<Out> o) -> QCoro::Task<> {
        QCoro::Task<QString> t = s->reorderForConnect(c, QString());
        o->text = co_await std::move(t);
        o->at = TimeSource::instance().monotonicMs();
    }(selector.get(), settings.config, slow);
    // The clock has moved by now, unlike in the first half, so the wait is measured as a
    // difference.
    const qint64 begun = time.clock.monotonicMs();
    time.clock.advance(NodeSelector::kConnectProbeWaitMs);
    ASSERT_TRUE(slow->text);
    EXPECT_EQ(slow->at - begun, NodeSelector::kConnectProbeWaitMs);
    EXPECT_EQ(*slow->text, settings.config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=nothing-reachable")));
}

TEST_F(NodeSelectorTest, FailedReorderedStartsOpenTheBreakerForADayAcrossRestarts) {
    preferUs2();
    start();
    const QString config = settings.config;

    // A failed start counts against the selector if it follows a real reorder, so the test has to
    // be sure that the order changed.
    ASSERT_NE(reorder(config), config);
    startAndEnd("hard");
    EXPECT_EQ(count(log, QStringLiteral("reordered start did not come up (hard=1 soft=0)")), 1);
    // Within 120 s the next start keeps the order it was given.
    EXPECT_EQ(reorder(config), config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=retry-after-failed-start")));
    startAndEnd("hard");  // the retry's start: not a reordered one
    EXPECT_EQ(selector->hardFailures(), 1);

    // Past the retry window, so the configuration is reordered again. This second hard failure
    // opens the breaker.
    time.clock.advance(NodeSelector::kRetryWindowMs + kSecond);
    ASSERT_NE(reorder(config), config);
    startAndEnd("hard");
    EXPECT_TRUE(selector->isBreakerOpen());
    EXPECT_EQ(count(log, QStringLiteral("NodeSelection: breaker open: node selection off until ")), 1);
    EXPECT_EQ(breaker->value, time.clock.wallMs() + NodeSelector::kBreakerDurationMs);
    EXPECT_EQ(reorder(config), config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reordered=false reason=breaker-open stage=0")));

    // A restart reads the stored end time; probing stays off too.
    const int asked = probes->asked.size();
    start();
    EXPECT_TRUE(selector->isBreakerOpen());
    EXPECT_EQ(probes->asked.size(), asked);
    EXPECT_EQ(reorder(config), config);

    time.clock.advance(NodeSelector::kBreakerDurationMs);
    // The stored end is reached, so a new selector starts with the breaker closed, probes again
    // and reorders.
    start();
    EXPECT_FALSE(selector->isBreakerOpen());
    EXPECT_NE(reorder(config), config);
}

TEST_F(NodeSelectorTest, AStoredBreakerEndFurtherAwayThanABreakerIsFromAClockThatMoved) {
    // The clock at a start against the stored end: set back since the breaker
    // opened, the end lies more than a breaker ahead and holds nothing back.
    struct Case {
        const char* name;
        qint64 clockMovesMs;
        bool open;
    };
    // The end is stored as opening time plus one breaker length. Set back 1 ms, the clock sees the
    // length plus 1 ms left, which is too much, so the end is ignored; at 0 exactly one length is
    // left and counts; moved by the whole length, nothing is left.
    const Case cases[] = {
        {"behind by an hour", -3'600'000, false},
        {"behind by a millisecond", -1, false},
        {"equal: just opened", 0, true},
        {"ahead by an hour", 3'600'000, true},
        {"ahead by the whole breaker", NodeSelector::kBreakerDurationMs, false},
    };
    const qint64 openedAt = time.clock.wallMs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        breaker->value = openedAt + NodeSelector::kBreakerDurationMs;
        time.clock.setWallMs(openedAt + c.clockMovesMs);
        EXPECT_EQ(start().isBreakerOpen(), c.open);
    }
}

TEST_F(NodeSelectorTest, ThreeSoftFailuresOpenTheBreakerAndASuccessResetsTheCount) {
    preferUs2();
    start();
    const QString config = settings.config;
    // Advances past the retry window first, or the start after a failure would keep its order. A
    // failing ASSERT_NE leaves the lambda, not the test.
    const auto cycle = [&](const char* how) {
        time.clock.advance(NodeSelector::kRetryWindowMs + kSecond);
        ASSERT_NE(reorder(config), config);
        startAndEnd(how);
    };
    cycle("soft");
    cycle("hard");
    cycle("ok");
    EXPECT_EQ(selector->hardFailures() + selector->softFailures(), 0);
    cycle("hard");
    cycle("soft");
    cycle("soft");
    // One hard and two soft failures make three in total, yet the breaker stays closed because the
    // kinds are counted apart; the third soft one opens it.
    EXPECT_FALSE(selector->isBreakerOpen());
    cycle("soft");
    EXPECT_TRUE(selector->isBreakerOpen());
    // The store is written when the breaker opens, not for the failures before it.
    EXPECT_EQ(breaker->saves, 1);
}

TEST_F(NodeSelectorTest, SuccessfulStartsRaiseTheStageAndThirtyMinutesDownResetIt) {
    preferUs2();
    start();
    const QString config = settings.config;
    reorder(config);
    startAndEnd("ok");
    EXPECT_EQ(selector->stage(), 1);
    reorder(config);
    startAndEnd("ok");
    EXPECT_EQ(selector->stage(), 2);
    // Stage 2: nobody is promoted, the failed node still moves back.
    const QString late = reorder(config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=ok stage=2 promoted=0 failed-last=1")));
    EXPECT_EQ(members(late, "US"), (QStringList{"us1", "us2", "us3"}));
    EXPECT_EQ(members(late, "JP"), (QStringList{"jp2", "jp3", "jp1"}));

    // The tunnel has been down since the last stop for the full limit, so the next connect counts
    // as stage 0 again.
    time.clock.advance(NodeSelector::kStageResetAfterMs);
    reorder(config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("stage=0")));
    EXPECT_EQ(selector->stage(), 0);

    // A start with an unchanged configuration that comes up: stage 2 at once.
    probes->answers.clear();
    start();
    time.clock.advance(NodeSelector::kProbeFreshnessMs);
    reorder(config);
    EXPECT_TRUE(lastConnectLine().contains(QStringLiteral("reason=order-unchanged")));
    startAndEnd("ok");
    EXPECT_EQ(selector->stage(), 2);
}

TEST_F(NodeSelectorTest, AStartLongAfterTheReorderIsNotWatched) {
    preferUs2();
    start();
    reorder(settings.config);
    // One millisecond past the window is enough for the reorder to lose its tie to the start, so
    // the hard failure is not counted.
    time.clock.advance(NodeSelector::kStartWatchWindowMs + 1);
    startAndEnd("hard");
    EXPECT_FALSE(selector->watchActive());
    EXPECT_EQ(selector->hardFailures(), 0);
}

TEST_F(NodeSelectorTest, PausingCallsOffProbesAndResumingProbesWhatIsOlderThanHalfTheLifetime) {
    start();
    time.clock.advance(10 * kSecond);
    probes->delayMs = 1000;
    selector->requestProbe(QStringLiteral("test"), std::nullopt, std::nullopt, 0);
    holder.set(QStringLiteral("STARTED"), false);
    holder.set(QStringLiteral("STOPPED"), false);  // a tunnel-down run is pending
    lifecycle.set(AppLifecycleState::hidden);
    EXPECT_TRUE(selector->paused());
    // The run that was pending would fire now; neither it nor the one in flight may survive the
    // pause.
    time.clock.advance(NodeSelector::kDebounceMs);
    EXPECT_EQ(selector->outstandingProbes(), 0);
    EXPECT_EQ(count(log, QStringLiteral("(tunnel-down)")), 0);

    probes->delayMs = 0;
    const int asked = probes->asked.size();
    // With the 10 s above this makes the results about 100 s old, less than half the lifetime, so
    // resuming asks nothing.
    time.clock.advance(90 * kSecond);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(probes->asked.size(), asked) << "probed 100 s ago";
    lifecycle.set(AppLifecycleState::paused);
    time.clock.advance(400 * kSecond);
    // The inactive state does not end the pause; resumed does, and by then the results are at
    // least 500 s old.
    lifecycle.set(AppLifecycleState::inactive);
    EXPECT_TRUE(selector->paused());
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(count(log, QStringLiteral("(app-resumed)")), 1);
    EXPECT_EQ(probes->asked.size(), asked + 6);
}

TEST_F(NodeSelectorTest, AStatusQueryThatFindsTheTunnelUpHoldsProbingUntilAStatusChange) {
    queriedStatus = QStringLiteral("STARTED");
    start();
    selector->requestProbe(QStringLiteral("test"));
    EXPECT_TRUE(probes->asked.isEmpty());
    // A status event overrides the earlier query, so the request after it asks all six nodes, none
    // of which has a result yet.
    holder.set(QStringLiteral("STOPPED"), false);
    selector->requestProbe(QStringLiteral("test"));
    EXPECT_EQ(probes->asked.size(), 6);
}
