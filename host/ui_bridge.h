#pragma once

#include "host/packaging.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/client/tunnel_provider_manager.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nimbara {

class BinaryMessenger;

// The host's door between App and the tunnel: the core method channel, the status
// event channel, the system VPN configuration, tunnel start and stop, system-extension
// activation and the log relay. Everything runs on the Qt main loop.
class UiBridge : public QObject {
    Q_OBJECT
public:
    using Error = netext::Error;
    using Manager = netext::TunnelProviderManager;
    using Json = nlohmann::ordered_json;

    struct Options {
        // Alert sheet on the key window; by default a message box, or a log line when the
        // application has no window.
        std::function<void(const QString& title, const QString& message)> presentNotice;
        // Opens the place where the user allows the extension; by default the system
        // stand-in's approval window.
        std::function<void()> openApprovalWindow;
        // The host's own (standard) defaults file; empty: the application's config folder.
        QString userDefaultsFile;
        // Runs the launch-time work (adopting an existing configuration, re-activating
        // the extension), which talks to the VPN service and may start it; by default
        // at once. The host window hands it on until App's first frame is out.
        std::function<void(std::function<void()>)> scheduleLaunchWork;
    };

    UiBridge(Packaging& packaging, netext::NetextClient& client, Options options, QObject* parent = nullptr);
    UiBridge(Packaging& packaging, netext::NetextClient& client, QObject* parent = nullptr)
        : UiBridge(packaging, client, Options{}, parent) {}
    ~UiBridge() override;

    static constexpr const char* channelName = "com.torvane.nimbara/core";
    static constexpr const char* eventChannelName = "com.torvane.nimbara/status";
    static constexpr const char* kConfigKey = "com.torvane.nimbara.config";
    static constexpr const char* kStatusKey = "com.torvane.nimbara.status";
    static constexpr const char* kActivatedOnceKey = "com.torvane.nimbara.sysex.activatedOnce";
    static constexpr const char* kDirectGroup = "Q4MZ8TK2WR.group.com.torvane.nimbara";
    static constexpr const char* kAppStoreGroup = "group.com.torvane.nimbara";

    void setup(BinaryMessenger& messenger);

    // Status texts of the event and of getZizStatus.
    static QString eventStatusText(int raw);
    static QString queryStatusText(int raw);

    // Parts reached by tests.
    std::shared_ptr<Manager> vpnManager() const { return vpnManager_; }
    bool sysexActivated() const { return sysexActivated_; }
    bool sysexAwaitingApproval() const { return sysexAwaitingApproval_; }
    bool sysexRequestInFlight() const { return sysexRequest_ != 0; }
    std::size_t sysexWaiterCount() const { return sysexWaiters_.size(); }
    qint64 logRelayCursor() const { return logRelayCursor_; }
    bool logRelayRunning() const { return logRelayTimer_.isActive(); }
    bool logRelayBusy() const { return logRelayBusy_; }
    QString vpnDisplayName() const;
    QString sysexDisplayName() const;
    QString hostAppGroup() const;

