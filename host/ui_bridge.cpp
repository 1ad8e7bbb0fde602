/*
 * Serves App's tunnel calls over a method channel and reports status over an event channel. A
 * start first waits in startsAwaitingActivation_ for the extension's activation, then joins an
 * equal start or enters startQueue_, which runNextStart() works through one entry at a time;
 * clearing the configuration uses the same queue. A running start loads the service configuration,
 * stores the text, brings old tunnels down and starts the new one; its StartDone answers the
 * callers and releases the next entry. Callbacks that can outlive the bridge hold a QPointer and
 * test it before use.
 */
#include "host/ui_bridge.h"

#include "platform/appgroup/app_group.h"
#include "platform/appgroup/shared_defaults.h"
#include "platform/toolkit/binary_messenger.h"

#include <QLoggingCategory>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

Q_LOGGING_CATEGORY(lcBridge, "nimbara.host.bridge")

namespace nimbara {

namespace {
constexpr qint64 kStalePollMs = 300;
constexpr qint64 kStaleWaitMs = 5000;

QString describe(const netext::Error& e) { return QString::fromStdString(e.message); }
}  // namespace

UiBridge::UiBridge(Packaging& packaging, netext::NetextClient& client, Options options, QObject* parent)
    : QObject(parent), packaging_(packaging), client_(client), options_(std::move(options)) {
    // A service that went away may come back without its record of the extension: the
    // next start asks for the activation again (the service completes it at once when it
    // still holds the user's approval).
    connect(&client_, &netext::NetextClient::connectionLost, this, [this] { forgetActivation(); });
}

UiBridge::~UiBridge() {
    // Set first: finishSysexWaiters() below ends the waiting starts while a QPointer to this
    // object still works, and the flag makes their callbacks answer NO_BRIDGE instead of queueing
    // a start.
    tearingDown_ = true;
    QObject::disconnect(statusObserver_);
    if (methodChannel_) methodChannel_->setMethodCallHandler({});
    if (eventChannel_) eventChannel_->setStreamHandler({});
    // Every call still waiting, for the activation or in line, gets its answer.
    finishSysexWaiters(netext::Error{"com.torvane.nimbara", -1, "Bridge deallocated"});
    // Covers only the entries still in line; the one that is running has left the queue and is
    // answered from its own callbacks.
    for (auto& q : startQueue_)
        for (auto& reply : q.replies->replies) reply.error(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
}

// Maps the service's raw status to the words of App's event stream. Values 2 and 4 both read
// STARTING, so App cannot tell them apart; a value outside 0 to 5 gives UNKNOWN.
QString UiBridge::eventStatusText(int raw) {
    switch (raw) {
    case 0: return QStringLiteral("INVALID");
    case 1: return QStringLiteral("STOPPED");
    case 2: return QStringLiteral("STARTING");
    case 3: return QStringLiteral("STARTED");
    case 4: return QStringLiteral("STARTING");
    case 5: return QStringLiteral("STOPPING");
    default: return QStringLiteral("UNKNOWN");
    }
}

// The direct query has no UNKNOWN: raw 9 gives UNKNOWN as an event but STOPPED here, while 0 stays
// INVALID in both.
QString UiBridge::queryStatusText(int raw) {
    const QString text = eventStatusText(raw);
    return text == QLatin1String("UNKNOWN") ? QStringLiteral("STOPPED") : text;
}

QString UiBridge::hostAppGroup() const {
    return QString::fromLatin1(packaging_.isSystemExtensionMode() ? kDirectGroup : kAppStoreGroup);
}

std::optional<QString> UiBridge::hostContainer() const { return AppGroup::containerPath(hostAppGroup()); }

// ---- setup and the channels --------------------------------------------------------

void UiBridge::setup(BinaryMessenger& messenger) {
    methodChannel_.emplace(messenger, QString::fromLatin1(channelName));
    eventChannel_.emplace(messenger, QString::fromLatin1(eventChannelName));
    QPointer<UiBridge> weak(this);
    eventChannel_->setStreamHandler({
        .onListen = [weak](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
            if (!weak) return std::nullopt;
            weak->eventSink_ = sink;
            weak->hasSink_ = true;
            // A new listener gets the current status at once instead of waiting for the next
            // change, which is why the sink is stored first. Without a manager nothing is sent.
            weak->sendStatusUpdate();
            return std::nullopt;
        },
        .onCancel = [weak](const EncodableValue&) -> std::optional<ChannelError> {
            if (!weak) return std::nullopt;
            weak->eventSink_ = {};
            weak->hasSink_ = false;
            return std::nullopt;
        },
    });
    methodChannel_->setMethodCallHandler([weak](const MethodCall& call, MethodReply reply) {
        // A bridge that is gone answers rather than leaving App waiting.
        if (!weak) return reply.error(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
        weak->handle(call, reply);
    });
    // Without a scheduler the launch work runs inside setup(), after both handlers are in place;
    // with one, it may come later and is skipped if the bridge has gone by then.
    if (!options_.scheduleLaunchWork) return runLaunchWork();
    options_.scheduleLaunchWork([weak] {
        if (weak) weak->runLaunchWork();
    });
}

void UiBridge::runLaunchWork() {
    initializeExistingManager();
    // The activation is asked for at launch only where activatedOnce() holds; elsewhere it waits
    // for a start. A failure is just logged, as no call is waiting for it, and startZiz() asks
    // again.
    if (packaging_.isSystemExtensionMode() && activatedOnce()) {
        ensureSystemExtensionActivated([](std::optional<Error> error) {
            if (error)
                qCWarning(lcBridge).noquote() << "[UiBridge] launch-time system extension activation failed: " + describe(*error);
        });
    }
}

void UiBridge::handle(const MethodCall& call, const MethodReply& reply) {
    const QString& m = call.method;
    if (m == QLatin1String("checkZizPermission") || m == QLatin1String("requestZizPermission")) return reply.success(true);
    if (m == QLatin1String("startZiz")) {
        const EncodableMap* args = call.arguments.asMap();
        const std::optional<QString> config = args ? call.arguments.at(QStringLiteral("config")).asString() : std::nullopt;
        if (!config) return reply.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Configuration is required"));
        return startZiz(*config, reply);
    }
    if (m == QLatin1String("stopZiz")) return stopVPN(reply);
    if (m == QLatin1String("clearZizConfig")) {
        // A start still waiting for the activation belongs to the session that is ending:
        // it ends here, so that nothing of it starts or is stored after the clear.
        auto waiting = std::exchange(startsAwaitingActivation_, {});
        for (auto& entry : waiting)
            entry.second.error(QStringLiteral("START_CANCELLED"), QStringLiteral("The configuration was cleared before the start could run"));
        // The clear takes a place in the same queue, marked by its last field, so it runs after
        // the starts already in line and ahead of later ones. startToJoin() refuses such an entry,
        // so a start that follows it begins anew.
        startQueue_.push_back(QueuedStart{QString(), std::make_shared<StartReplies>(StartReplies{{reply}}), true});
        // A running entry fetches the next one by itself; only an idle queue needs this push.
        if (!startRunning_) runNextStart();
        return;
    }
    if (m == QLatin1String("getZizStatus")) return getStatus(reply);
    if (m == QLatin1String("getLogFilePath")) {
        const auto container = hostContainer();
        if (!container) return reply.error(QStringLiteral("NO_APP_GROUP"), QStringLiteral("Failed to get App Group container"));
        return reply.success(*container + QStringLiteral("/debug.log"));
    }
    if (m == QLatin1String("getRuleSetDir")) {
        const auto container = hostContainer();
        if (!container) return reply.success();
        const QString dir = *container + QStringLiteral("/working/rules");
        // With the error_code, create_directories reports a file system failure instead of
        // throwing, and a directory that already exists is no failure. If it fails, App gets a
        // success without a value, as it does without a container.
        std::error_code failure;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), failure);
        if (failure) {
            qCWarning(lcBridge).noquote() << "[UiBridge] getRuleSetDir: failed to create " + dir + ": " +
                                                 QString::fromLocal8Bit(failure.message());
            return reply.success();
        }
        return reply.success(dir);
    }
    if (m == QLatin1String("getDistributionChannel")) return reply.success(packaging_.distributionChannel());
    reply.notImplemented();
}

// Must run after a change of vpnManager_. The old subscription goes before a new one is made, so a
// status change is not reported twice. Changes of other configurations are dropped by comparing
// ids, and the signal's number is ignored because sendStatusUpdate() reads the status itself.
void UiBridge::observeVPNStatus() {
    if (statusObserver_) {
        QObject::disconnect(statusObserver_);
        statusObserver_ = {};
    }
    if (!vpnManager_) return;
    const QString id = vpnManager_->id();
    QPointer<UiBridge> weak(this);
    statusObserver_ = connect(&client_, &netext::NetextClient::statusChanged, this, [weak, id](const QString& which, int) {
        if (weak && which == id) weak->sendStatusUpdate();
    });
}

void UiBridge::sendStatusUpdate() {
    if (!vpnManager_) return;
    const int status = vpnManager_->connection().status();
    // Comes before the sink test, so the log relay follows the status even when App is not
    // listening.
    updateLogRelay(status);
    if (hasSink_) {
        const QString text = eventStatusText(status);
        eventSink_.success(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), text}});
        emit statusEventSent(text);
    }
}

