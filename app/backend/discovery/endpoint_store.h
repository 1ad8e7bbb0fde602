#pragma once

#include "app/backend/discovery/endpoint_candidate.h"
#include "app/backend/transport/endpoint_source.h"
#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/seed_sources.h"
#include "platform/seams/async.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class Preferences;

// What endpoint discovery publishes about itself ("NetworkStatus." plus the name).
enum class NetworkStatus { discovering, connected, offline };
QString networkStatusText(NetworkStatus status);

// The steps the cached-endpoint-first path reports as passed ("DiscoveryStepType."
// plus the name).
enum class DiscoveryStepType { detectingNetwork, checkingPermission, testingCloudflare, testingBitly, testingGithub };
QString discoveryStepTypeText(DiscoveryStepType step);

// Holds the current API endpoint (an HTTPS URL ending in "/v1"), remembers the
// chosen one across launches as its seed, and finds a working one: the remembered
// endpoint first, the built-in initial endpoint during the first launches, then a
// pipeline that checks connectivity, probes the CDN, follows the short link to the
// seed list on the code host or its mirrors and verifies the listed candidates,
// with the compiled-in fallback seeds and the persisted seed pool behind that.
//
// One process-wide instance (shared()); make others with std::make_shared (tests).
// Background work keeps the store alive while it runs.
class EndpointStore : public QObject, public EndpointSource, public std::enable_shared_from_this<EndpointStore> {
    Q_OBJECT
public:
    // Answers whether an endpoint URL works (the start-up sequence passes its
    // batched request). Keep what it captures alive inside the function object: the
    // store holds a copy for the whole run.
    using Probe = std::function<QCoro::Task<bool>(QString endpoint)>;

    static constexpr int kBypassThreshold = 20;
    static constexpr qint64 kCachedSlowMs = 1'500;
    static constexpr qint64 kVerifyLimitMs = 10'000;
    // Listed candidates verified at once; a longer list is cut to its newest seeds
    // (as the seed pool keeps them), so a seed list cannot open connections without
    // bound.
    static constexpr int kMaxListedCandidates = 64;

    EndpointStore();
    ~EndpointStore() override;

    // The process-wide instance.
    static std::shared_ptr<EndpointStore> shared();

    // Opens the preferences when not yet open, then restoreEndpoint().
    QCoro::Task<> init();
    // A valid override becomes the endpoint; a rejected one leaves App offline;
    // otherwise the stored seed's URL, when it has one.
    void restoreEndpoint();
    // One discovery run; a call during a run returns at once. Never throws.
    QCoro::Task<> discoverEndpoint(Probe probe = {});
    // Stores the seed, then makes `url` the endpoint.
    void saveEndpoint(const QString& seed, const QString& url);
    // Appends to the network log (and the developer log, tag "NetworkManager").
    void log(const QString& line);

    // The override check. `set` without `url`: set but rejected (and logged).
    struct ConfiguredEndpoint {
        bool set = false;
        std::optional<QString> url;
    };
    ConfiguredEndpoint configuredEndpoint();

    // EndpointSource.
    std::optional<QString> endpoint() const override { return endpoint_; }
    bool offline() const override { return offline_; }
    bool discovering() const override { return discovering_; }
    std::optional<DiscoveryFailure> lastFailure() const override { return lastFailure_; }
    void clearLastFailure() override { lastFailure_.reset(); }
    void recordFailure(DiscoveryFailureReason reason, const std::optional<QString>& detail) override;
    QCoro::Task<> ensureEndpoint() override;

    // The memo of endpoints without the batched start-up route.
    bool noBootstrapMemoValid(const QString& endpoint);
    void rememberNoBootstrap(const QString& endpoint);
    void dropNoBootstrapMemo(const QString& endpoint);

    // State, for the start-up sequence, diagnostics and tests.
    Preferences* preferences() const;
    const NetworkLog& networkLog() const { return *log_; }
    int runs() const { return runs_; }
    bool appOpenCounted() const { return appOpenCounted_; }
    bool firstPartyContent() const { return firstPartyContent_; }
    const std::optional<QString>& seedContent() const { return seedContent_; }
    const std::map<QString, bool>& fallbackVerified() const { return fallbackVerified_; }
    bool fallbackPreverificationRunning() const;
    bool seedPoolRefreshScheduled() const { return refreshTimer_.id != 0; }
    SeedSources& seedSources() { return sources_; }

    // Candidates of the compiled-in fallback seeds, in their order.
    std::vector<EndpointCandidate> fallbackCandidates();

signals:
    void statusEvent(nimbara::NetworkStatus status);
    // A step started or ended, a candidate batch started, or a run finished.
    void progressEvent();

private:
    enum class RunEnd { done, endOfRun };

    QCoro::Task<> ensurePreferences();
    QCoro::Task<RunEnd> runSteps(Probe probe);
    QCoro::Task<RunEnd> runPipeline();
    QCoro::Task<bool> probeCachedEndpoint(Probe probe);
    QCoro::Task<std::optional<QString>> detectNetworkType();
    QCoro::Task<> discoverFromSeeds();
    QCoro::Task<std::optional<EndpointCandidate>> verifyBatch(std::vector<EndpointCandidate> candidates);
    void startFallbackPreverification();
    void scheduleSeedPoolRefresh();
    void connected();
    void wentOffline();
    void publish(NetworkStatus status);
    void removeStoredEndpoint();
    // The launch count reaches the preference file after the run, on the next turn
    // of the event loop: a synchronous file write must hold up neither the batch
    // leaving nor its answer being read (on a busy machine it costs a round trip).
    void writeLaunchCountAfterRun();
    void flushLaunchCount();

    // A timer of the time source that was current when it started.
    struct PendingTimer {
        TimeSource* source = nullptr;
        TimerId id = 0;
    };
    void startTimer(PendingTimer& timer, qint64 ms, std::function<void()> callback);
    void cancelTimer(PendingTimer& timer);

    friend QCoro::Task<> preverifyFallbacks(std::shared_ptr<EndpointStore> store, int generation,
                                            std::shared_ptr<detail::Outcome<void>> outcome);
    friend QCoro::Task<> refreshSeedPool(std::shared_ptr<EndpointStore> store);

    std::optional<QString> endpoint_;
    bool discovering_ = false;
    bool appOpenCounted_ = false;
    qint64 launchCount_ = 0;
    bool launchCountPending_ = false;
    int runs_ = 0;
    bool firstPartyContent_ = false;
    bool offline_ = false;
    std::optional<DiscoveryFailure> lastFailure_;
    std::shared_ptr<NetworkLog> log_ = std::make_shared<NetworkLog>();
    SeedSources sources_{log_};
    std::optional<QString> seedContent_;
    std::map<QString, bool> fallbackVerified_;
    std::shared_ptr<detail::Outcome<void>> fallbackPreverification_;
    int fallbackGeneration_ = 0;
    PendingTimer refreshTimer_;
    PendingTimer slowTimer_;
};

}  // namespace nimbara
