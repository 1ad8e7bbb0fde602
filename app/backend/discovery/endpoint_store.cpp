/*
 * Finds an API endpoint that passes verification and publishes whether the app is connected. A run
 * tries a configured override, then the remembered endpoint, then the built-in one during early
 * launches, and after that a seven-step pipeline of network checks, seed lists and fallbacks.
 * Background coroutines pre-verify fallbacks and refresh the stored seed pool while sharing the
 * store's fields. Control may switch at a co_await, so a running flag, a generation number and
 * shared outcomes keep these pieces apart. The stored endpoint has to be restored before discovery
 * if it is to be tried first.
 */
#include "app/backend/discovery/endpoint_store.h"

#include "app/backend/discovery/cdn_trace.h"
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/discovery/internet_reachability.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/discovery/no_bootstrap_memo.h"
#include "app/backend/discovery/seed_pool.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QUrl>

#include <exception>

namespace nimbara {

namespace {

const QString kUnreachableOverride = QStringLiteral("Configured Nimbara API endpoint is unreachable");
const QString kInvalidOverride = QStringLiteral("Configured Nimbara API endpoint is invalid or insecure");
const QString kVerificationFailed = QStringLiteral("API server verification failed");

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Lets a caller start a task now and collect its result later through a shared outcome. An
// exception counts as false, and finish() follows on both paths because a waiter depends on it.
QCoro::Task<> settleInto(std::shared_ptr<detail::Outcome<bool>> outcome, QCoro::Task<bool> task) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->value.emplace(false);
    }
    outcome->finish();
}

// Seeds, trimmed and non-empty, last line first.
QStringList seedsNewestFirst(const QString& content) {
    QStringList seeds;
    const QStringList lines = SeedPool::splitLines(content);
    // Walks backwards because newer seeds stand lower in the list: the lines a, b, blank, c give
    // c, b, a.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString trimmed = it->trimmed();
        if (!trimmed.isEmpty()) seeds << trimmed;
    }
    return seeds;
}

}  // namespace

QString networkStatusText(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::discovering: return QStringLiteral("NetworkStatus.discovering");
        case NetworkStatus::connected: return QStringLiteral("NetworkStatus.connected");
        case NetworkStatus::offline: return QStringLiteral("NetworkStatus.offline");
    }
    return QStringLiteral("NetworkStatus.offline");
}

QString discoveryStepTypeText(DiscoveryStepType step) {
    switch (step) {
        case DiscoveryStepType::detectingNetwork: return QStringLiteral("DiscoveryStepType.detectingNetwork");
        case DiscoveryStepType::checkingPermission: return QStringLiteral("DiscoveryStepType.checkingPermission");
        case DiscoveryStepType::testingCloudflare: return QStringLiteral("DiscoveryStepType.testingCloudflare");
        case DiscoveryStepType::testingBitly: return QStringLiteral("DiscoveryStepType.testingBitly");
        case DiscoveryStepType::testingGithub: return QStringLiteral("DiscoveryStepType.testingGithub");
    }
    return QStringLiteral("DiscoveryStepType.detectingNetwork");
}

// --- background work (free coroutines that hold the store) ---

