#pragma once

#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/probing/abort_signal.h"
#include "app/connection/probing/probe_node.h"
#include "app/connection/selection/node_selection_session.h"
#include "app/connection/selection/probe_record.h"
#include "app/connection/selection/usable_results.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/async.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/time_source.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;
class ProbeScheduler;
class SettingsProvider;
class ZizProvider;

// Learns in the background which nodes of the member's engine configuration answer
// from this network, and right before a start puts the members of the automatic
// (urltest) groups in a better order. Never changes which zone or node the user
// chose, and never fails a connect: every problem leaves the configuration as it was.
// Reordered starts that fail switch it off for 24 hours, across restarts.
class NodeSelector : public QObject {
    Q_OBJECT
public:
    using Json = EngineConfigDocument::Json;

    static constexpr qint64 kResultLifetimeMs = 900'000;
    static constexpr qint64 kProbeFreshnessMs = 60'000;
    static constexpr qint64 kResumeFreshnessMs = kResultLifetimeMs / 2;
    static constexpr qint64 kDebounceMs = 1'500;
    static constexpr qint64 kConnectProbeWaitMs = 500;
    static constexpr qint64 kBusyGapMs = 5'000;
    static constexpr qint64 kStartWatchWindowMs = 60'000;
    static constexpr qint64 kStageResetAfterMs = 1'800'000;
    static constexpr qint64 kRetryWindowMs = 120'000;
    static constexpr qint64 kBreakerDurationMs = 24LL * 3'600'000;

    // Replaceable for tests; defaults() gives the process's own.
    struct Collaborators {
        std::function<ProbeScheduler&()> scheduler;
        ProbeNodeFunction probeNode;
        std::function<qint64()> now;  // wall clock, milliseconds since the epoch
        // The one-shot connectivity check: the kinds of the active links, or nothing
        // when it fails.
        std::function<std::optional<QList<ConnectivityKind>>()> connectivityCheck;
        std::function<Connectivity*()> connectivityMonitor;  // the change stream; may give nullptr
        std::function<AppLifecycle*()> lifecycle;            // may give nullptr
        std::function<QCoro::Task<std::optional<qint64>>()> loadBreakerUntil;
        std::function<QCoro::Task<bool>(qint64 untilMs)> saveBreakerUntil;

        static Collaborators defaults();
    };

    explicit NodeSelector(Collaborators collaborators = Collaborators::defaults(), QObject* parent = nullptr);
    ~NodeSelector() override;

    // The process's instance, made on first use.
    static NodeSelector& instance();

    // Attaches to the state holders (detaching any earlier attachment): follows
    // tunnel status, stored configuration, connectivity and lifecycle, reads the
    // stored breaker and, once the settings are loaded, probes ("app-open").
    void attach(NodeSelectionSession session);
    // The root view's call when it creates the account holder: the session of these
    // holders, with `statusQuery` asking the host for the tunnel status.
    void attach(ApiProvider& account, SettingsProvider& settings, std::function<QCoro::Task<QString>()> statusQuery,
                ZizProvider& connection);
    void detach();
    bool isAttached() const { return attached_; }

    // The configuration to start with: `base64Config` with its urltest groups
    // reordered for `zone` ("" for automatic), or unchanged. Never fails; logs one
    // "NodeSelection: connect: ..." line saying what it did and why.
    QCoro::Task<QString> reorderForConnect(QString base64Config, QString zone);
    // The same on a decoded document (the preparation keeps one decoded copy for
    // all its steps): answers the reordered document, or `document` itself.
    QCoro::Task<Json> reorderDocument(Json document, QString zone);

    // Starts a probe run unless one is in flight, in which case that one is joined.
    // Completes once the run's probes are submitted.
    QCoro::Task<> requestProbe(QString reason, std::optional<QString> config = std::nullopt,
                               std::optional<std::vector<OutboundNode>> nodes = std::nullopt,
                               std::optional<qint64> freshnessMs = std::nullopt);

    // Results of the current network generation no older than 900 s.
    UsableResults usableResults() const;
    // The same for one probe key, without copying them all; nullptr when not usable.
    const NodeReachability* usableResult(const QString& probeKey) const;

    // Event handlers (the attachment calls them; tests may too).
    void onTunnelStatusChanged();
    void onSettingsChanged();
    void onConnectivityChanged(const QList<ConnectivityKind>& kinds);
    void onLifecycleChanged(AppLifecycleState state);

