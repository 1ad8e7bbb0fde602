#pragma once

#include "app/connection/heap/settled_heap_trim.h"
#include "app/connection/road/connect_road.h"
#include "app/connection/road/membership_expiry_guard.h"
#include "app/connection/home/slow_connect_watch.h"
#include "app/connection/picker/latency_sweep.h"
#include "app/connection/probing/abort_signal.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;

namespace nimbara {

class ConnectButton;
class GuestUpgradeBanner;
class NodeSummaryRow;
class RouteModeButton;
class ServiceLogPanel;
class UsageWarningRow;
class ConnectionStatusPanel;
class HolderPorts;
class PageHeader;
class RefreshablePage;
class ZizProvider;
class ApiProvider;
class LatencyTester;
class SettingsProvider;

// The dashboard: the page header, the connection card with the status panel and
// the connect button, and the page's connect road, expiry checks and slow-connect
// watch. Holders are looked up after the first frame.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kExpiryCheckMs = 60'000;
    static constexpr int kSideBySideWidth = 570;
    static constexpr int kTitleWidth = 820;

    // `preparer`: the configuration preparation before a start (not owned); none
    // prepares through the process's ConfigHelper. `tester`: the latency test of the
    // server list (not owned); none uses the process's probe scheduler.
    explicit HomeScreen(RoadPreparer* preparer = nullptr, LatencyTester* tester = nullptr, QWidget* parent = nullptr);
    ~HomeScreen() override;

    ConnectRoad* road() const { return road_.get(); }
    MembershipExpiryGuard* expiryGuard() const { return guard_.get(); }
    SlowConnectWatch* slowConnectWatch() const { return watch_.get(); }
    ConnectButton* connectButton() const { return button_; }
    ConnectionStatusPanel* statusPanel() const { return panel_; }
    NodeSummaryRow* nodeSummaryRow() const { return nodeRow_; }
    UsageWarningRow* usageWarningRow() const { return usageRow_; }
    RouteModeButton* routeModeButton() const { return routeMode_; }
    GuestUpgradeBanner* guestBanner() const { return guestBanner_; }
    ServiceLogPanel* serviceLogPanel() const { return logPanel_; }

    QCoro::Task<> openServerPicker();
    QCoro::Task<> openRouteModeChooser();
    QCoro::Task<> showUsageInfo();
    bool expiryTimerActive() const { return expiryTimer_.isActive(); }

    // The server list, then a latency sweep over it for the automatic-selection
    // badge; once per page unless forced (the refresh). A new sweep stops the last.
    QCoro::Task<> loadServersAndLatency(bool force = false);
    // The page refresh: servers, configuration and membership, then a new sweep.
    QCoro::Task<> refresh();
    const std::optional<LatencySweep>& latencySweep() const { return latencySweep_; }
    bool latencyLoaded() const { return latencyLoaded_; }

    // After the first frame; public for tests that build the page without a window.
    void attachHolders();
    // Control box height for a window height.
    static int controlHeight(int windowHeight);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class View;
    void rebuildConnection();
    void rebuildAccount();
    void rebuildSettings();
    void relayout();
    void retitle();
    void press();
    bool showSlowConnectHint();
    void dismissSlowConnectHint();

    std::unique_ptr<RoadPreparer> ownPreparer_;
    RoadPreparer* preparer_;
    std::unique_ptr<LatencyTester> ownTester_;
    LatencyTester* tester_;
    PageHeader* header_ = nullptr;
    QPointer<QWidget> bell_;
    QWidget* headerSlot_;
    QWidget* stage_;
    QBoxLayout* stageLayout_;
    QWidget* controlBox_;
    ConnectionStatusPanel* panel_;
    ConnectButton* button_;
    NodeSummaryRow* nodeRow_;
    UsageWarningRow* usageRow_;
    RouteModeButton* routeMode_;
    GuestUpgradeBanner* guestBanner_;
    QWidget* logsTitle_;
    ServiceLogPanel* logPanel_;
    QMetaObject::Connection settingsConnection_;
    // The holders may go before the page (a restyle or a timer then finds them gone).
    QPointer<ZizProvider> ziz_;
    QPointer<ApiProvider> api_;
    QPointer<SettingsProvider> settings_;
    std::unique_ptr<View> view_;
    std::unique_ptr<HolderPorts> holders_;
    std::unique_ptr<ConnectRoad> road_;
    std::unique_ptr<MembershipExpiryGuard> guard_;
    std::unique_ptr<SlowConnectWatch> watch_;
    SettledHeapTrim heapTrim_;
    Timer expiryTimer_;
    QMetaObject::Connection zizConnection_;
    QMetaObject::Connection apiConnection_;
    QMetaObject::Connection lifecycleConnection_;
    QPointer<QWidget> hintContext_;
    std::optional<LatencySweep> latencySweep_;
    std::optional<AbortSignal> latencyAbort_;
    bool latencyLoaded_ = false;
    bool foreground_ = false;
    bool layoutDone_ = false;
    bool attached_ = false;
    bool disposed_ = false;
};

}  // namespace nimbara