QCoro::Task<> preverifyFallbacks(std::shared_ptr<EndpointStore> store, int generation,
                                 std::shared_ptr<detail::Outcome<void>> outcome) {
    try {
        const std::vector<EndpointCandidate> candidates = store->fallbackCandidates();
        if (candidates.empty()) {
            store->log(QStringLiteral("[Fallback] Could not decode any fallback endpoint"));
        } else {
            store->log(QStringLiteral("[Fallback] Pre-verifying %1 fallback endpoint(s) in background...")
                           .arg(candidates.size()));
            const std::vector<bool> results = co_await EndpointVerifier::verifyAll(candidates);
            // A newer run has cleared the map and raised the generation, so late results of an
            // older one are dropped. Work started under generation 3 that ends under 4 writes
            // nothing.
            if (generation == store->fallbackGeneration_) {
                for (std::size_t i = 0; i < candidates.size(); ++i) {
                    store->fallbackVerified_[candidates[i].seed] = results[i];
                    store->log(QStringLiteral("[Fallback] %1 pre-verification %2")
                                   .arg(candidates[i].seed, results[i] ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED")));
                }
            }
        }
    } catch (const std::exception& error) {
        store->log(QStringLiteral("[Fallback] Pre-verification error: ") + errorText(error));
    }
    // Also reached with no candidates, outdated results or a caught error, because
    // discoverFromSeeds may be waiting on this outcome.
    outcome->finish();
}

// Renews the stored seed pool between runs and leaves endpoint_ and the network status alone. It
// gives way to a running discovery, because both work through the same sources_ object.
QCoro::Task<> refreshSeedPool(std::shared_ptr<EndpointStore> store) {
    if (store->discovering_ || !store->preferences()) co_return;
    try {
        // Stamped before any request, so a failed attempt counts too and the next one waits for
        // the full interval instead of coming with each launch.
        SeedPool::stampRefresh(*store->preferences(), TimeSource::instance().wallMs());
        store->log(QStringLiteral("[Seed pool] Background refresh (at most once per 24 h)..."));
        co_await store->sources_.readSignpost();
        // A run may have begun during the wait; it reads the sources itself, so the refresh stops
        // here.
        if (store->discovering_) co_return;
        const std::optional<SeedSources::SeedList> list = co_await store->sources_.fetchSeedList();
        if (!list) {
            store->log(QStringLiteral("[Seed pool] No source answered - keeping the previous copy"));
            co_return;
        }
        // Asked for again after the waits, since a pointer taken before them could be stale by
        // now.
        Preferences* preferences = store->preferences();
        if (!preferences) co_return;
        if (SeedPool::persist(*preferences, *store->log_, list->content, list->firstParty, false))
            store->log(QStringLiteral("[Seed pool] Refreshed via [%1]").arg(list->source));
        else
            store->log(QStringLiteral("[Seed pool] Fetched via [%1] - not persisted (third-party mirror, or no valid seed)")
                           .arg(list->source));
    } catch (const std::exception& error) {
        store->log(QStringLiteral("[Seed pool] Background refresh error: ") + errorText(error));
    }
}

// --- EndpointStore ---

EndpointStore::EndpointStore() = default;

// A launch count still pending is written here, because the queued write can no longer lock its
// weak pointer once destruction has begun.
EndpointStore::~EndpointStore() {
    cancelTimer(refreshTimer_);
    cancelTimer(slowTimer_);
    flushLaunchCount();
}

// Queues the write on the event loop so that storage work happens after the current call chain
// returns. The weak pointer turns the callback into a no-op if the store is gone by then.
void EndpointStore::writeLaunchCountAfterRun() {
    if (!launchCountPending_) return;
    std::weak_ptr<EndpointStore> weak = weak_from_this();
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (auto store = weak.lock()) store->flushLaunchCount();
        },
        Qt::QueuedConnection);
}

// The flag is cleared before the write, so the queued call and the destructor together write a
// count once. Without preferences it stays set, and a later call can still write.
void EndpointStore::flushLaunchCount() {
    if (!launchCountPending_ || !preferences()) return;
    launchCountPending_ = false;
    preferences()->setInt(prefkeys::appOpenCount, launchCount_);
}

// A shared pointer has to own the store, because discovery calls shared_from_this(), which throws
// for an object without such an owner.
std::shared_ptr<EndpointStore> EndpointStore::shared() {
    // Lives for the process.
    static auto* const instance = new std::shared_ptr<EndpointStore>(std::make_shared<EndpointStore>());
    return *instance;
}

// A slot holds one id, so starting it again replaces a pending timer. The clock is kept beside the
// id to let cancelTimer tell whether that id belongs to the current clock.
void EndpointStore::startTimer(PendingTimer& timer, qint64 ms, std::function<void()> callback) {
    cancelTimer(timer);
    timer.source = &TimeSource::instance();
    timer.id = timer.source->startTimer(ms, false, std::move(callback));
}

void EndpointStore::cancelTimer(PendingTimer& timer) {
    // A test clock that went away is not touched.
    if (timer.id && timer.source == &TimeSource::instance()) timer.source->cancelTimer(timer.id);
    // Emptied even when the clock has changed, so that a stale id is not taken for a pending
    // timer.
    timer = PendingTimer{};
}

void EndpointStore::log(const QString& line) { log_->log(line); }

void EndpointStore::publish(NetworkStatus status) { emit statusEvent(status); }

// Callers set endpoint_ first. The flag and the failure are updated before the signal, so a slot
// called directly from it reads a state that fits.
void EndpointStore::connected() {
    offline_ = false;
    lastFailure_.reset();
    publish(NetworkStatus::connected);
}

void EndpointStore::wentOffline() {
    offline_ = true;
    publish(NetworkStatus::offline);
}

// The process's store, asked each time: tests replace it (Preferences::resetForTesting)
// under a store that lives on.
Preferences* EndpointStore::preferences() const { return Preferences::openedInstance(); }

QCoro::Task<> EndpointStore::ensurePreferences() {
    if (!Preferences::openedInstance()) co_await Preferences::open();
}

QCoro::Task<> EndpointStore::init() {
    co_await ensurePreferences();
    restoreEndpoint();
}

// init() has to come first: discovery asks the remembered endpoint only if restoreEndpoint has put
// one into endpoint_. The self pointer keeps the store alive across both waits.
QCoro::Task<> EndpointStore::ensureEndpoint() {
    auto self = shared_from_this();
    co_await init();
    co_await discoverEndpoint();
}

