/*
 * Decides when the nodes of a configuration are measured and uses the results to reorder its
 * member lists before a connect. Status, settings, network and lifecycle events lead to
 * requestProbe(), probeNodes() starts one probeOne() per node, and recordProbeResult() fills
 * results_, which reorderDecoded() reads through usableResult(). Each reorder leaves notes that
 * onTunnelStatusChanged() turns into a watch on the next start. A start that comes up moves the
 * stage on, and repeated failures open a breaker that stops both probing and reordering. attach()
 * must come first, and coroutines check a weak copy of life_ after a wait before they touch
 * members.
 */
#include "app/connection/selection/node_selector.h"

#include "app/connection/probing/probe_keys.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/apply_node_order.h"
#include "app/connection/selection/rank_group_members.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"

#include <QDateTime>

#include <coroutine>

namespace nimbara {

namespace {

const QString kTag = QStringLiteral("NodeSelection");

// A result recorded "in the future" (the clock went back since) is no longer known
// to be fresh.
bool isWithinLifetime(qint64 ageMs) { return ageMs >= 0 && ageMs <= NodeSelector::kResultLifetimeMs; }
const QString kStopped = QStringLiteral("STOPPED");
const QString kInvalid = QStringLiteral("INVALID");
const QString kStarting = QStringLiteral("STARTING");
const QString kStarted = QStringLiteral("STARTED");

bool stoppedLike(const QString& status) { return status == kStopped || status == kInvalid; }

// The kind `other` counts as a VPN: a list that holds it ends a probe run and sets vpnInPath_, and
// it is left out of the network set that onConnectivityChanged() compares.
bool isVpnKind(ConnectivityKind kind) { return kind == ConnectivityKind::vpn || kind == ConnectivityKind::other; }

// "de" and "DE" pass, "auto" and "d1" do not. Only tags of this form are put to the country test
// in isGroupBlocked().
bool isTwoAsciiLetters(const QString& tag) {
    if (tag.size() != 2) return false;
    for (const QChar ch : tag) {
        const char16_t c = ch.unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

// Gives no value when the store cannot be opened, and afterAttach() then keeps the breaker it has
// in memory.
QCoro::Task<std::optional<qint64>> loadStoredBreaker() {
    Preferences* preferences = co_await Preferences::open();
    if (!preferences) co_return std::nullopt;
    co_return preferences->getInt(QString(prefkeys::nodeSelectionBreakerUntilMs));
}

QCoro::Task<bool> saveStoredBreaker(qint64 untilMs) {
    Preferences* preferences = co_await Preferences::open();
    if (!preferences) co_return false;
    co_return co_await preferences->setInt(QString(prefkeys::nodeSelectionBreakerUntilMs), untilMs);
}

// Swallows whatever a background task throws.
QCoro::Task<> quietly(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// onStartFailed() does not await this task, so the function is taken by value and lives in the
// coroutine frame until the save ends. A failed save leaves the breaker in memory in force.
QCoro::Task<> saveQuietly(std::function<QCoro::Task<bool>(qint64)> save, qint64 untilMs) {
    try {
        QCoro::Task<bool> saving = save(untilMs);
        co_await std::move(saving);
    } catch (...) {
    }
}

// The connect probe's wait: ended by its timer, its result listener or the run.
struct ProbeWait {
    bool done = false;
    std::coroutine_handle<> handle;
    // The timer, the listener and the run may all call this; only the first call counts. `done` is
    // set and the handle taken out before the resume, so a call made from inside the resumed code
    // returns at once and the coroutine is not resumed twice.
    void finish() {
        if (done) return;
        done = true;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};
struct ProbeWaitAwaiter {
    std::shared_ptr<ProbeWait> wait;
    // finish() may have run before the wait begins. Suspending then would be for good, because
    // finish() acts once and had no handle to resume.
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
    void await_resume() const noexcept {}
};

}  // namespace

// What one reorder did, for its log line.
struct NodeSelector::Outcome {
    // RankResult::kOk means the document has a new order, and reorderForConnect() encodes only on
    // that value. Other texts tell why the configuration was left as it came.
    QString reason;
    int stage = 0;
    int promoted = 0;
    int failed = 0;
    int nodes = 0;
};

// The configuration a probe run works from: a text, or an index made already.
struct NodeSelector::ProbeSource {
    // When neither text nor index is set, probeNodes() reads the stored configuration of the
    // session. When an index is set, the text is not looked at.
    std::optional<QString> text;
    std::shared_ptr<const EngineConfigIndex> index;
};

// The lambdas look up their singleton or plugin at the time of the call, so building a selector
// does not touch any of them.
NodeSelector::Collaborators NodeSelector::Collaborators::defaults() {
    Collaborators c;
    c.scheduler = []() -> ProbeScheduler& { return ProbeScheduler::instance(); };
    c.probeNode = [](QString server, int port, AbortSignal cancel, QStringList alpn, std::optional<QString> name) {
        // The qualified name reaches the free function; a plain probeNode would name the
        // Collaborators member here.
        return nimbara::probeNode(std::move(server), port, std::move(cancel), std::move(alpn), std::move(name));
    };
    c.now = [] { return TimeSource::instance().wallMs(); };
    c.connectivityCheck = [] { return plugin<Connectivity>().activeKinds(); };
    c.connectivityMonitor = []() -> Connectivity* { return &plugin<Connectivity>(); };
    c.lifecycle = []() -> AppLifecycle* { return &plugin<AppLifecycle>(); };
    c.loadBreakerUntil = &loadStoredBreaker;
    c.saveBreakerUntil = &saveStoredBreaker;
    return c;
}

NodeSelector::NodeSelector(Collaborators collaborators, QObject* parent)
    : QObject(parent), collaborators_(std::move(collaborators)) {}

// Suspended coroutines hold weak copies of life_. Once it is reset they see it expired and return
// before they use a member of the destroyed selector.
NodeSelector::~NodeSelector() {
    detach();
    life_.reset();
}

NodeSelector& NodeSelector::instance() {
    static NodeSelector* selector = new NodeSelector;  // lives for the process
    return *selector;
}

void NodeSelector::log(const QString& message) const { logEvent(QStringLiteral("NodeSelection: ") + message, kTag); }

// --- attachment ---

void NodeSelector::attach(NodeSelectionSession session) {
    // Drops the connections of an earlier session first; otherwise its notifiers would go on
    // calling the handlers beside the new ones.
    detach();
    session_ = std::move(session);
    attached_ = true;
    // A new number for each attachment lets answers and coroutines of an earlier one be recognised
    // as stale, even though attached_ is true again.
    const quint64 attachment = ++attachmentId_;
    // Needs session_ and attached_ to be set already, since isTunnelDown() answers false without
    // them. The value is the baseline for the edges that onTunnelStatusChanged() looks for.
    tunnelDown_ = isTunnelDown();
    // How long the tunnel has been down is not known yet, so currentStage() has nothing to reset
    // the stage by until a change to down is seen.
    downSince_.reset();
    lastStatus_ = session_.status ? session_.status() : QString();
    statusEventSeen_ = false;
    statusQueryResult_.reset();
    paused_ = false;

    if (session_.connection)
        connections_ << connect(session_.connection, &ChangeNotifier::changed, this, &NodeSelector::onTunnelStatusChanged);
    if (session_.settings)
        connections_ << connect(session_.settings, &ChangeNotifier::changed, this, &NodeSelector::onSettingsChanged);
    if (Connectivity* monitor = collaborators_.connectivityMonitor ? collaborators_.connectivityMonitor() : nullptr) {
        lastStreamKinds_.reset();
        connections_ << connect(monitor, &Connectivity::kindsChanged, this, [this](const QList<ConnectivityKind>& kinds) {
            // The stream passes a list on only when it differs from the one before.
            if (lastStreamKinds_ && *lastStreamKinds_ == kinds) return;
            lastStreamKinds_ = kinds;
            onConnectivityChanged(kinds);
        });
    }
    if (AppLifecycle* lifecycle = collaborators_.lifecycle ? collaborators_.lifecycle() : nullptr)
        connections_ << connect(lifecycle, &AppLifecycle::stateChanged, this, &NodeSelector::onLifecycleChanged);

    // Not awaited. The connections are made before it, so events that arrive while it waits for
    // the stores are handled.
    afterAttach(attachment);
}

// The stored breaker is read before the first probe request, so a breaker from an earlier process
// can hold that probe back. The two waits have their own try blocks: a failed breaker load still
// leads on to the settings and the probe.
QCoro::Task<> NodeSelector::afterAttach(quint64 attachment) {
    const std::weak_ptr<int> life = life_;
    try {
        if (collaborators_.loadBreakerUntil) {
            QCoro::Task<std::optional<qint64>> loading = collaborators_.loadBreakerUntil();
            const std::optional<qint64> until = co_await std::move(loading);
            // Only life is checked here, not the attachment: the breaker belongs to the selector
            // and holds for a newer session as well.
            if (life.expired()) co_return;
            if (until) breakerUntil_ = *until;
        }
    } catch (...) {
    }
    // Needed again after the catch, because an exception out of the wait skips the check inside
    // the try block.
    if (life.expired()) co_return;
    try {
        if (session_.settingsLoaded) {
            QCoro::Task<> loaded = session_.settingsLoaded();
            co_await std::move(loaded);
        }
    } catch (...) {
    }
    // If attach() ran again meanwhile, its own afterAttach() makes the request for the new
    // session.
    if (life.expired() || !attached_ || attachmentId_ != attachment) co_return;
    QCoro::Task<> run = requestProbe(QStringLiteral("app-open"));
    co_await std::move(run);
}

// Ends the events, the pending timer and the running probes, but keeps the results, the stage, the
// failure counts and the breaker, which carry over to the next attach().
void NodeSelector::detach() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    debounceTimer_.cancel();
    fireCurrentAbort();
    attached_ = false;
}

// A stopped tunnel with the busy flag set is not down, since a start or stop is under way. Without
// an attachment or a status source the answer is false, which keeps probes from starting.
bool NodeSelector::isTunnelDown() const {
    if (!attached_ || !session_.status) return false;
    return stoppedLike(session_.status()) && !(session_.busy && session_.busy());
}

bool NodeSelector::isBreakerOpen() const {
    if (!breakerUntil_) return false;
    // An end further away than a whole breaker was set while the clock was ahead.
    const qint64 left = *breakerUntil_ - now();
    // An end that is exactly now counts as closed. An end exactly kBreakerDurationMs away, as
    // onStartFailed() sets it, counts as open.
    return left > 0 && left <= kBreakerDurationMs;
}

// --- probing ---

QCoro::Task<> NodeSelector::requestProbe(QString reason, std::optional<QString> config,
                                         std::optional<std::vector<OutboundNode>> nodes,
                                         std::optional<qint64> freshnessMs) {
    return requestProbeFrom(std::move(reason), ProbeSource{std::move(config), nullptr}, std::move(nodes), freshnessMs);
}

QCoro::Task<> NodeSelector::requestProbeFrom(QString reason, ProbeSource source,
                                             std::optional<std::vector<OutboundNode>> nodes,
                                             std::optional<qint64> freshnessMs) {
    const qint64 freshness = freshnessMs.value_or(kProbeFreshnessMs);
    // The lambda is not a coroutine itself: it hands copies to probeNodes(), whose frame keeps
    // them, so the run does not depend on the factory staying alive. quietly() keeps an exception
    // of the run from reaching the awaiting caller.
    std::function<QCoro::Task<>()> factory = [this, reason, source, nodes, freshness] {
        return quietly(probeNodes(reason, source, nodes, freshness));
    };
    QCoro::Task<> run = inFlightRun_.run(std::move(factory));
    co_await std::move(run);
}

// Returns once the probes are started, without waiting for their answers; outstandingProbes_ tells
// how many are still open. Conditions are checked again after the host query and after the
// connectivity check, because events may have changed them in between.
QCoro::Task<> NodeSelector::probeNodes(QString reason, ProbeSource source,
                                       std::optional<std::vector<OutboundNode>> givenNodes, qint64 freshnessMs) {
    const std::weak_ptr<int> life = life_;
    if (!attached_ || isBreakerOpen() || !isTunnelDown() || paused_) co_return;
    const quint64 attachment = attachmentId_;

    // Until a status event has arrived, the status text alone is not enough, so the host is asked
    // and the answer kept for the attachment. If the query throws, nothing is kept and the next
    // run asks again.
    if (!statusEventSeen_) {
        if (!statusQueryResult_ && session_.statusQuery) {
            QCoro::Task<QString> query = session_.statusQuery();
            const QString status = co_await std::move(query);
            if (life.expired() || !attached_ || attachmentId_ != attachment) co_return;
            statusQueryResult_ = stoppedLike(status);
            if (!isTunnelDown()) co_return;
        }
        // An event that came in during the query outranks its answer. With no query function the
        // optional stays empty, which is not equal to false, so the run goes on.
        if (!statusEventSeen_ && statusQueryResult_ == false) co_return;
    }

    std::shared_ptr<const EngineConfigIndex> index = source.index;
    if (!index) {
        const bool stored = !source.text;
        const QString text = stored ? (session_.storedConfig ? session_.storedConfig() : QString()) : *source.text;
        if (text.isEmpty()) co_return;
        std::optional<EngineConfigIndex> parsed = EngineConfigIndex::fromBase64(text);
        if (!parsed || parsed->nodes().empty()) co_return;
        index = std::make_shared<const EngineConfigIndex>(std::move(*parsed));
        // Remembered only for stored text that parsed and has nodes. onSettingsChanged() compares
        // with it to tell a new configuration from other settings changes.
        if (stored) lastProbedConfig_ = text;
    } else if (index->nodes().empty()) {
        co_return;
    }

    // Taken before the kinds are read, so a network change reported during that read makes the
    // comparison below fail.
    const int generation = networkGeneration_;
    const std::optional<QList<ConnectivityKind>> kinds =
        collaborators_.connectivityCheck ? collaborators_.connectivityCheck() : std::nullopt;
    // Kinds that cannot be told end the run; an empty list does not.
    if (!kinds) co_return;
    for (const ConnectivityKind kind : *kinds)
        if (isVpnKind(kind)) co_return;
    if (!attached_ || attachmentId_ != attachment || !isTunnelDown() || paused_ || vpnInPath_ ||
        generation != networkGeneration_)
        co_return;

    // Runs share one signal until fireCurrentAbort() takes it out, so a single fire calls off the
    // probes of all of them. The next run after that makes a fresh one.
    if (!currentAbort_) currentAbort_ = AbortSignal();
    const AbortSignal signal = *currentAbort_;

    struct Candidate {
        OutboundNode node;
        bool high;
    };
    std::vector<Candidate> candidates;
    QSet<QString> seen;
    // The first entry of a probe key wins, so the order of the three sources below sets the
    // priority. A node that is in the zone and also in the full list is entered once, as high; two
    // nodes with the same key get one probe.
    auto consider = [&](const OutboundNode& node, bool high) {
        const QString key = probeKey(node);
        if (seen.contains(key)) return;
        seen.insert(key);
        candidates.push_back({node, high});
    };
    if (givenNodes)
        for (const OutboundNode& node : *givenNodes) consider(node, true);
    QString zone = session_.selectedZone ? session_.selectedZone() : QString();
    // An empty zone stands for the group "auto", the same default as in reorderDecoded(), so the
    // nodes probed first are those that a connect will rank.
    if (zone.isEmpty()) zone = QStringLiteral("auto");
    for (const OutboundNode& node : index->nodesReachableFrom(zone)) consider(node, true);
    for (const OutboundNode& node : index->nodes()) consider(node, false);

    const qint64 at = now();
    const quint64 epoch = configEpoch_;
    int submitted = 0;
    for (const Candidate& candidate : candidates) {
        const auto record = results_.constFind(probeKey(candidate.node));
        // With a freshness of 60000 ms, a record that is 59999 ms old is skipped and one that is
        // 60000 ms old is measured again.
        if (record != results_.cend() && record->generation == networkGeneration_ && at - record->recordedAtMs < freshnessMs)
            continue;
        // Counted before the call, because probeOne() may run to its end, and take the count down
        // again, before it returns.
        ++outstandingProbes_;
        ++submitted;
        probeOne(candidate.node, candidate.high, signal, attachment, generation, epoch);
        // A probe that ends at once also calls the listeners, and code resumed from there could
        // have destroyed the selector.
        if (life.expired()) co_return;
    }
    if (submitted > 0)
        log(QStringLiteral("probing %1/%2 nodes (%3)").arg(submitted).arg(candidates.size()).arg(reason));
}

// probeNodes() does not await this, so the arguments are taken by value and live in the frame. The
// attachment, generation and epoch are those of the start of the run, for recordProbeResult() to
// compare with the current ones.
QCoro::Task<> NodeSelector::probeOne(OutboundNode node, bool highPriority, AbortSignal signal, quint64 attachment,
                                     int generation, quint64 configEpoch) {
    const std::weak_ptr<int> life = life_;
    ProbeNodeFunction probe = collaborators_.probeNode;
    std::function<QCoro::Task<ProbeResult>(AbortSignal)> task = [node, probe](AbortSignal cancel) {
        return probeNodeBounded(node, std::move(cancel), probe);
    };
    QCoro::Task<std::optional<ProbeResult>> run =
        scheduler().run<ProbeResult>(signal, highPriority, std::move(task), nodeProbeTaskKey(node));
    const std::optional<ProbeResult> answer = co_await std::move(run);
    if (life.expired()) co_return;
    // Comes before the result is recorded, so listeners find a count that no longer includes this
    // probe.
    --outstandingProbes_;
    recordProbeResult(answer, node, attachment, signal, generation, configEpoch);
}

void NodeSelector::recordProbeResult(const std::optional<ProbeResult>& answer, const OutboundNode& node,
                                     quint64 attachment, const AbortSignal& signal, int generation,
                                     quint64 configEpoch) {
    const QString key = probeKey(node);
    if (!answer || answer->error == ProbeResult::kAborted) {
        // Nothing is stored for a probe that was called off, and an older record for the key
        // stays. Listeners still hear of the key, so that connectProbe() can count it anew.
        notifyResultListeners(key);
        return;
    }
    // Measured under other conditions: another network, the tunnel up, another
    // attachment, a run that was called off, or a configuration replaced meanwhile.
    if (signal.fired() || generation != networkGeneration_ || !attached_ || attachment != attachmentId_ ||
        !isTunnelDown() || configEpoch != configEpoch_)
        return;
    // Unreachable answers are stored too; the ranking needs them to put failed nodes last. The age
    // counts from the answer, not from the start of the probe, and a newer answer replaces the
    // older one.
    results_.insert(key, ProbeRecord{NodeReachability::of(*answer), now(), generation});
    notifyResultListeners(key);
}

void NodeSelector::notifyResultListeners(const QString& probeKey) {
    // Works on a copy, because a listener may change the list during the loop: the one of
    // connectProbe() can resume that coroutine, which then removes the very listener that is
    // running.
    const auto listeners = resultListeners_;
    for (const auto& [id, listener] : listeners) listener(probeKey);
}

int NodeSelector::addResultListener(ResultListener listener) {
    const int id = nextListenerId_++;
    resultListeners_.emplace_back(id, std::move(listener));
    return id;
}

void NodeSelector::removeResultListener(int id) {
    std::erase_if(resultListeners_, [id](const auto& entry) { return entry.first == id; });
}

// Expired records are passed over, not erased; they stay in results_ until a new answer replaces
// them or the results are dropped.
UsableResults NodeSelector::usableResults() const {
    UsableResults usable;
    const qint64 at = now();
    for (auto it = results_.cbegin(); it != results_.cend(); ++it) {
        if (it->generation == networkGeneration_ && isWithinLifetime(at - it->recordedAtMs))
            usable.insert(it.key(), it->reachability);
    }
    return usable;
}

// The pointer leads into results_ and holds only until that table next changes, so use it at once
// and do not keep it across a co_await. Null means not measured, too old or measured on another
// network.
const NodeReachability* NodeSelector::usableResult(const QString& probeKey) const {
    const auto it = results_.constFind(probeKey);
    if (it == results_.cend() || it->generation != networkGeneration_ || !isWithinLifetime(now() - it->recordedAtMs))
        return nullptr;
    return &it->reachability;
}

void NodeSelector::scheduleProbe(const QString& reason) {
    // The timer is cancelled by detach(), when the app is hidden or paused and when the tunnel
    // stops being down. The conditions for probing are checked when the run starts, not here.
    debounceTimer_ = Timer::singleShot(kDebounceMs, [this, reason] { requestProbe(reason); });
}

void NodeSelector::fireCurrentAbort() {
    if (!currentAbort_) return;
    // The signal is taken out of currentAbort_ before it fires, so a run started by code that the
    // firing resumes gets a fresh signal and not the fired one.
    AbortSignal signal = *currentAbort_;
    currentAbort_.reset();
    signal.fire();
}

// Takes out results younger than kBusyGapMs, which may have been measured while a tunnel was
// already carrying the traffic. Older ones stay.
void NodeSelector::dropRecentResults() {
    const qint64 at = now();
    for (auto it = results_.begin(); it != results_.end();) {
        if (at - it->recordedAtMs < kBusyGapMs)
            it = results_.erase(it);
        else
            ++it;
    }
}

// --- events ---

void NodeSelector::onSettingsChanged() {
    if (!attached_ || !session_.storedConfig) return;
    const QString stored = session_.storedConfig();
    // The notifier reports changes of other settings too, so only a text that differs from the
    // last probed one goes on.
    if (stored.isEmpty() || stored == lastProbedConfig_) return;
    // Answers of probes already under way carry the old epoch and are thrown away. Recorded
    // results stay, as they belong to probe keys and not to a configuration.
    ++configEpoch_;
    requestProbe(QStringLiteral("config-changed"));
}

void NodeSelector::onConnectivityChanged(const QList<ConnectivityKind>& kinds) {
    // A set, so that the order of the kinds and repeats in the list do not look like a change of
    // network.
    QSet<ConnectivityKind> network;
    bool vpn = false;
    for (const ConnectivityKind kind : kinds) {
        if (isVpnKind(kind))
            vpn = true;
        else
            network.insert(kind);
    }
    if (vpn != vpnInPath_) {
        vpnInPath_ = vpn;
        if (attached_ && isTunnelDown()) {
            if (vpn) {
                // What was measured just now may have gone through the other tunnel.
                fireCurrentAbort();
                dropRecentResults();
            } else {
                // The probes that were held back while the VPN was in the path are made up for
                // after the debounce time.
                scheduleProbe(QStringLiteral("vpn-gone"));
            }
        }
    }
    const std::optional<QSet<ConnectivityKind>> previous = lastNetworkSet_;
    lastNetworkSet_ = network;
    // The first list only sets the baseline. Going from [A] to [A, vpn] leaves the set {A} as it
    // was, so the results are kept; going from [A] to [B] drops them all.
    if (!previous || *previous == network) return;
    // Raised as well as clearing the table, so that late answers from the old network are turned
    // away in recordProbeResult().
    ++networkGeneration_;
    results_.clear();
    fireCurrentAbort();
    scheduleProbe(QStringLiteral("network-changed"));
}

void NodeSelector::onLifecycleChanged(AppLifecycleState state) {
    if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused) {
        // Set before the abort fires, so nothing that the firing resumes can begin a new run.
        paused_ = true;
        fireCurrentAbort();
        debounceTimer_.cancel();
    } else if (state == AppLifecycleState::resumed && paused_) {
        paused_ = false;
        requestProbe(QStringLiteral("app-resumed"), std::nullopt, std::nullopt, kResumeFreshnessMs);
    }
}

// Compares the state now with tunnelDown_ to find the two edges, leaving and returning to down.
// tunnelDown_ is therefore written last; setting it earlier would hide both edges.
void NodeSelector::onTunnelStatusChanged() {
    if (!attached_) return;
    const QString status = session_.status ? session_.status() : QString();
    const bool busy = session_.busy && session_.busy();
    const bool stopped = stoppedLike(status);
    const bool down = stopped && !busy;
    statusEventSeen_ = true;
    const bool statusChanged = status != lastStatus_;
    lastStatus_ = status;

    if (tunnelDown_ && !down) {
        fireCurrentAbort();
        debounceTimer_.cancel();
        // Still stopped but busy is the first sign of a start, so the watch is armed here. Any
        // other way out of the down state means the tunnel may already have carried the latest
        // probes, so their results go.
        if (stopped && busy) {
            armStartWatch();
        } else {
            dropRecentResults();
            // The busy flag may drop for a moment while the status stays STOPPED. If STARTING
            // follows within kBusyGapMs, the watch goes on; after a longer gap the change is taken
            // for a different start and the watch ends.
            if (watchActive_ && busyDroppedAt_ && now() - *busyDroppedAt_ > kBusyGapMs) endWatch();
        }
        busyDroppedAt_.reset();
    }
    if (isStartWatchActive() && status == kStarting) watchSawStarting_ = true;
    if (status == kStarted) onStartSucceeded();
    if (!tunnelDown_ && down) {
        downSince_ = now();
        // Down again with a new status text means that the start ended without success. With the
        // same text only the busy flag dropped, so the watch is kept and the time noted for the
        // gap test above.
        if (statusChanged) {
            onStartFailed();
            // A reorder made while the tunnel was down is used up by now. One made while it was up
            // is kept, so that the start after this stop can still be watched.
            if (lastReorderWhileDown_) lastReorderAt_.reset();
        } else if (watchActive_) {
            busyDroppedAt_ = now();
        }
        scheduleProbe(QStringLiteral("tunnel-down"));
    }
    tunnelDown_ = down;
}

// --- start watch, stage and breaker ---

void NodeSelector::armStartWatch() {
    const std::optional<qint64> reorderedAt = lastReorderAt_;
    // A reorder serves one start: its time is taken out here, so a second start without a new
    // reorder arms no watch.
    lastReorderAt_.reset();
    if (!reorderedAt || now() - *reorderedAt > kStartWatchWindowMs) return;
    watchActive_ = true;
    watchStartedAt_ = now();
    busyDroppedAt_.reset();
    watchSawStarting_ = false;
    // Copied, because another reorder may overwrite the notes before this start has ended.
    watchReordered_ = lastReorderChanged_;
    watchStage_ = stageAtLastReorder_;
    // The retry in the original order has been started, so the next reorder may change the order
    // again.
    if (lastReorderWasRetry_) lastFailedReorderedStartAt_.reset();
}

// Not a mere query: it ends a watch that has not seen STARTING within kStartWatchWindowMs. Once
// STARTING was seen there is no time limit.
bool NodeSelector::isStartWatchActive() {
    if (!watchActive_) return false;
    if (!watchSawStarting_ && now() - watchStartedAt_ > kStartWatchWindowMs) {
        endWatch();
        return false;
    }
    return true;
}

void NodeSelector::endWatch() {
    watchActive_ = false;
    busyDroppedAt_.reset();
}

void NodeSelector::onStartSucceeded() {
    if (!isStartWatchActive()) return;
    endWatch();
    if (watchReordered_) {
        // A watched stage of 0 leads to 1, 1 leads to 2, and 2 stays at 2. The inner max keeps a
        // start that was ordered at a lower stage from taking stage_ back.
        stage_ = std::min(2, std::max(stage_, watchStage_ + 1));
        hardFailures_ = 0;
        softFailures_ = 0;
    } else {
        // A watched start that came up in its original order goes straight to the last stage. The
        // failure counts stay, since this says nothing about reordered starts.
        stage_ = 2;
    }
}

void NodeSelector::onStartFailed() {
    if (!isStartWatchActive()) return;
    endWatch();
    // A failure in the original order is not put down to the reordering, so it neither counts nor
    // opens the retry window.
    if (!watchReordered_) return;
    lastFailedReorderedStartAt_ = now();
    // A failure is hard when the status had reached STARTING, and soft when the start ended before
    // that.
    if (watchSawStarting_)
        ++hardFailures_;
    else
        ++softFailures_;
    log(QStringLiteral("reordered start did not come up (hard=%1 soft=%2)").arg(hardFailures_).arg(softFailures_));
    // Two hard or three soft failures open the breaker. The kinds are not added up: one hard and
    // two soft leave it closed. A reordered start that comes up sets both counts back to 0.
    if (hardFailures_ >= 2 || softFailures_ >= 3) {
        const qint64 until = now() + kBreakerDurationMs;
        breakerUntil_ = until;
        hardFailures_ = 0;
        softFailures_ = 0;
        log(QStringLiteral("breaker open: node selection off until ") +
            QDateTime::fromMSecsSinceEpoch(until).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        if (collaborators_.saveBreakerUntil) saveQuietly(collaborators_.saveBreakerUntil, until);
    }
}

int NodeSelector::currentStage() {
    // A long time down sends the stage back to 0. downSince_ is cleared with it, so this happens
    // once for each time the tunnel goes down.
    if (isTunnelDown() && downSince_ && now() - *downSince_ >= kStageResetAfterMs) {
        stage_ = 0;
        downSince_.reset();
    }
    return stage_;
}

bool NodeSelector::isGroupBlocked(const QString& tag) const {
    return isTwoAsciiLetters(tag) && session_.isCountryBlocked && session_.isCountryBlocked(tag.toUpper());
}

// --- reorder for connect ---

void NodeSelector::logConnectOutcome(const Outcome& o) const {
    // The counts are logged as 0 unless the order really changed, so a line never shows promoted
    // nodes for a configuration that was left alone.
    const bool reordered = o.reason == RankResult::kOk;
    log(QStringLiteral("connect: reordered=%1 reason=%2 stage=%3 promoted=%4 failed-last=%5 nodes=%6")
            .arg(reordered ? QStringLiteral("true") : QStringLiteral("false"), o.reason)
            .arg(o.stage)
            .arg(reordered ? o.promoted : 0)
            .arg(reordered ? o.failed : 0)
            .arg(o.nodes));
}

// Returns the very text it was given unless the order changed; the configuration is not decoded
// and encoded again for nothing.
QCoro::Task<QString> NodeSelector::reorderForConnect(QString base64Config, QString zone) {
    auto outcome = std::make_shared<Outcome>();
    if (!attached_ || isBreakerOpen()) {
        outcome->reason = isBreakerOpen() ? QStringLiteral("breaker-open") : QStringLiteral("not-attached");
        logConnectOutcome(*outcome);
        co_return base64Config;
    }
    EngineConfigDocument::Decoded decoded = EngineConfigDocument::decode(base64Config);
    if (!decoded) {
        outcome->reason = QStringLiteral("unparseable");
        logConnectOutcome(*outcome);
        co_return base64Config;
    }
    // The text goes along so that a connect probe can work from it. The outcome is shared because
    // the coroutine reports through it whether the returned document is worth encoding.
    QCoro::Task<Json> reordering = reorderDecoded(std::move(*decoded.document), zone, outcome, base64Config);
    const Json result = co_await std::move(reordering);
    if (outcome->reason != RankResult::kOk) co_return base64Config;
    try {
        co_return EngineConfigDocument::encode(result);
    } catch (...) {
        co_return base64Config;
    }
}

QCoro::Task<NodeSelector::Json> NodeSelector::reorderDocument(Json document, QString zone) {
    auto outcome = std::make_shared<Outcome>();
    if (!attached_ || isBreakerOpen()) {
        outcome->reason = isBreakerOpen() ? QStringLiteral("breaker-open") : QStringLiteral("not-attached");
        logConnectOutcome(*outcome);
        co_return document;
    }
    if (!document.is_object()) {
        outcome->reason = QStringLiteral("unparseable");
        logConnectOutcome(*outcome);
        co_return document;
    }
    // There is no text here, so a connect probe takes the index that was already made from the
    // document.
    QCoro::Task<Json> reordering = reorderDecoded(std::move(document), zone, outcome, std::nullopt);
    co_return co_await std::move(reordering);
}

QCoro::Task<NodeSelector::Json> NodeSelector::reorderDecoded(Json document, QString zone,
                                                            std::shared_ptr<Outcome> outcome,
                                                            std::optional<QString> configText) {
    const std::weak_ptr<int> life = life_;
    try {
        std::optional<EngineConfigIndex> parsed = EngineConfigIndex::parse(document);
        if (!parsed || parsed->nodes().empty()) {
            outcome->reason = QStringLiteral("no-nodes");
            logConnectOutcome(*outcome);
            co_return document;
        }
        auto index = std::make_shared<const EngineConfigIndex>(std::move(*parsed));
        const int stage = currentStage();
        outcome->stage = stage;
        outcome->nodes = static_cast<int>(index->nodes().size());
        // Noted even when the document is then left alone, because a start in the original order
        // is watched too. lastReorderChanged_ stays false until a new order is in place.
        lastReorderAt_ = now();
        lastReorderChanged_ = false;
        lastReorderWasRetry_ = false;
        lastReorderWhileDown_ = isTunnelDown();
        stageAtLastReorder_ = stage;

        if (lastFailedReorderedStartAt_) {
            // Within kRetryWindowMs after a failed reordered start, the next one gets its original
            // order, so the user is not held up twice by the same reordering.
            if (now() - *lastFailedReorderedStartAt_ <= kRetryWindowMs) {
                lastReorderWasRetry_ = true;
                outcome->reason = QStringLiteral("retry-after-failed-start");
                logConnectOutcome(*outcome);
                co_return document;
            }
            lastFailedReorderedStartAt_.reset();
        }
        if (vpnInPath_ && isTunnelDown()) {
            outcome->reason = QStringLiteral("vpn-in-path");
            logConnectOutcome(*outcome);
            co_return document;
        }

        const QString group = zone.isEmpty() ? QStringLiteral("auto") : zone;
        const BlockedGroupTest blocked = [this](const QString& tag) { return isGroupBlocked(tag); };
        const UsableResultLookup usable = [this](const QString& key) { return usableResult(key); };
        RankResult ranking = rankGroupMembers(group, blocked, stage, *index, usable);
        // Waits for probes only when no reachable node is known and the tunnel is down, and ranks
        // once more with whatever came in. Both rankings use the same stage.
        if (!ranking.ok && ranking.reason == RankResult::kNothingReachable && isTunnelDown()) {
            std::vector<OutboundNode> nodes = index->nodesReachableFrom(group, blocked);
            ProbeSource source{configText, configText ? nullptr : index};
            QCoro::Task<> probing = connectProbe(std::move(source), std::move(nodes));
            co_await std::move(probing);
            if (life.expired()) co_return document;
            ranking = rankGroupMembers(group, blocked, stage, *index, usable);
        }
        if (!ranking.ok) {
            outcome->reason = ranking.reason;
            logConnectOutcome(*outcome);
            co_return document;
        }

        // In place: a declined or unchanged order leaves the document as it came.
        const NodeOrderOutcome order = applyNodeOrder(document, ranking, index.get());
        if (order != NodeOrderOutcome::changed) {
            outcome->reason = order == NodeOrderOutcome::declined ? QStringLiteral("filter-declined")
                                                                  : QStringLiteral("order-unchanged");
            logConnectOutcome(*outcome);
            co_return document;
        }
        lastReorderChanged_ = true;
        outcome->reason = RankResult::kOk;
        outcome->promoted = static_cast<int>(ranking.promoted.size());
        outcome->failed = static_cast<int>(ranking.failed.size());
        logConnectOutcome(*outcome);
        co_return document;
    } catch (...) {
    }
    // Reached only after an exception. applyNodeOrder() puts the old lists back before it throws,
    // so the document goes out in its original order.
    outcome->reason = QStringLiteral("error");
    outcome->stage = 0;
    outcome->nodes = 0;
    if (!life.expired()) logConnectOutcome(*outcome);
    co_return document;
}

QCoro::Task<> NodeSelector::connectProbe(ProbeSource source, std::vector<OutboundNode> nodes) {
    if (nodes.empty()) co_return;
    const std::weak_ptr<int> life = life_;
    // At most three reachable nodes are waited for: 1 node needs 1, 2 need 2, and 3 or 50 need 3.
    const size_t needed = nodes.size() > 2 ? 3 : nodes.size();
    auto wait = std::make_shared<ProbeWait>();
    // The longest a connect is held up, however many probes are still open.
    Timer timer = Timer::singleShot(kConnectProbeWaitMs, [wait] { wait->finish(); });
    // How many of the nodes have a usable result and how many of those are reachable,
    // kept up to date from each answer's key (a big zone is not recounted per answer).
    // Nodes that share a probe key share its result.
    struct Tally {
        QHash<QString, int> nodesOfKey;
        QHash<QString, bool> seen;  // probe key -> reachable
        size_t withResult = 0;
        size_t reachable = 0;
    };
    auto tally = std::make_shared<Tally>();
    for (const OutboundNode& node : nodes) ++tally->nodesOfKey[probeKey(node)];
    // Takes out what the key counted before and then adds its present result. For a key shared by
    // two nodes that turns from reachable to unreachable, withResult goes 2, 0, 2 and reachable
    // goes 2, 0, 0. A key without a usable result counts in neither.
    const auto note = [this, tally](const QString& key) {
        const size_t weight = static_cast<size_t>(tally->nodesOfKey.value(key));
        if (const auto it = tally->seen.find(key); it != tally->seen.end()) {
            tally->withResult -= weight;
            if (*it) tally->reachable -= weight;
            tally->seen.erase(it);
        }
        const NodeReachability* result = usableResult(key);
        if (!result) return;
        tally->seen.insert(key, result->reachable);
        tally->withResult += weight;
        if (result->reachable) tally->reachable += weight;
    };
    // Results that are already known count from the start, as the run skips fresh ones and sends
    // no answer for them.
    for (auto it = tally->nodesOfKey.cbegin(); it != tally->nodesOfKey.cend(); ++it) note(it.key());
    const size_t total = nodes.size();
    const int listener = addResultListener([wait, tally, note, needed, total](const QString& key) {
        if (!tally->nodesOfKey.contains(key)) return;
        note(key);
        // Ends the wait when enough nodes are reachable or when every node has a result and more
        // waiting could not help. finish() comes last, since it may resume the coroutine that
        // removes this listener.
        if (tally->reachable >= needed || tally->withResult == total) wait->finish();
    });

    // The run is not awaited here: the wait may end first.
    [](NodeSelector* self, std::weak_ptr<int> alive, std::shared_ptr<ProbeWait> w, ProbeSource src,
       std::vector<OutboundNode> list) -> QCoro::Task<> {
        // The lambda captures nothing and gets all it needs as parameters: the coroutine frame
        // keeps parameters, while captures would be gone with the temporary lambda after the first
        // suspension.
        try {
            QCoro::Task<> run = self->requestProbeFrom(QStringLiteral("connect"), std::move(src), std::move(list),
                                                       std::nullopt);
            co_await std::move(run);
        } catch (...) {
        }
        // When no probe is open, because the run was held back or all results were fresh, no
        // answer will come, so the wait ends now instead of at the timer.
        if (!alive.expired() && self->outstandingProbes_ == 0) w->finish();
    }(this, life, wait, std::move(source), std::move(nodes));

    ProbeWaitAwaiter awaiter{wait};
    co_await awaiter;
    // The listener list is gone with the selector, so there is nothing to remove.
    if (life.expired()) co_return;
    timer.cancel();
    removeResultListener(listener);
}

}  // namespace nimbara
