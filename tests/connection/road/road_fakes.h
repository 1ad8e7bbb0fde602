/*
 * Replaces everything the road talks to with objects in memory: a RoadRig owns a manual clock and
 * five fakes, and ports() hands out pointers to them. Tests set plain fields to choose an answer,
 * then read counters and lists to see what was called. Holds and the clock decide when an
 * asynchronous call goes on, so a test can act while one is under way.
 */
#pragma once

// Recording stand-ins for the holders and the page the road reaches.

#include "app/connection/road/road_ports.h"
#include "platform/seams/time_source.h"
#include "support/held_answer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace nimbara::test {

// The fakes answer copies: QCoro moves out of a member named in co_return, which
// would leave the fake empty for the next call.
template <typename T>
T copyOf(const T& value) {
    return value;
}

// Setting current directly imitates a change from outside: it adds no toggle and does not count in
// ups.
struct FakeTunnel : RoadTunnel {
    QString current = QStringLiteral("STOPPED");
    // What a start leaves and how long the host takes to answer.
    QString afterStart = QStringLiteral("STARTED");
    QString afterStop = QStringLiteral("STOPPED");
    // Applies to stops as well as starts, and begins after the hold has been passed.
    qint64 answerMs = 0;
    // Concerns starts only. The toggle is recorded before the throw, so starts() counts a refused
    // start too.
    bool startThrows = false;
    Hold startHold;  // the host's answer to a start
    Hold stopHold;
    Hold modeHold;
    std::vector<std::optional<QString>> toggles;  // the configuration of each start, none for a stop
    std::vector<bool> selectedModes;
    int logClears = 0;
    quint64 ups = 0;  // starts that brought the tunnel up

    QString status() const override { return current; }
    quint64 connections() const override { return ups; }
    // The direction comes from current, not from config: a toggle of a STARTED tunnel is a stop
    // even when a configuration is passed. It is fixed and recorded before the first wait, so
    // tests see a toggle that is still unanswered, and a change of current meanwhile does not turn
    // it round.
    QCoro::Task<> toggle(std::optional<QString> config, bool) override {
        const bool stopping = current == QLatin1String("STARTED");
        toggles.push_back(stopping ? std::nullopt : config);
        Hold& hold = stopping ? stopHold : startHold;
        co_await hold.pass();
        if (answerMs > 0) co_await TimeSource::instance().sleep(answerMs);
        if (stopping) {
            current = afterStop;
        } else {
            if (startThrows) throw std::runtime_error("start refused");
            // Counts only a step into STARTED; a start that leaves STOPPED or STARTING does not
            // raise it.
            if (afterStart == QLatin1String("STARTED") && current != afterStart) ++ups;
            current = afterStart;
        }
    }
    QCoro::Task<bool> selectRouteMode(bool global) override {
        selectedModes.push_back(global);
        co_await modeHold.pass();
        co_return false;
    }
    void clearLogs() override { ++logClears; }
    // A stop is stored as an empty optional and adds 0, so a start, a stop and a start give 2.
    int starts() const {
        int n = 0;
        for (const auto& t : toggles) n += t.has_value();
        return n;
    }
};

// The flags and the expiry text are independent of each other, so a test that needs them to agree
// must set each of them.
struct FakeAccount : RoadAccount {
    bool signedIn = true;
    bool member = true;
    bool expiredFlag = false;
    bool cachedExpired = false;
    std::optional<QString> expiry;
    std::optional<QString> expiryAfterRefresh;  // set: a refresh brings this text
    bool refreshThrows = false;
    qint64 refreshMs = 0;  // how long a refresh takes
    // Differs from the fetched text, so a toggle or lastConfig() shows which call the
    // configuration came from.
    std::optional<QString> cachedConfig = QStringLiteral("Y2FjaGVk");
    std::optional<QString> fetchedConfig = QStringLiteral("ZnJlc2g=");
    int refreshes = 0;
    int cachedReads = 0;
    // One entry for each fetch, holding its save argument. Nothing is added to saved here, even
    // for true.
    std::vector<bool> fetchSaves;
    int forcedFetches = 0;
    QStringList saved;
    Hold refreshHold;
    Hold configHold;  // every configuration call: cached, fetched and forced
    Hold saveHold;