// Tells three cases apart: no override leaves set false, a usable one carries its URL, and a
// refused one has set true without a URL. Callers then go offline in the last case instead of
// starting discovery.
EndpointStore::ConfiguredEndpoint EndpointStore::configuredEndpoint() {
    const QString text = BuildSettings::current().apiEndpointOverride.trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text, QUrl::StrictMode);
    // A query or fragment is refused because the /v1 appended to the raw text below would become
    // part of it instead of the path.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty()) {
        log(QStringLiteral("Rejected malformed Nimbara API endpoint"));
        return {true, std::nullopt};
    }
    if (url.scheme() != QStringLiteral("https")) {
        log(QStringLiteral("Rejected insecure Nimbara API endpoint; HTTPS is required outside local debug development"));
        return {true, std::nullopt};
    }
    QString endpoint = text;
    // Texts ending in host, host/ and host/v1/ all come out ending in host/v1, since one closing
    // slash is dropped before the suffix is tested.
    if (endpoint.endsWith(u'/')) endpoint.chop(1);
    if (!endpoint.endsWith(QStringLiteral("/v1"))) endpoint += QStringLiteral("/v1");
    return {true, endpoint};
}

// Works without a network request, so connected here means that an endpoint is known, not that it
// has answered. An override, even a refused one, keeps the stored seed from being read.
void EndpointStore::restoreEndpoint() {
    const ConfiguredEndpoint configured = configuredEndpoint();
    if (configured.set) {
        if (configured.url) {
            endpoint_ = configured.url;
            offline_ = false;
            publish(NetworkStatus::connected);
        } else {
            endpoint_.reset();
            wentOffline();
        }
        return;
    }
    if (!preferences()) return;
    std::optional<QString> stored;
    try {
        stored = preferences()->getString(prefkeys::apiEndpointEncoded);
    } catch (const PreferenceKindError&) {
        stored.reset();
    }
    if (stored && !stored->isEmpty()) {
        // The URL is built anew from the seed and so follows the current build's template. A seed
        // that does not decode leaves endpoint_ as it was.
        if (auto url = seedToEndpointUrl(*stored)) endpoint_ = url;
    }
    if (endpoint_) publish(NetworkStatus::connected);
}

// Stores the seed, not the URL, because restoreEndpoint decodes what it reads back. Without
// preferences the endpoint still holds in memory.
void EndpointStore::saveEndpoint(const QString& seed, const QString& url) {
    if (preferences()) preferences()->setString(prefkeys::apiEndpointEncoded, seed);
    endpoint_ = url;
}

void EndpointStore::removeStoredEndpoint() {
    if (preferences()) preferences()->remove(prefkeys::apiEndpointEncoded);
}

// Only notes the reason; endpoint_ and the status stay as they are, and the next connected()
// clears the note.
void EndpointStore::recordFailure(DiscoveryFailureReason reason, const std::optional<QString>& detail) {
    lastFailure_ = DiscoveryFailure{reason, detail};
    log(QStringLiteral("API call failure recorded: %1 - %2")
            .arg(discoveryFailureReasonText(reason), detail ? *detail : QStringLiteral("null")));
}

bool EndpointStore::fallbackPreverificationRunning() const {
    return fallbackPreverification_ && !fallbackPreverification_->done;
}

std::vector<EndpointCandidate> EndpointStore::fallbackCandidates() {
    return candidatesFrom(BuildSettings::current().fallbackSeeds,
                          [this](const QString&) { log(QStringLiteral("[Step 6/7] Skipping undecodable seed")); });
}

// A QCoro task starts at once and runs on after its Task object is dropped, so waiters use the
// stored outcome instead. It is stored before the start, and the generation passed along lets late
// results be recognised.
void EndpointStore::startFallbackPreverification() {
    auto outcome = std::make_shared<detail::Outcome<void>>();
    fallbackPreverification_ = outcome;
    preverifyFallbacks(shared_from_this(), fallbackGeneration_, outcome);
}

// Without preferences nothing can be looked up, so the memo counts as not valid.
bool EndpointStore::noBootstrapMemoValid(const QString& endpoint) {
    if (!preferences()) return false;
    NoBootstrapMemo memo(*preferences(), *log_);
    return memo.isValid(endpoint);
}

void EndpointStore::rememberNoBootstrap(const QString& endpoint) {
    if (!preferences()) return;
    NoBootstrapMemo memo(*preferences(), *log_);
    memo.remember(endpoint);
}

void EndpointStore::dropNoBootstrapMemo(const QString& endpoint) {
    if (!preferences()) return;
    NoBootstrapMemo memo(*preferences(), *log_);
    memo.drop(endpoint);
}