    // System-extension activation and approval
    void ensureSystemExtensionActivated(std::function<void(std::optional<Error>)> completion);
    // Log relay from the provider into the user's debug.log
    void pullProviderLog();
    void appendToUserLog(const std::vector<QString>& lines);
    static constexpr qint64 kUserLogCap = 2 * 1024 * 1024;     // debug.log is cut back past this size
    static constexpr qint64 kUserLogKeep = 1024 * 1024;        // to about this much of its newest lines

signals:
    // The answer of each core-channel call, for tests and diagnostics.
    void statusEventSent(const QString& status);

private:
    // 5.101
    void handle(const MethodCall& call, const MethodReply& reply);
    void observeVPNStatus();
    void sendStatusUpdate();
    // 5.102
    void runLaunchWork();
    void initializeExistingManager();
    void ensureServiceManager(std::function<void(std::optional<Error>)> completion);
    void proceedWithManagerCleanupAndCreation(std::vector<std::shared_ptr<Manager>> managers,
                                              std::function<void(std::optional<Error>)> completion);
    void createServiceManager(std::function<void(std::optional<Error>)> completion);
    void validateAndClearStaleStatus();
    // A configuration that a fresh one replaced after its refresh failed.
    void retireConfiguration(const std::shared_ptr<Manager>& manager);
    // Removes the retired configurations on which no tunnel runs, starts or stops.
    void removeRetiredConfigurations();
    std::shared_ptr<Manager> match(const std::vector<std::shared_ptr<Manager>>& managers) const;
    QString providerIdentifier() const;
    void applyFields(Manager& m, bool creating) const;
    // 5.103; a start's answer: an empty code for success, else the error's code and message.
    using StartDone = std::function<void(const QString& code, const QString& message)>;
    void startZiz(const QString& config, const MethodReply& reply);
    void runNextStart();
    void startVPNWithManager(const QString& config, const StartDone& reply);
    void waitForDisconnected(std::vector<std::shared_ptr<Manager>> managers, qint64 timeoutMs,
                             std::function<void()> completion);
    void doStartTunnel(std::shared_ptr<Manager> manager, const StartDone& reply);
    std::optional<Json> makeHandoff(const QString& config) const;
    void stopVPN(const MethodReply& reply);
    void getStatus(const MethodReply& reply);
    // Sign-out and account deletion: the tunnel comes down, then every stored copy of
    // the engine configuration goes (the App Group key, the VPN configurations').
    void forgetEngineConfig(const StartDone& done);
    // 5.105
    void finishSysexWaiters(std::optional<Error> error);
    void armSysexApprovalTimer();
    void guideUserToApproveSystemExtension();
    void presentSysexNotice(const QString& title, const QString& message);
    static Error sysexError(const QString& message);
    void onSysexEvent(const Json& event);
    void onSysexFinished(const netext::NetextClient::Result& result);
    // The service lost the extension or may have: the next start activates it again.
    void forgetActivation();
    bool activatedOnce() const;
    void setActivatedOnce();
    // 5.106
    void updateLogRelay(int status);
    void relayPullDone();
    // Pulls the provider's last lines once more, and asks the connection to stop right after.
    void stopAfterLastLines(const std::shared_ptr<Manager>& manager);
    void appendLastDisconnectError();
    std::optional<QString> hostContainer() const;

    Packaging& packaging_;
    netext::NetextClient& client_;
    Options options_;

    std::optional<MethodChannel> methodChannel_;
    std::optional<EventChannel> eventChannel_;
    EventSink eventSink_;
    bool hasSink_ = false;
    std::shared_ptr<Manager> vpnManager_;
    std::vector<std::shared_ptr<Manager>> retiredManagers_;
    QMetaObject::Connection statusObserver_;
    qint64 sysexRequest_ = 0;  // the activation request in flight (its sequence number)
    std::vector<std::function<void(std::optional<Error>)>> sysexWaiters_;
    bool sysexActivated_ = false;
    bool sysexAwaitingApproval_ = false;
    Timer sysexApprovalTimer_;
    std::optional<Json> pendingHandoff_;
    Timer logRelayTimer_;
    qint64 logRelayCursor_ = 0;
    bool logRelayBusy_ = false;
    bool logRelayFinalPending_ = false;
    int logRelayLastStatus_ = 0;

    // Once activated, starts run one after another; forgetting the configuration takes
    // its turn among them. A start of the same configuration as the last one, arriving
    // before that one was answered, joins it: it adds its reply and gets the same answer.
    struct StartReplies {
        std::vector<MethodReply> replies;
        bool answered = false;
    };
    struct QueuedStart {
        QString config;
        std::shared_ptr<StartReplies> replies;
        bool forget = false;
    };
    std::deque<QueuedStart> startQueue_;
    // The start whose road runs now (none between roads and for a clear).
    std::optional<QueuedStart> runningStart_;
    // The unanswered start that one of `config` joins, or none.
    StartReplies* startToJoin(const QString& config) const;
    // Starts still waiting for the activation, by arrival; a clear ends them.
    std::map<qint64, MethodReply> startsAwaitingActivation_;
    qint64 nextStartId_ = 1;
    bool startRunning_ = false;
    bool tearingDown_ = false;
    qint64 nextSysexRequest_ = 1;
};

}  // namespace nimbara
