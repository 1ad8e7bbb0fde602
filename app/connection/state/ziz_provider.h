#pragma once

#include "app/backend/transport/tunnel_control.h"
#include "app/backend/api/event_stream.h"
#include "app/connection/servicelog/service_log_tail.h"
#include "app/shell/settings/change_notifier.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/time_source.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

class TunnelStatusListener;

// The app-wide holder of the tunnel: the status the host reports, a busy flag while
// a start or stop is in flight, when the tunnel came up (a rule-set refresh 600 s
// later, once per connection), the connect/disconnect toggle with its permission
// check, the texts and colour of the state, and the service log tail.
class ZizProvider : public ChangeNotifier, public TunnelControl {
    Q_OBJECT
public:
    static constexpr qint64 kConnectedRefreshMs = 600'000;
    static constexpr qint64 kLogPollMs = 1'000;
    static constexpr qint64 kPermissionPauseMs = 800;
    static inline const QString kConfigMissingText = QStringLiteral("Service configuration not available");

    // Subscribes to the listener's statuses, asks the host for the status and the
    // log path; returns at once.
    explicit ZizProvider(TunnelStatusListener& listener, QObject* parent = nullptr);
    ~ZizProvider() override;

    TunnelStatusListener& listener() const { return *listener_; }
    const QString& status() const { return status_; }
    bool busy() const { return busy_; }
    bool canToggle() const;
    const std::optional<QDateTime>& connectedSince() const { return connectedSince_; }
    // How many connections came up so far (each new `connectedSince`): a start's watch
    // tells a start that did not take from a tunnel that came up and went down again.
    quint64 connections() const { return connections_; }
    bool ruleSetRefreshDone() const { return ruleSetRefreshDone_; }
    bool connectedTimerActive() const { return connectedTimer_.isActive(); }

    QString statusText(const QWidget* context = nullptr) const;
    QString buttonText(const QWidget* context = nullptr) const;
    // Green, orange or red: the primary shade of the material swatch.
    QColor statusColor() const;

    // Starts from "STOPPED" or "INVALID", stops from "STARTED"; completes when the
    // host has answered. Failures show a message in `context` when it still exists.
    QCoro::Task<> toggleConnection(QWidget* context, std::optional<QString> base64Config);
    // Only while "STARTED"; the host does not serve it.
    QCoro::Task<bool> selectRouteMode(bool global);
    QCoro::Task<> refreshStatus();

    // The rule-set refresh the connected timer starts (the root view installs it).
    void setRuleSetRefresh(std::function<void()> refresh) { ruleSetRefresh_ = std::move(refresh); }

    // --- service log ---
    QStringList logLines() const { return logTail_.lines(); }
    QCoro::Task<> initLogFile();
    void startLogPolling();
    void readNewLogText();
    void appendLogText(const QString& text);
    QCoro::Task<> clearLogs();
    QString exportLogs() const;
    bool hasLogFile() const { return logTail_.hasFile(); }
    bool logPolling() const { return logPollTimer_.isActive(); }

    // --- handlers (also for tests) ---
    void onStatus(const QString& status);
    void onStatusStreamError();
    void onLifecycle(AppLifecycleState state);

    // ConnectionStateSource
    QString tunnelStatus() const override { return status_; }
    ChangeNotifier* statusNotifier() override { return this; }
    // TunnelControl
    QCoro::Task<> stopTunnel() override { return toggleConnection(nullptr, std::nullopt); }
    void forgetEngineConfig() override;

private:
    void armConnectedTimer();
    void cancelConnectedTimer();
    void onConnectedTimer();
    void catchUpConnectedTimer();
    void startRuleSetRefresh();
    QCoro::Task<> resumeCheck();

    TunnelStatusListener* listener_;
    QString status_ = QStringLiteral("STOPPED");
    bool busy_ = false;
    Timer logPollTimer_;
    Timer connectedTimer_;
    std::optional<QDateTime> connectedSince_;
    quint64 connections_ = 0;
    bool ruleSetRefreshDone_ = false;
    EventStream<QString>::Subscription statusSubscription_;
    ServiceLogTail logTail_;
    bool disposed_ = false;
    std::function<void()> ruleSetRefresh_;
    QMetaObject::Connection lifecycleConnection_;
};

}  // namespace nimbara