// --- discovery ---

QCoro::Task<> EndpointStore::discoverEndpoint(Probe probe) {
    // A second caller returns at once without waiting for the running discovery, so its return
    // does not mean that an endpoint has been found.
    if (discovering_) {
        log(QStringLiteral("Discovery already in progress, skipping"));
        co_return;
    }
    auto self = shared_from_this();  // the store outlives its run
    // Has to be set before the first wait, since a call arriving during that wait is turned away
    // by this flag.
    discovering_ = true;
    log_->clear();
    log(QStringLiteral("========== Starting Endpoint Discovery =========="));
    ++runs_;
    if (runs_ > 1) {
        // Pooled connections may belong to a network that has changed since the last run, so a
        // repeated run starts with fresh ones.
        log(QStringLiteral("Re-run of discovery in a live process - dropping pooled connections"));
        resetSharedHttpClient();
    }
    // Clearing the map is not enough, as an older pre-verification may still be waiting for
    // answers. Raising the generation makes it discard them when they come.
    fallbackVerified_.clear();
    fallbackPreverification_.reset();
    ++fallbackGeneration_;
    lastFailure_.reset();
    // discoverFromSeeds reads an unset value as no list in this run; a leftover from an earlier
    // run would keep the persisted pool from being tried.
    seedContent_.reset();
    firstPartyContent_ = false;
    publish(NetworkStatus::discovering);

    // Keeps this value if runSteps throws, so a failed run gets the closing log line too.
    RunEnd end = RunEnd::endOfRun;
    try {
        co_await ensurePreferences();
        end = co_await runSteps(std::move(probe));
    } catch (const std::exception& error) {
        log(QStringLiteral("ERROR - Discovery failed with exception: ") + errorText(error));
        // An exception does not throw away a known endpoint: with endpoint_ set the run ends as
        // connected, without it as offline. A more exact reason recorded earlier is kept.
        offline_ = !endpoint_.has_value();
        if (offline_ && !lastFailure_) lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::unknown, errorText(error)};
        publish(offline_ ? NetworkStatus::offline : NetworkStatus::connected);
    }
    discovering_ = false;
    writeLaunchCountAfterRun();
    if (end == RunEnd::endOfRun) log(QStringLiteral("========== Discovery Process Ended =========="));
    emit progressEvent();
}

QCoro::Task<EndpointStore::RunEnd> EndpointStore::runSteps(Probe probe) {
    // A copy, so the values stay the same across the waits below.
    const BuildSettings settings = BuildSettings::current();

    // An explicitly configured endpoint is the only one tried.
    const ConfiguredEndpoint configured = configuredEndpoint();
    if (configured.set) {
        if (configured.url) {
            log(QStringLiteral("Using explicitly configured Nimbara API endpoint"));
            if (co_await EndpointVerifier::verifyEndpoint(*configured.url)) {
                endpoint_ = configured.url;
                connected();
            } else {
                endpoint_.reset();
                // Set before wentOffline() sends its signal, so a slot that asks for the reason
                // finds it.
                lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, kUnreachableOverride};
                wentOffline();
            }
        } else {
            endpoint_.reset();
            lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, kInvalidOverride};
            wentOffline();
        }
        co_return RunEnd::done;
    }

    // The remembered endpoint is asked first, while the launch is counted.
    std::shared_ptr<detail::Outcome<bool>> cachedFirst;
    if (endpoint_) {
        cachedFirst = std::make_shared<detail::Outcome<bool>>();
        // The task runs up to its first wait right here, so the request is under way while the
        // launch is counted below. settleInto turns an exception into false, so a finished outcome
        // has a value.
        settleInto(cachedFirst, probeCachedEndpoint(probe));
    }

    // One store counts one launch however many runs it makes. A missing or unreadable count is
    // taken as 0, which makes this launch number 1.
    if (!appOpenCounted_) {
        std::optional<qint64> stored;
        try {
            if (Preferences* preferences = this->preferences()) stored = preferences->getInt(prefkeys::appOpenCount);
        } catch (const PreferenceKindError&) {
            stored.reset();
        }
        launchCount_ = stored.value_or(0) + 1;
        appOpenCounted_ = true;
        launchCountPending_ = true;
    }
    log(QStringLiteral("App open count: %1 (bypass threshold: %2)").arg(launchCount_).arg(kBypassThreshold));

    bool cachedFirstFailed = false;
    if (cachedFirst) {
        // The probe may have finished without suspending, and then there is nothing to wait for.
        if (!cachedFirst->done) {
            detail::OutcomeAwaiter<bool> waiter{cachedFirst};
            co_await waiter;
        }
        if (*cachedFirst->value) {
            discovering_ = false;
            log(QStringLiteral("========== Discovery Complete (Cached endpoint first) =========="));
            co_return RunEnd::done;
        }
        cachedFirstFailed = true;
    }

    // During the first launches the built-in endpoint is used when it verifies.
    if (launchCount_ < kBypassThreshold) {
        log(QStringLiteral("Bypassing endpoint discovery for first-time user experience"));
        log(QStringLiteral("Using initial endpoint: ") + settings.initialEndpoint);
        if (co_await EndpointVerifier::verifyEndpoint(settings.initialEndpoint)) {
            // The stored seed is forgotten only once another endpoint has verified. If this one
            // fails as well, the pipeline gives the cached endpoint a second try.
            if (cachedFirstFailed) {
                log(QStringLiteral("Cached endpoint failed its probe and the initial endpoint verified - forgetting the "
                                   "persisted endpoint"));
                removeStoredEndpoint();
            }
            // Held in memory only, as this is a plain URL from the build while the preference
            // stores seeds.
            endpoint_ = settings.initialEndpoint;
            connected();
            discovering_ = false;
            log(QStringLiteral("========== Discovery Bypassed (Initial Endpoint Verified) =========="));
            co_return RunEnd::done;
        }
        log(QStringLiteral("Initial endpoint verification FAILED, falling through to full discovery"));
    }

    // The slow-probe timer may have started this already, and a second round would repeat the same
    // requests.
    if (!fallbackPreverificationRunning()) startFallbackPreverification();
    co_return co_await runPipeline();
}