    bool isSignedIn() const override { return signedIn; }
    bool isMember() const override { return member; }
    bool isMembershipExpired() const override { return expiredFlag; }
    bool isCachedMembershipExpired() const override { return cachedExpired; }
    std::optional<QString> membershipExpiryText() const override { return expiry; }
    QCoro::Task<> refreshMembership() override {
        // Counted before the wait, so a refresh that is parked or fails is counted too. The throw
        // below comes before the expiry is replaced, so a failed refresh keeps the old text.
        ++refreshes;
        co_await refreshHold.pass();
        if (refreshMs > 0) co_await TimeSource::instance().sleep(refreshMs);
        if (refreshThrows) throw std::runtime_error("offline");
        if (expiryAfterRefresh) expiry = expiryAfterRefresh;
        co_return;
    }
    QCoro::Task<std::optional<QString>> getEngineConfig() override {
        ++cachedReads;
        co_await configHold.pass();
        // Read after the hold, so a text set while the call is parked is the one it answers.
        co_return copyOf(cachedConfig);
    }
    QCoro::Task<std::optional<QString>> fetchEngineConfig(bool save) override {
        fetchSaves.push_back(save);
        co_await configHold.pass();
        co_return copyOf(fetchedConfig);
    }
    QCoro::Task<std::optional<QString>> refreshEngineConfig() override {
        // The answer is the same text as from fetchEngineConfig(); only the counters tell the two
        // calls apart.
        ++forcedFetches;
        co_await configHold.pass();
        co_return copyOf(fetchedConfig);
    }
    QCoro::Task<> saveEngineConfig(QString config) override {
        // Here the hold comes first, so a save that is still waiting does not appear in saved.
        co_await saveHold.pass();
        saved << config;
    }
};

struct FakeSettings : RoadSettings {
    std::optional<QString> zone;
    bool global = false;
    std::optional<QString> cachedExpiry;
    Hold writeHold;
    std::optional<QString> selectedZone() const override { return zone; }
    bool routeModeGlobal() const override { return global; }
    QCoro::Task<> setSelectedZone(std::optional<QString> z) override {
        zone = z;
        co_return;
    }
    QCoro::Task<> setRouteModeGlobal(bool g) override {
        // Set before the hold, so routeModeGlobal() already gives the new mode while the write is
        // pending. A zone change does not wait at all.
        global = g;
        co_await writeHold.pass();
    }
    std::optional<QString> cachedMembershipExpiry() const override { return cachedExpiry; }
};

// Marks what it did so the tests can see which configuration reached the start.
struct FakePreparer : RoadPreparer {
    Hold hold;
    int preparations = 0;
    QCoro::Task<QString> prepareConfig(QString config, bool global, std::optional<QString> zone) override {
        ++preparations;
        co_await hold.pass();
        // The text Y2FjaGVk with global false and no zone gives prepared(Y2FjaGVk,rules,auto). One
        // arg() call fills in all three values, so a percent sign in one of them is not taken for
        // a place marker.
        co_return QStringLiteral("prepared(%1,%2,%3)")
            .arg(config, global ? QStringLiteral("global") : QStringLiteral("rules"), zone.value_or(QStringLiteral("auto")));
    }
    QString disableEngineCacheFile(const QString& config) override { return QStringLiteral("nocache(%1)").arg(config); }
};

struct FakeView : RoadView {
    // Separate from context, so a test can take away one kind of mounting and leave the other.
    bool state = true;
    bool context = true;
    bool online = true;
    // False makes text() answer nothing; true gives the English text back unchanged.
    bool catalogue = true;
    QStringList errors;
    QStringList warnings;
    QStringList rootWarnings;
    // Runs parallel to rootWarnings, with one entry for each. The duration given to showWarning()
    // is not kept.
    std::vector<qint64> rootWarningMs;
    QStringList locations;
    std::vector<RoadHaptic> haptics;
    int slowWatches = 0;
    int rebuilds = 0;
    Hold onlineHold;

    bool stateMounted() const override { return state; }
    bool contextMounted() const override { return context; }
    QCoro::Task<bool> hasInternetConnection() override {
        // Read before the wait: the view may go with its page meanwhile.
        const bool answer = online;
        co_await onlineHold.pass();
        co_return answer;
    }
    void showError(const QString& text) override { errors << text; }
    void showWarning(const QString& text, qint64) override { warnings << text; }
    void showRootWarning(const QString& text, qint64 ms) override {
        rootWarnings << text;
        rootWarningMs.push_back(ms);
    }
    void go(const QString& location) override { locations << location; }
    void haptic(RoadHaptic kind) override { haptics.push_back(kind); }
    void watchSlowConnect() override { ++slowWatches; }
    std::optional<QString> text(const QString& english) const override {
        if (!catalogue) return std::nullopt;
        return english;
    }
    void changed() override { ++rebuilds; }
};

struct RoadRig {
    // Declared first, so the clock is there before the fakes are built and goes after them.
    ScopedManualClock clock;
    FakeTunnel tunnel;
    FakeAccount account;
    FakeSettings settings;
    FakePreparer preparer;
    FakeView view;
    // The pointers lead into this rig, so it must stay in place and outlive whatever received
    // them. Each call builds a new RoadPorts, so a test can set one pointer to null without
    // changing the rig.
    RoadPorts ports() { return RoadPorts{&tunnel, &account, &settings, &preparer, &view}; }
    void advance(qint64 ms) { clock.clock.advance(ms); }
};

}  // namespace nimbara::test