// ---- tunnel start and stop ---------------------------------------------------------

void UiBridge::startZiz(const QString& config, const MethodReply& reply) {
    // Every start waits for the activation from the moment it arrives, so starts made
    // while a request is in flight share that request and its outcome. What follows
    // the activation runs one start at a time: two roads never run side by side or
    // swap each other's handoff.
    QPointer<UiBridge> weak(this);
    const qint64 id = nextStartId_++;
    // Registered before the activation is asked for: the callback goes on only if it can erase
    // this id, so a callback that ran at once would otherwise take the start for a cleared one and
    // leave it unanswered.
    startsAwaitingActivation_.emplace(id, reply);
    ensureSystemExtensionActivated([weak, config, reply, id](std::optional<Error> error) {
        if (!weak) return reply.error(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
        if (!weak->startsAwaitingActivation_.erase(id)) return;  // ended by a clear meanwhile
        if (weak->tearingDown_) return reply.error(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
        if (error) {
            qCWarning(lcBridge).noquote() << "[UiBridge] system extension not activated: " + describe(*error);
            return reply.error(QStringLiteral("SYSEXT_ACTIVATION_FAILED"), describe(*error));
        }
        // Two presses that both reached the host bring the tunnel up once: the second
        // would otherwise take the first's tunnel down again to restart it.
        if (StartReplies* same = weak->startToJoin(config)) {
            qCInfo(lcBridge).noquote() << "[UiBridge] start joins the one still running for the same configuration";
            same->replies.push_back(reply);
            return;
        }
        weak->startQueue_.push_back(QueuedStart{config, std::make_shared<StartReplies>(StartReplies{{reply}})});
        if (!weak->startRunning_) weak->runNextStart();
    });
}

// With A running and B in line, another A does not join the first, because the latest entry is B;
// it is queued and runs after B. With only A running, it joins as long as A has not been answered.
UiBridge::StartReplies* UiBridge::startToJoin(const QString& config) const {
    // Only the latest start: one after a clear or another configuration starts anew.
    const QueuedStart* latest = !startQueue_.empty() ? &startQueue_.back() : runningStart_ ? &*runningStart_ : nullptr;
    if (!latest || latest->forget || latest->replies->answered || latest->config != config) return nullptr;
    return latest->replies.get();
}

// To be called only when the queue is idle or after the previous entry was answered; that keeps
// one entry running at a time. On an empty queue it clears startRunning_, which tells the next
// arrival to start the queue again.
void UiBridge::runNextStart() {
    runningStart_.reset();
    if (startQueue_.empty()) {
        startRunning_ = false;
        return;
    }
    startRunning_ = true;
    QueuedStart next = std::move(startQueue_.front());
    startQueue_.pop_front();
    // The copy shares its replies with next through the shared_ptr, so a start that joins
    // runningStart_ is answered by done as well.
    runningStart_ = next;
    QPointer<UiBridge> weak(this);
    const std::shared_ptr<StartReplies> replies = next.replies;
    // The answer of this road (to every start that joined it) lets the next start go.
    StartDone done = [weak, replies](const QString& code, const QString& message) {
        if (replies->answered) return;
        // Set before the replies go out: a second call of done then does nothing, and a start
        // arriving meanwhile cannot join a list that is already being walked.
        replies->answered = true;
        for (MethodReply& reply : replies->replies) {
            if (reply.answered()) continue;
            if (code.isEmpty())
                reply.success(true);
            else
                reply.error(code, message);
        }
        // The next entry begins from the event loop, not inside this answer, so the callbacks of
        // the finished one return first.
        if (weak)
            QTimer::singleShot(0, weak.data(), [weak] {
                if (weak) weak->runNextStart();
            });
    };
    if (next.forget) return forgetEngineConfig(done);
    pendingHandoff_ = makeHandoff(next.config);
    startVPNWithManager(next.config, done);
}

// Gives the start options, {"config": text}, for the system extension packaging when the direct
// group has a container. Otherwise there are none, and doStartTunnel() passes a null Json.
std::optional<UiBridge::Json> UiBridge::makeHandoff(const QString& config) const {
    if (!packaging_.isSystemExtensionMode()) return std::nullopt;
    if (!AppGroup::containerPath(QString::fromLatin1(kDirectGroup))) {
        qCWarning(lcBridge).noquote() << "[UiBridge] makeHandoff: no App Group container";
        return std::nullopt;
    }
    return Json{{"config", config.toStdString()}};
}

void UiBridge::startVPNWithManager(const QString& config, const StartDone& reply) {
    QPointer<UiBridge> weak(this);
    // Taken before ensureServiceManager(), which may replace vpnManager_; the comparison in the
    // callback needs the old id. It is empty when there was no manager, and then no extra status
    // is sent.
    const QString observedBefore = vpnManager_ ? vpnManager_->id() : QString();
    ensureServiceManager([weak, config, reply, observedBefore](std::optional<Error> error) {
        if (!weak) return reply(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
        if (error) return reply(QStringLiteral("MANAGER_INIT_ERROR"), describe(*error));
        UiBridge& self = *weak;
        if (!self.vpnManager_) return reply(QStringLiteral("NO_MANAGER"), QStringLiteral("Service manager not initialized"));
        self.observeVPNStatus();
        // Another configuration took over: App and the relay learn its status now, not
        // only at its next change (the relay then counts the new provider's lines from 0).
        if (!observedBefore.isEmpty() && observedBefore != self.vpnManager_->id()) self.sendStatusUpdate();
        // The start goes on either way: the provider takes its configuration from the start options.
        const QString length = QString::number(config.size());
        if (auto suite = SharedDefaults::open(self.hostAppGroup())) {
            if (suite->setString(QString::fromLatin1(kConfigKey), config) && suite->synchronize())
                qCInfo(lcBridge).noquote() << "[UiBridge] Saved config to UserDefaults, length: " + length;
            else
                qCWarning(lcBridge).noquote() << "[UiBridge] Could not save config to UserDefaults, length: " + length;
        } else {
            qCWarning(lcBridge).noquote() << "[UiBridge] Could not save config to UserDefaults: no App Group container";
        }
        self.validateAndClearStaleStatus();
        // Held separately because getStatus() can replace vpnManager_ while this start waits;
        // stopping, waiting and starting must all concern the same configuration.
        auto manager = self.vpnManager_;
        // What runs comes down first: a tunnel on this configuration, or one still up on
        // a configuration that this one replaced.
        std::vector<std::shared_ptr<Manager>> running;
        // Stops a tunnel that is connecting, connected or reasserting and puts it on the wait
        // list; one already going down is only waited for, and one in another state is ignored.
        auto bringDown = [&self, &running](const std::shared_ptr<Manager>& m) {
            const int status = m->connection().status();
            if (status == netext::kStatusConnecting || status == netext::kStatusConnected ||
                status == netext::kStatusReasserting) {
                qCInfo(lcBridge).noquote() << "[UiBridge] Detected stale connection (status: " + QString::number(status) +
                                                  "), stopping before restart";
                self.stopAfterLastLines(m);
                running.push_back(m);
            } else if (status == netext::kStatusDisconnecting) {
                qCInfo(lcBridge).noquote() << "[UiBridge] Detected stale connection (status: disconnecting), waiting before start";
                running.push_back(m);
            }
        };
        for (const auto& m : self.retiredManagers_)
            if (m->id() != manager->id()) bringDown(m);
        bringDown(manager);
        auto go = [weak, manager, reply] {
            if (!weak) return reply(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
            // Retired configurations are removed only at this point, when their tunnels are down
            // or the wait has run out.
            weak->removeRetiredConfigurations();
            weak->doStartTunnel(manager, reply);
        };
        if (running.empty()) return go();
        self.waitForDisconnected(std::move(running), kStaleWaitMs, go);
    });
}

// Calls completion once all managers are disconnected or invalid, or when the time is up, so
// completion must cope with a tunnel that is still running. The first check is immediate, and
// completion may therefore run before this function returns. With 300 ms between checks and a
// limit of 5000 ms, the check at 4800 ms polls again and the one at about 5100 ms gives up.
void UiBridge::waitForDisconnected(std::vector<std::shared_ptr<Manager>> managers, qint64 timeoutMs,
                                   std::function<void()> completion) {
    const qint64 startedAt = TimeSource::instance().monotonicMs();
    auto check = std::make_shared<std::function<void()>>();
    auto timer = std::make_shared<Timer>();
    *check = [managers, timeoutMs, completion, startedAt, check, timer] {
        const bool down = std::all_of(managers.begin(), managers.end(), [](const std::shared_ptr<Manager>& m) {
            const int status = m->connection().status();
            return status == netext::kStatusDisconnected || status == netext::kStatusInvalid;
        });
        if (down) {
            qCInfo(lcBridge).noquote() << "[UiBridge] Connection reached disconnected state";
            // Copied out first: clearing *check destroys the lambda and the completion it
            // captured.
            auto done = completion;
            *check = nullptr;  // breaks the cycle; this lambda's captures are gone now
            return done();
        }
        if (TimeSource::instance().monotonicMs() - startedAt >= timeoutMs) {
            qCInfo(lcBridge).noquote() << "[UiBridge] Timeout waiting for disconnected state, proceeding anyway";
            auto done = completion;
            *check = nullptr;
            return done();
        }
        *timer = Timer::singleShot(kStalePollMs, [check] {
            if (*check) (*check)();
        });
    };
    (*check)();
}

// A success reply means that the start call was accepted, not that the tunnel is up; App learns
// that from the status events.
void UiBridge::doStartTunnel(std::shared_ptr<Manager> manager, const StartDone& reply) {
    QPointer<UiBridge> weak(this);
    const Json options = pendingHandoff_ ? *pendingHandoff_ : Json();
    manager->connection().startVPNTunnel(options, [weak, reply](std::optional<Error> error) {
        if (!error) {
            qCInfo(lcBridge).noquote() << "[UiBridge] startVPNTunnel() call succeeded";
            return reply({}, {});
        }
        qCWarning(lcBridge).noquote() << "[UiBridge] ERROR starting Service: " + describe(*error);
        if (weak) {
            if (auto suite = SharedDefaults::open(weak->hostAppGroup())) {
                suite->setString(QString::fromLatin1(kStatusKey), QStringLiteral("STOPPED"));
                suite->synchronize();
            }
        }
        reply(QStringLiteral("START_ERROR"), describe(*error));
    });
}

// Answers once the stop has been asked for, without waiting for the tunnel to be down, and does
// not go through the start queue.
void UiBridge::stopVPN(const MethodReply& reply) {
    if (!vpnManager_) return reply.error(QStringLiteral("NO_MANAGER"), QStringLiteral("Kestrune manager not initialized"));
    stopAfterLastLines(vpnManager_);
    reply.success(true);
}

// Goes through all loaded configurations, not just vpnManager_, since a tunnel or a copy of the
// configuration may sit in another one. It stops what runs, waits for it, then removes the key
// from the shared defaults and empties the provider configurations.
void UiBridge::forgetEngineConfig(const StartDone& done) {
    pendingHandoff_.reset();
    QPointer<UiBridge> weak(this);
    Manager::loadAllFromPreferences(client_, [weak, done](auto managers, std::optional<Error> error) {
        if (!weak) return done(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
        if (error) {
            qCWarning(lcBridge).noquote() << "[UiBridge] Error loading service configurations to clear: " + describe(*error);
            return done(QStringLiteral("CLEAR_ERROR"), describe(*error));
        }
        UiBridge& self = *weak;
        std::vector<std::shared_ptr<Manager>> holding, running;
        for (const auto& m : managers.value_or(std::vector<std::shared_ptr<Manager>>{})) {
            const int status = m->connection().status();
            if (status == netext::kStatusConnecting || status == netext::kStatusConnected ||
                status == netext::kStatusReasserting) {
                self.stopAfterLastLines(m);
                running.push_back(m);
            } else if (status == netext::kStatusDisconnecting) {
                running.push_back(m);
            }
            // Independent of the status test above, so a running manager can be in both lists. A
            // provider configuration that is not an object is left as it is.
            if (m->protocolConfiguration && m->protocolConfiguration->providerConfiguration.is_object()) holding.push_back(m);
        }
        // Once no tunnel runs on it, the configuration goes from where it is kept.
        auto forget = [weak, holding, done] {
            if (!weak) return done(QStringLiteral("NO_BRIDGE"), QStringLiteral("Bridge deallocated"));
            bool removed = true;  // without a container nothing was kept there
            if (auto suite = SharedDefaults::open(weak->hostAppGroup()))
                removed = suite->remove(QString::fromLatin1(kConfigKey)) && suite->synchronize();
            auto left = std::make_shared<std::size_t>(holding.size());
            auto failure = std::make_shared<std::optional<Error>>();
            // Only noted here: the provider configurations are still cleared, and the error is
            // reported at the end.
            if (!removed) *failure = Error{"com.torvane.nimbara", -1, "The stored configuration could not be removed"};
            // Runs once per save and reports on the last: with two managers the first call takes
            // left from 2 to 1 and returns, the second takes it to 0 and goes on. With none, left
            // is 0 and the single call goes straight through.
            auto finish = [left, failure, done] {
                if (*left > 0 && --*left > 0) return;
                if (*failure) {
                    qCWarning(lcBridge).noquote() << "[UiBridge] Could not clear the stored configuration: " + describe(**failure);
                    return done(QStringLiteral("CLEAR_ERROR"), describe(**failure));
                }
                qCInfo(lcBridge).noquote() << "[UiBridge] Cleared the stored configuration";
                done({}, {});
            };
            if (holding.empty()) return finish();
            for (const auto& m : holding) {
                m->protocolConfiguration->providerConfiguration = Json();
                m->saveToPreferences([failure, finish](std::optional<Error> e) {
                    if (e) *failure = e;
                    finish();
                });
            }
        };
        if (running.empty()) return forget();
        self.waitForDisconnected(std::move(running), kStaleWaitMs, forget);
    });
}

// Loads the configurations anew instead of relying on vpnManager_, and adopts what match() picks.
// The reply is a status in each case: a bridge that is gone, a load error and no match all read
// STOPPED.
void UiBridge::getStatus(const MethodReply& reply) {
    QPointer<UiBridge> weak(this);
    Manager::loadAllFromPreferences(client_, [weak, reply](auto managers, std::optional<Error> error) {
        if (!weak) return reply.success(QStringLiteral("STOPPED"));
        if (error) {
            qCWarning(lcBridge).noquote() << "[UiBridge] Error loading preferences for status: " + describe(*error);
            return reply.success(QStringLiteral("STOPPED"));
        }
        UiBridge& self = *weak;
        auto found = self.match(managers.value_or(std::vector<std::shared_ptr<Manager>>{}));
        if (!found) {
            self.vpnManager_.reset();
            self.observeVPNStatus();
            return reply.success(QStringLiteral("STOPPED"));
        }
        self.vpnManager_ = found;
        self.observeVPNStatus();
        self.validateAndClearStaleStatus();
        self.sendStatusUpdate();
        reply.success(queryStatusText(self.vpnManager_->connection().status()));
    });
}

}  // namespace nimbara