QCoro::Task<EndpointStore::RunEnd> EndpointStore::runPipeline() {
    const BuildSettings settings = BuildSettings::current();

    // Step 1: is there a network at all?
    emit progressEvent();
    // Steps 1 to 5 each send progressEvent once at their start and once at their end, whatever the
    // result, so a listener can follow by counting.
    log(QStringLiteral("[Step 1/7] Detecting network connection type..."));
    const std::optional<QString> networkType = co_await detectNetworkType();
    emit progressEvent();
    // Only a missing network ends the pipeline early. Failures in steps 3 to 5 let it go on,
    // because a cached or compiled-in endpoint may still answer.
    if (!networkType) {
        log(QStringLiteral("[Step 1/7] FAILED - No network connection detected"));
        offline_ = true;
        lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::noNetwork, std::nullopt};
        publish(NetworkStatus::offline);
        co_return RunEnd::endOfRun;
    }
    log(QStringLiteral("[Step 1/7] SUCCESS - Network type: ") + *networkType);

    // Step 2: nothing to ask for on this platform.
    emit progressEvent();
    log(QStringLiteral("[Step 2/7] Checking network permission..."));
    log(QStringLiteral("[Step 2/7] SUCCESS - Permission granted"));
    emit progressEvent();

    // Step 3: the CDN.
    emit progressEvent();
    log(QStringLiteral("[Step 3/7] Testing Cloudflare CDN connectivity..."));
    log(QStringLiteral("[Step 3/7] URL: ") + settings.traceUrl);
    // Diagnostic only: the result picks the failure reason further down but does not change which
    // endpoints are tried.
    const std::optional<QString> location = co_await CdnTrace::probe();
    emit progressEvent();
    if (location)
        log(QStringLiteral("[Step 3/7] SUCCESS - Location: ") + *location);
    else
        log(QStringLiteral("[Step 3/7] FAILED - Could not reach Cloudflare"));

    // Step 4: the short link to the seed list.
    emit progressEvent();
    log(QStringLiteral("[Step 4/7] Testing %1 redirect...").arg(SeedSources::kShortenerName));
    log(QStringLiteral("[Step 4/7] URL: ") + settings.shortLinkUrl);
    const std::optional<QString> target = co_await sources_.readSignpost();
    emit progressEvent();
    if (target) {
        const SeedSources::Coordinates& c = sources_.coordinates();
        auto show = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); };
        log(QStringLiteral("[Step 4/7] SUCCESS - Redirect URL: ") + *target);
        log(QStringLiteral("[Step 4/7] Parsed - Org: %1, Repo: %2, Branch: %3, File: %4")
                .arg(show(c.org), show(c.repo), show(c.branch), show(c.file)));
    } else {
        log(QStringLiteral("[Step 4/7] FAILED - Could not reach %1").arg(SeedSources::kShortenerName));
    }

    // Step 5: the seed list from any of its sources.
    emit progressEvent();
    log(QStringLiteral("[Step 5/7] Testing GitHub content access..."));
    const std::optional<SeedSources::SeedList> list = co_await sources_.fetchSeedList();
    emit progressEvent();
    if (list) {
        // Kept for discoverFromSeeds along with its origin, which decides whether a winning
        // endpoint is stored.
        seedContent_ = list->content;
        firstPartyContent_ = list->firstParty;
        log(QStringLiteral("[Step 5/7] SUCCESS - Content fetched via: ") + list->source);
        log(QStringLiteral("[Step 5/7] Content length: %1 bytes").arg(list->content.size()));
        log(QStringLiteral("[Step 5/7] Content: ") + list->content);
        if (Preferences* preferences = this->preferences())
            SeedPool::persist(*preferences, *log_, list->content, list->firstParty, true);
    } else {
        log(QStringLiteral("[Step 5/7] FAILED - Could not fetch from any GitHub source"));
    }

    // The first failed step in pipeline order names the reason: if both the CDN and the seed list
    // were out of reach, the CDN is reported. It is set before endpoints are tried, and
    // connected() clears it if one verifies.
    if (!location)
        lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::cloudflareBlocked, QStringLiteral("Cloudflare CDN unreachable")};
    else if (!target)
        lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::bitlyBlocked, SeedSources::kShortenerName + QStringLiteral(" unreachable")};
    else if (!list)
        lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::githubBlocked, QStringLiteral("GitHub/CDN unreachable")};

    // Step 6: the remembered endpoint once more.
    if (endpoint_) {
        log(QStringLiteral("[Step 6/7] Verifying cached endpoint: ") + *endpoint_);
        // The probe at the start of the run has failed once already. Only this second failure
        // forgets the endpoint, so a brief outage need not cost it.
        if (!co_await EndpointVerifier::verifyEndpoint(*endpoint_)) {
            log(QStringLiteral("[Step 6/7] Cached endpoint FAILED verification - dropping it and re-discovering"));
            endpoint_.reset();
            removeStoredEndpoint();
        }
    }
    if (endpoint_) {
        log(QStringLiteral("[Step 6/7] Using cached endpoint: ") + *endpoint_);
        log(QStringLiteral("[Step 7/7] SUCCESS - Cached endpoint verified"));
        connected();
        log(QStringLiteral("========== Discovery Complete (Cached) =========="));
        co_return RunEnd::endOfRun;
    }

    // Step 7: the candidates.
    log(QStringLiteral("[Step 6/7] Discovering API endpoint..."));
    co_await discoverFromSeeds();
    co_return RunEnd::endOfRun;
}