    // State, for the log and for tests.
    bool isTunnelDown() const;
    bool isBreakerOpen() const;
    bool isActive() const { return attached_ && !isBreakerOpen(); }
    std::optional<qint64> breakerUntilMs() const { return breakerUntil_; }
    int stage() const { return stage_; }
    int networkGeneration() const { return networkGeneration_; }
    int outstandingProbes() const { return outstandingProbes_; }
    bool probeRunInFlight() const { return inFlightRun_.running(); }
    bool vpnInPath() const { return vpnInPath_; }
    bool paused() const { return paused_; }
    bool watchActive() const { return watchActive_; }
    const QHash<QString, ProbeRecord>& results() const { return results_; }
    const std::optional<QString>& lastProbedConfig() const { return lastProbedConfig_; }
    int hardFailures() const { return hardFailures_; }
    int softFailures() const { return softFailures_; }

    // A callback after every probe answer that was stored or came back empty, with
    // the probe key it was for.
    using ResultListener = std::function<void(const QString& probeKey)>;
    int addResultListener(ResultListener listener);
    void removeResultListener(int id);

private:
    struct Outcome;
    struct ProbeSource;

    QCoro::Task<> afterAttach(quint64 attachment);
    QCoro::Task<> probeNodes(QString reason, ProbeSource source, std::optional<std::vector<OutboundNode>> nodes,
                             qint64 freshnessMs);
    QCoro::Task<> probeOne(OutboundNode node, bool highPriority, AbortSignal signal, quint64 attachment, int generation,
                           quint64 configEpoch);
    void recordProbeResult(const std::optional<ProbeResult>& answer, const OutboundNode& node, quint64 attachment,
                           const AbortSignal& signal, int generation, quint64 configEpoch);
    void notifyResultListeners(const QString& probeKey);
    QCoro::Task<Json> reorderDecoded(Json document, QString zone, std::shared_ptr<Outcome> outcome,
                                     std::optional<QString> configText);
    QCoro::Task<> connectProbe(ProbeSource source, std::vector<OutboundNode> nodes);
    QCoro::Task<> requestProbeFrom(QString reason, ProbeSource source, std::optional<std::vector<OutboundNode>> nodes,
                                   std::optional<qint64> freshnessMs);
    void logConnectOutcome(const Outcome& outcome) const;
    void log(const QString& message) const;

    void scheduleProbe(const QString& reason);
    void fireCurrentAbort();
    void dropRecentResults();
    void armStartWatch();
    bool isStartWatchActive();
    void endWatch();
    void onStartSucceeded();
    void onStartFailed();
    int currentStage();
    bool isGroupBlocked(const QString& tag) const;
    qint64 now() const { return collaborators_.now(); }
    ProbeScheduler& scheduler() const { return collaborators_.scheduler(); }

    Collaborators collaborators_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    bool attached_ = false;
    quint64 attachmentId_ = 0;
    NodeSelectionSession session_;
    QList<QMetaObject::Connection> connections_;
    std::optional<QList<ConnectivityKind>> lastStreamKinds_;
    std::optional<QSet<ConnectivityKind>> lastNetworkSet_;
    bool vpnInPath_ = false;
    bool paused_ = false;
    bool statusEventSeen_ = false;
    std::optional<bool> statusQueryResult_;
    QString lastStatus_;

    QHash<QString, ProbeRecord> results_;
    int networkGeneration_ = 0;
    // Moves on when the stored configuration changes: answers of probes started for
    // an earlier configuration are not recorded.
    quint64 configEpoch_ = 0;
    int outstandingProbes_ = 0;
    std::vector<std::pair<int, ResultListener>> resultListeners_;
    int nextListenerId_ = 1;
    std::optional<AbortSignal> currentAbort_;
    SingleFlight<void> inFlightRun_;
    Timer debounceTimer_;
    std::optional<QString> lastProbedConfig_;

    bool tunnelDown_ = true;
    std::optional<qint64> downSince_;
    int stage_ = 0;
    std::optional<qint64> lastReorderAt_;
    bool lastReorderChanged_ = false;
    bool lastReorderWasRetry_ = false;
    bool lastReorderWhileDown_ = true;
    int stageAtLastReorder_ = 0;
    bool watchActive_ = false;
    qint64 watchStartedAt_ = 0;
    std::optional<qint64> busyDroppedAt_;
    bool watchReordered_ = false;
    bool watchSawStarting_ = false;
    int watchStage_ = 0;
    std::optional<qint64> lastFailedReorderedStartAt_;
    int hardFailures_ = 0;
    int softFailures_ = 0;
    std::optional<qint64> breakerUntil_;
};

}  // namespace nimbara