QCoro::Task<std::optional<EndpointCandidate>> EndpointStore::verifyBatch(std::vector<EndpointCandidate> candidates) {
    emit progressEvent();
    // The log callback holds the store weakly, so a result reported late neither keeps the store
    // alive nor touches it after it is gone.
    std::weak_ptr<EndpointStore> weak = weak_from_this();
    EndpointVerifier::ResultLog resultLog = [weak](const EndpointCandidate& candidate, bool verified) {
        if (auto store = weak.lock())
            store->log(QStringLiteral("[Step 7/7] %1 -> %2")
                           .arg(candidate.seed, verified ? QStringLiteral("verified") : QStringLiteral("failed")));
    };
    co_return co_await EndpointVerifier::verifyCandidates(std::move(candidates), std::move(resultLog));
}

// Goes through three groups in order: this run's seed list, the compiled-in fallbacks, and the
// persisted pool if no list came. The first winner sets endpoint_, calls connected() and returns;
// reaching the end means offline.
QCoro::Task<> EndpointStore::discoverFromSeeds() {
    QString primaryCause;
    if (!seedContent_) {
        log(QStringLiteral("[Step 6/7] No content from GitHub, trying fallback..."));
        primaryCause = QStringLiteral("No content from GitHub");
    } else {
        const QStringList seeds = seedsNewestFirst(*seedContent_);
        log(QStringLiteral("[Step 6/7] %1 candidate seed(s) from GitHub content").arg(seeds.size()));
        std::vector<EndpointCandidate> candidates =
            candidatesFrom(seeds, [this](const QString&) { log(QStringLiteral("[Step 6/7] Skipping undecodable seed")); });
        // Seeds are newest first, so cutting the tail drops the oldest. The cut follows the
        // decoding, so bad seeds take up no places: with a limit of 5, ten seeds of which two are
        // bad leave eight, and the first five are tried.
        if (candidates.size() > static_cast<std::size_t>(kMaxListedCandidates)) {
            log(QStringLiteral("[Step 6/7] Trying only the newest %1 of %2 candidates")
                    .arg(kMaxListedCandidates)
                    .arg(candidates.size()));
            candidates.resize(kMaxListedCandidates);
        }
        log(QStringLiteral("[Step 7/7] Verifying %1 candidate(s) concurrently...").arg(candidates.size()));
        const std::optional<EndpointCandidate> winner = co_await verifyBatch(std::move(candidates));
        if (winner) {
            log(QStringLiteral("[Step 7/7] SUCCESS - Endpoint verified"));
            if (firstPartyContent_) {
                saveEndpoint(winner->seed, winner->url);
                log(QStringLiteral("[Step 7/7] Endpoint saved to cache"));
            } else {
                // Anyone can copy the key record, so a mirror's list proves nothing
                // lasting: its endpoint serves this run only, like the list itself.
                endpoint_ = winner->url;
                log(QStringLiteral("[Step 7/7] Endpoint from a third-party mirror - used for this run only"));
            }
            connected();
            log(QStringLiteral("========== Discovery Complete (Primary) =========="));
            co_return;
        }
        log(QStringLiteral("[Step 7/7] FAILED - No listed endpoint verified"));
        primaryCause = QStringLiteral("No listed endpoint verified");
    }

    // The compiled-in fallback seeds, pre-verified in the background when possible.
    log(QStringLiteral("[Step 6/7] Primary endpoint failed: ") + primaryCause);
    log(QStringLiteral("[Step 6/7] Trying compiled-in fallback endpoints..."));
    log(QStringLiteral("[Step 6/7] Fallback seeds (priority order): ") +
        BuildSettings::current().fallbackSeeds.join(QStringLiteral(", ")));
    if (fallbackPreverificationRunning()) {
        // A local pointer keeps the outcome alive even if the member is replaced during the wait.
        // Waiting also avoids sending the same verification requests twice.
        auto running = fallbackPreverification_;
        detail::OutcomeAwaiter<void> waiter{running};
        co_await waiter;
    }
    const std::vector<EndpointCandidate> fallbacks = fallbackCandidates();
    std::optional<EndpointCandidate> fallback;
    // Follows the listed order, not the order of answers: if a failed while b and c verified, b is
    // taken. A seed without an entry in the map counts as not verified.
    for (const EndpointCandidate& candidate : fallbacks) {
        const auto found = fallbackVerified_.find(candidate.seed);
        if (found != fallbackVerified_.end() && found->second) {
            log(QStringLiteral("[Step 6/7] Using pre-verified fallback %1 (no additional network call)").arg(candidate.seed));
            fallback = candidate;
            break;
        }
    }
    // Nothing is marked as verified when all fallbacks failed or when pre-verification broke off,
    // so the list gets one direct check.
    if (!fallback) {
        log(QStringLiteral("[Step 6/7] No pre-verified fallback, verifying the list again..."));
        fallback = co_await verifyBatch(fallbacks);
    }
    if (fallback) {
        // Unlike a mirror's list, these seeds are part of the build, so the winner is stored for
        // later starts.
        saveEndpoint(fallback->seed, fallback->url);
        log(QStringLiteral("[Step 7/7] SUCCESS - Fallback endpoint %1 saved to cache").arg(fallback->seed));
        connected();
        log(QStringLiteral("========== Discovery Complete (Fallback) =========="));
        co_return;
    }
    log(QStringLiteral("[Step 7/7] FAILED - No fallback endpoint verified"));

    // The persisted pool, only when no seed list came in this run.
    if (!seedContent_) {
        QStringList seeds;
        Preferences* preferences = this->preferences();
        if (const auto pool = preferences ? SeedPool::read(*preferences) : std::nullopt) {
            // Compiled-in seeds have just failed and are left out: a pool of a, b, c with b
            // compiled in leaves c and then a.
            const QStringList fallbackSeeds = BuildSettings::current().fallbackSeeds;
            for (const QString& seed : seedsNewestFirst(*pool))
                if (!fallbackSeeds.contains(seed)) seeds << seed;
        }
        log(QStringLiteral("[Step 6/7] Last resort: %1 seed(s) from the persisted pool").arg(seeds.size()));
        std::vector<EndpointCandidate> pooledCandidates =
            candidatesFrom(seeds, [this](const QString&) { log(QStringLiteral("[Step 6/7] Skipping undecodable seed")); });
        const std::optional<EndpointCandidate> pooled = co_await verifyBatch(std::move(pooledCandidates));
        if (pooled) {
            saveEndpoint(pooled->seed, pooled->url);
            log(QStringLiteral("[Step 7/7] SUCCESS - Persisted-pool endpoint %1 saved to cache").arg(pooled->seed));
            connected();
            log(QStringLiteral("========== Discovery Complete (Persisted pool) =========="));
            co_return;
        }
    }

    log(QStringLiteral("[Step 6/7] FAILED - All endpoints failed"));
    log(QStringLiteral("[Step 7/7] FAILED - No valid endpoint found"));
    offline_ = true;
    // An earlier reason, such as an unreachable CDN, says more and is kept; this general one
    // applies when none was recorded.
    if (!lastFailure_) lastFailure_ = DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, kVerificationFailed};
    publish(NetworkStatus::offline);
    log(QStringLiteral("========== Discovery Complete (FAILED) - Reason: ") + lastFailure_->toString() +
        QStringLiteral(" =========="));
}

QCoro::Task<bool> EndpointStore::probeCachedEndpoint(Probe probe) {
    auto self = shared_from_this();
    // endpoint_ has to be set, as it is read without a check; runSteps calls this only then. The
    // copy keeps the tested URL fixed while the probe waits.
    const QString url = *endpoint_;
    log(QStringLiteral("[Cached-first] Asking the cached endpoint before any signpost: ") + url);
    emit progressEvent();
    std::weak_ptr<EndpointStore> weak = weak_from_this();
    // If no answer has come after kCachedSlowMs, fallback checks begin while the probe goes on.
    // Should the probe fail later, the pipeline finds their results ready or under way.
    startTimer(slowTimer_, kCachedSlowMs, [weak] {
        auto store = weak.lock();
        if (!store) return;
        // The timer has fired, so its slot is emptied before anything tries to cancel a spent id.
        store->slowTimer_ = PendingTimer{};
        if (store->fallbackPreverificationRunning()) return;
        store->log(QStringLiteral("[Cached-first] Cached endpoint is slow, pre-verifying the fallback list in parallel"));
        store->startFallbackPreverification();
    });

    bool answered = false;
    try {
        // A probe passed in by the caller replaces the verifier, and its answer alone decides
        // whether the endpoint counts as working.
        if (probe)
            answered = co_await probe(url);
        else
            answered = co_await EndpointVerifier::verifyEndpoint(url);
    } catch (const std::exception& error) {
        log(QStringLiteral("[Cached-first] Probe error: ") + errorText(error));
        answered = false;
    }
    // Reached after an answer, a refusal or a caught error, so a quick result stops the fallback
    // round before it begins.
    cancelTimer(slowTimer_);

    if (!answered) {
        log(QStringLiteral("[Cached-first] Cached endpoint did not answer - running the full discovery pipeline"));
        emit progressEvent();
        // The probe may have recorded a failure of its own; clearing it lets the pipeline's checks
        // name the reason.
        lastFailure_.reset();
        co_return false;
    }
    log(QStringLiteral("[Cached-first] SUCCESS - cached endpoint answered the start-up request"));
    for (int i = 0; i < 5 + 2; ++i) emit progressEvent();  // the five steps, and twice more
    connected();
    // This shortcut reads no seed list, so the stored pool would grow old without a refresh of its
    // own.
    scheduleSeedPoolRefresh();
    co_return true;
}

// An empty result means no network. The platform monitor decides when it has an answer; DNS is
// asked only when it throws or gives none.
QCoro::Task<std::optional<QString>> EndpointStore::detectNetworkType() {
    std::optional<QList<ConnectivityKind>> kinds;
    try {
        kinds = plugin<Connectivity>().activeKinds();
    } catch (const std::exception&) {
        kinds.reset();
    }
    if (kinds) {
        if (kinds->isEmpty() || kinds->contains(ConnectivityKind::none)) co_return std::nullopt;
        const QString name = connectivityKindName(kinds->first());
        co_return name.isEmpty() ? QStringLiteral("Unknown") : name;
    }
    // The monitor cannot tell: ask DNS.
    try {
        const QList<QHostAddress> addresses = co_await probeInternetReachability();
        // One usable address is enough, as it shows that some network is there, though not which
        // kind.
        for (const QHostAddress& address : addresses)
            if (!address.isNull()) co_return QStringLiteral("Connected");
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

void EndpointStore::scheduleSeedPoolRefresh() {
    // A pending timer already covers the next refresh, and without preferences there is nowhere to
    // store one.
    if (refreshTimer_.id || !preferences()) return;
    const std::optional<qint64> last = SeedPool::lastRefreshAt(*preferences());
    const qint64 now = TimeSource::instance().wallMs();
    // A stamp from the future, as after the clock was set back, gives a negative age and counts as
    // due. So does a missing or zero stamp.
    if (last && *last > 0 && now - *last >= 0 && now - *last < SeedPool::kRefreshIntervalMs) {
        // Milliseconds become hours with one decimal: an age of 5,400,000 ms is shown as 1.5.
        log(QStringLiteral("[Seed pool] Last refresh %1 h ago - not due").arg(double(now - *last) / 3'600'000.0, 0, 'f', 1));
        return;
    }
    std::weak_ptr<EndpointStore> weak = weak_from_this();
    startTimer(refreshTimer_, SeedPool::kRefreshDelayMs, [weak] {
        auto store = weak.lock();
        if (!store) return;
        // Emptied before the refresh starts, so that a later success can schedule another one.
        store->refreshTimer_ = PendingTimer{};
        refreshSeedPool(store);
    });
}

}  // namespace nimbara
