/*
 * Builds the home page and keeps it in step with the tunnel, account and settings holders. The
 * constructor lays out the widgets without any holder; attachHolders() then runs from the event
 * loop, finds the holders, creates the road that carries out connects and ties change signals to
 * the rebuild methods. Those methods copy present values into the widgets and also run before the
 * holders exist. A press goes to the road, which answers through the nested View. Coroutines here
 * may outlast the page, so they hold guarded pointers and check them after a wait.
 */
#include "app/connection/home/home_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/connection/home/connect_button.h"
#include "app/connection/home/connect_button_model.h"
#include "app/connection/home/connection_status_panel.h"
#include "app/connection/home/home_sections.h"
#include "app/connection/home/service_log_panel.h"
#include "app/connection/home/slow_connect_hint.h"
#include "app/connection/latency/latency_tester.h"
#include "app/shell/ui/views/section_title.h"
#include "app/connection/picker/server_picker_screen.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/connection/road/config_helper_preparer.h"
#include "app/connection/road/expiry_checks.h"
#include "app/connection/road/holder_ports.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/settings/startup_trace.h"
#include "app/shell/ui/dialogs/message_dialog.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/page_header.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

constexpr IconGlyph kServerIcon{IconStyle::solid, 0xF233};
constexpr IconGlyph kStarIcon{IconStyle::regular, 0xF005};

// The road speaks English; the page shows the catalogue's text of the same key.
QString homeText(const QString& english, const AppLocalizations* c) {
    // Without a catalogue the English text is shown as it is.
    if (!c) return english;
    struct Entry {
        const QString& english;
        QString (AppLocalizations::*text)() const;
    };
    // Pairs each English constant with the catalogue method for it. The entries hold references to
    // the constants, not copies.
    static const Entry kEntries[] = {
        {ConnectRoad::kOffline, &AppLocalizations::noNetworkConnection},
        {ConnectRoad::kUnavailable, &AppLocalizations::serviceUnavailable},
        {ConnectRoad::kLogin, &AppLocalizations::pleaseLoginToContinue},
        {ConnectRoad::kActivate, &AppLocalizations::activateMembershipToContinue},
        {ConnectRoad::kExpired, &AppLocalizations::membershipExpiredRenew},
        {ConnectRoad::kNoConfig, &AppLocalizations::serviceConfigUnavailable},
        {ConnectRoad::kStartFailed, &AppLocalizations::failedToStartService},
        {MembershipExpiryGuard::kNotice, &AppLocalizations::membershipExpiredDisconnected},
    };
    // The text must match exactly; one that is not in the table passes through unchanged.
    for (const Entry& e : kEntries)
        if (e.english == english) return (c->*e.text)();
    return english;
}

}  // namespace

// The road's view of this page.
class HomeScreen::View final : public RoadView {
public:
    explicit View(HomeScreen& page) : page_(page) {}
    // disposed_ is set first in the page's destructor, so the road is told the page is gone while
    // it is still being taken down.
    bool stateMounted() const override { return !page_.disposed_; }
    bool contextMounted() const override { return !page_.disposed_; }
    QCoro::Task<bool> hasInternetConnection() override {
        std::optional<QList<ConnectivityKind>> kinds;
        try {
            kinds = plugin<Connectivity>().activeKinds();
        } catch (...) {
            // If the platform cannot answer, the page counts as online, so a failed lookup alone
            // does not stop a connect.
            co_return true;
        }
        co_return nimbara::hasInternetConnection(kinds);
    }
    void showError(const QString& text) override { showErrorToast(&page_, homeText(text, catalogue().get())); }
    void showWarning(const QString& text, qint64 durationMs) override {
        showWarningToast(&page_, homeText(text, catalogue().get()), durationMs);
    }
    void showRootWarning(const QString& text, qint64 durationMs) override {
        // No widget is given as anchor, and the text is shown exactly as passed, without the
        // catalogue lookup the other two messages get.
        showWarningToast(nullptr, text, durationMs);
    }
    void go(const QString& location) override { navigateTo(location); }
    void haptic(RoadHaptic kind) override {
        plugin<Haptics>().play(kind == RoadHaptic::goAhead ? HapticFeedback::mediumImpact : HapticFeedback::vibrate);
    }
    void watchSlowConnect() override {
        // The watch exists only if a tunnel holder was found when the page attached.
        if (page_.watch_) page_.watch_->watch();
    }
    std::optional<QString> text(const QString& english) const override {
        const auto c = catalogue();
        // An empty result tells the caller that there is no catalogue, where homeText() would
        // quietly give back the English text.
        if (!c) return std::nullopt;
        return homeText(english, c.get());
    }
    void changed() override {
        // The road's preparation flag feeds the button and the panel, and its route mode flag
        // feeds the route button, so both groups are refreshed.
        page_.rebuildConnection();
        page_.rebuildSettings();
    }

private:
    std::shared_ptr<const AppLocalizations> catalogue() const { return AppLocalizations::of(&page_); }
    HomeScreen& page_;
};

HomeScreen::HomeScreen(RoadPreparer* preparer, LatencyTester* tester, QWidget* parent)
    : QWidget(parent), view_(std::make_unique<View>(*this)) {
    // A preparer or tester passed in is only borrowed and must outlive the page; for null the page
    // makes and owns one itself.
    if (!preparer) ownPreparer_ = std::make_unique<ConfigHelperPreparer>();
    preparer_ = preparer ? preparer : ownPreparer_.get();
    if (!tester) ownTester_ = std::make_unique<LatencyTester>();
    tester_ = tester ? tester : ownTester_.get();
    setObjectName(QStringLiteral("home-screen"));
    // A fixed place in the column, so retitle() can replace the header without disturbing its
    // neighbours.
    headerSlot_ = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerSlot_);
    headerLayout->setContentsMargins(0, 0, 0, 0);

    panel_ = new ConnectionStatusPanel;
    button_ = new ConnectButton;
    button_->setObjectName(QStringLiteral("dashboard-connect-button"));
    button_->setOnPressed([this] { press(); });
    controlBox_ = new QWidget;
    controlBox_->setObjectName(QStringLiteral("dashboard-connection-control"));
    auto* controlLayout = new QVBoxLayout(controlBox_);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    controlLayout->addWidget(button_);

    routeMode_ = new RouteModeButton([this] { openRouteModeChooser(); });
    nodeRow_ = new NodeSummaryRow([this] { openServerPicker(); });
    usageRow_ = new UsageWarningRow([this] {
        plugin<Haptics>().play(HapticFeedback::selectionClick);
        showUsageInfo();
    });
    guestBanner_ = new GuestUpgradeBanner([] {
        plugin<Haptics>().play(HapticFeedback::selectionClick);
        pushLocation(QStringLiteral("/register"));
    });
    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(panel_, 1);
    statusLayout->addWidget(routeMode_, 0, Qt::AlignTop);
    auto* information = new GapColumn({statusRow, nodeRow_, usageRow_}, 16);
    auto* stageInner = new QWidget;
    stageLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, stageInner);
    stageLayout_->setContentsMargins(20, 20, 20, 20);
    // Information and control share the width 5 to 4; relayout() has to give the same 4 when it
    // puts the control back.
    stageLayout_->addWidget(information, 5, Qt::AlignVCenter);
    stageLayout_->addWidget(controlBox_, 4);
    stage_ = new SurfaceCard(stageInner);
    stage_->setObjectName(QStringLiteral("dashboard-connection-stage"));
    // The stage's own width decides between side by side and stacked, so its resizes are watched
    // here.
    stage_->installEventFilter(this);

    const auto catalogue = AppLocalizations::of(this);
    logsTitle_ = new SectionTitle(catalogue ? catalogue->logsTitle() : QStringLiteral("Logs"));
    logPanel_ = new ServiceLogPanel;
    auto* column = new GapColumn({headerSlot_, stage_, new QWidget, guestBanner_, logsTitle_, logPanel_}, 16);
    auto* page = new RefreshablePage(column, [this] { return refresh(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    // First fill without holders: the connection panel, the button and the logs stay hidden until
    // attachHolders() fills them again.
    retitle();
    rebuildConnection();
    rebuildAccount();
    rebuildSettings();
    // Runs after the constructor has returned, so the caller can first place the page in its
    // window. With `this` as context, a page deleted before then never gets the call.
    QTimer::singleShot(0, this, [this] { attachHolders(); });
}

HomeScreen::~HomeScreen() {
    // Set before anything else, so whatever the steps below set off sees the page as gone.
    disposed_ = true;
    if (road_) road_->dispose();
    if (watch_) watch_->dispose();
    // Cut by hand: QObject drops its connections only after the members that these lambdas use
    // have been destroyed.
    QObject::disconnect(zizConnection_);
    expiryTimer_.cancel();
    QObject::disconnect(apiConnection_);
    QObject::disconnect(settingsConnection_);
    // The sweep's pending probes stop; late figures find no page.
    if (latencyAbort_) latencyAbort_->fire();
    QObject::disconnect(lifecycleConnection_);
}

// 40% of the window height, kept within 210 and 290: 500 gives 210, 600 gives 240 and 800 gives
// 290.
int HomeScreen::controlHeight(int windowHeight) { return std::clamp(windowHeight * 40 / 100, 210, 290); }

void HomeScreen::attachHolders() {
    // Attaches once. A second run would connect the signals twice.
    if (attached_ || disposed_) return;
    attached_ = true;
    StartupTrace::mark(QStringLiteral("dashboard first frame"));
    ziz_ = lookupZizProvider<ZizProvider>(this);
    api_ = lookupApiProvider<ApiProvider>(this);
    settings_ = lookupSettingsProvider<SettingsProvider>(this);
    // Made before the ports below, which are taken from it; the road and the expiry guard then
    // share the same ones.
    holders_ = std::make_unique<HolderPorts>(ziz_, api_, settings_, [this]() -> QWidget* { return this; });
    const RoadPorts ports{holders_->tunnel(), holders_->account(), holders_->settings(), preparer_, view_.get()};
    road_ = std::make_unique<ConnectRoad>(ports);
    guard_ = std::make_unique<MembershipExpiryGuard>(ports);
    // The signal reports only later changes, so the starting value is read from Qt.
    foreground_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    lifecycleConnection_ = connect(&plugin<AppLifecycle>(), &AppLifecycle::stateChanged, this,
                                   [this](AppLifecycleState state) {
                                       foreground_ = state == AppLifecycleState::resumed;
                                       // Catches a membership that ran out while the app was in
                                       // the background.
                                       if (foreground_ && api_) guard_->checkMembershipExpiry();
                                   });
    if (ziz_) {
        watch_ = std::make_unique<SlowConnectWatch>(SlowConnectWatch::Inputs{
            // The engine's holder can go before the page (its process ends, a test's
            // fixture): the watch then sees no tunnel.
            .status = [this] { return ziz_ ? ziz_->status() : QString(); },
            .providerBusy = [this] { return ziz_ && ziz_->busy(); },
            .preparingStart = [this] { return road_->preparingStart(); },
            .foreground = [this] { return foreground_; },
            .showHint = [this] { return showSlowConnectHint(); },
            .dismissHint = [this] { dismissSlowConnectHint(); },
        });
        // The lambda uses the holder without a check because the signal comes from that very
        // holder. The watch is called after the rebuild, and the heap trim sees each notification
        // but acts only on a new status.
        zizConnection_ = connect(ziz_, &ChangeNotifier::changed, this, [this] {
            rebuildConnection();
            watch_->watch();
            heapTrim_.observe(ziz_->status());
        });
        // The signal tells of later changes only, so a start already under way is picked up here.
        watch_->watch();
        heapTrim_.observe(ziz_->status());
    }
    if (api_) {
        apiConnection_ = connect(api_, &ChangeNotifier::changed, this, [this] {
            // The expiry check comes first, so the sections below are rebuilt after it has looked
            // at the new account values.
            guard_->checkMembershipExpiry();
            rebuildAccount();
        });
        // Time passing sends no change signal, so expiry has to be polled for while the page is
        // up.
        expiryTimer_ = Timer::periodic(kExpiryCheckMs, [this] {
            if (api_) guard_->checkMembershipExpiry();  // its port holds the account holder
        });
        guard_->checkMembershipExpiry();
    }
    logPanel_->setProvider(ziz_);
    if (settings_) settingsConnection_ = connect(settings_, &ChangeNotifier::changed, this, [this] { rebuildSettings(); });
    // Second fill, now with whatever holders were found.
    rebuildConnection();
    rebuildAccount();
    rebuildSettings();
    // Not awaited: a QCoro task starts at once and carries on after its handle is dropped.
    loadServersAndLatency();
}

void HomeScreen::rebuildAccount() {
    nodeRow_->update(api_, latencySweep_);
    usageRow_->update(api_);
    guestBanner_->update(api_);
}

void HomeScreen::rebuildSettings() {
    // Without settings the log section stays hidden, just as when it is switched off.
    const bool logs = settings_ && settings_->showServiceLogs();
    logsTitle_->setVisible(logs);
    logPanel_->setVisible(logs);
    routeMode_->setVisible(settings_ != nullptr);
    // Null checks on both sides, since this also runs before the holders and the road exist.
    routeMode_->update(settings_ && settings_->routeModeGlobal(), road_ && road_->routeModeChanging());
}

QCoro::Task<> HomeScreen::openServerPicker() {
    if (!api_) co_return;
    // The page can be deleted during the waits below; `self` then turns null, while `this` would
    // dangle.
    QPointer<HomeScreen> self(this);
    ApiProvider* api = api_;
    // With no servers yet, the picker waits for the first load. Otherwise it opens at once on the
    // present list, and the reload runs alongside.
    if (!api->servers().is_array() || api->servers().empty()) {
        co_await api->loadServers();
        if (!self) co_return;
    } else {
        api->loadServers();
    }
    const auto catalogue = AppLocalizations::of(this);
    ServerPickerScreen::Actions actions;
    actions.onSelect = [self](std::optional<QString> zone) -> QCoro::Task<> {
        if (self && self->road_) co_await self->road_->applyConfigChange(zone, false, false, true);
    };
    // These callbacks hold `self` and not `this`, as the picker may call them after the page has
    // gone.
    actions.closeDialog = [self] {
        if (self) ModalSheet::closeTop(self);
    };
    actions.showUsageInfo = [self]() -> QCoro::Task<> {
        if (self) co_await self->showUsageInfo();
    };
    actions.haptic = [] { plugin<Haptics>().play(HapticFeedback::selectionClick); };
    auto* picker = new ServerPickerScreen(api, std::move(actions));
    auto* close = new DialogAction(catalogue ? catalogue->closeButton() : QStringLiteral("Close"),
                                   [self] {
                                       if (self) ModalSheet::closeTop(self);
                                   },
                                   DialogActionStyle{.color = std::nullopt, .filled = true});
    co_await showAppDialog(this, catalogue ? catalogue->selectServerLocation() : QStringLiteral("Select Server Location"),
                           kServerIcon, picker, close);
}

QCoro::Task<> HomeScreen::openRouteModeChooser() {
    if (!settings_ || !road_) co_return;
    QPointer<HomeScreen> self(this);
    const auto catalogue = AppLocalizations::of(this);
    const bool global = settings_->routeModeGlobal();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    // The helper takes locals by reference because it is used only before the first wait. The
    // click handler inside runs later, so it copies what it needs.
    const auto option = [&](const QString& title, const QString& description, bool selected, bool choice) {
        column->addWidget(new RouteModeOption(title, description, selected, [self, choice] {
            if (!self) return;
            // The chooser closes before the mode is changed, so its two options cannot be pressed
            // again meanwhile.
            ModalSheet::closeTop(self);
            self->road_->setRouteMode(choice);
            // Shows at once what the road now says about the mode and about a change in progress;
            // further steps reach the page through View::changed().
            self->rebuildSettings();
        }));
    };
    // One option gets !global and the other global, so exactly one is marked as selected.
    option(catalogue ? catalogue->smartRouting() : QStringLiteral("Smart Routing"),
           catalogue ? catalogue->smartModeDescription() : QString(), !global, false);
    option(catalogue ? catalogue->globalRouting() : QStringLiteral("Global Routing"),
           catalogue ? catalogue->globalModeDescription() : QString(), global, true);
    column->addStretch(1);
    auto* close = new DialogAction(catalogue ? catalogue->closeButton() : QStringLiteral("Close"),
                                   [self] {
                                       if (self) ModalSheet::closeTop(self);
                                   },
                                   DialogActionStyle{.color = std::nullopt, .filled = true});
    co_await showAppDialog(this, catalogue ? catalogue->routingModeTitle() : QStringLiteral("Routing Mode"),
                           kStarIcon, content, close);
}

QCoro::Task<> HomeScreen::showUsageInfo() {
    const auto catalogue = AppLocalizations::of(this);
    co_await showMessageDialog(this, catalogue ? catalogue->monthlyUsageLimitTitle() : QStringLiteral("Monthly Usage Limit"),
                               catalogue ? catalogue->monthlyUsageExhaustedNotice() : QString());
}

void HomeScreen::press() {
    // Nothing happens before the holders are attached or once the tunnel's holder is gone.
    if (!road_ || !ziz_) return;
    // Passes on whether the tunnel was running at the moment of the press, which tells the road
    // what the user was looking at.
    road_->onConnectPressed(ziz_->status() == QLatin1String("STARTED"));
}

void HomeScreen::rebuildConnection() {
    // With no tunnel holder there is nothing to show or press, so both are hidden and the rest is
    // skipped.
    panel_->setVisible(ziz_ != nullptr);
    button_->setVisible(ziz_ != nullptr);
    if (!ziz_) return;
    const auto catalogue = AppLocalizations::of(this);
    ConnectButtonModel::Inputs in;
    in.status = ziz_->status();
    in.providerBusy = ziz_->busy();
    in.canToggle = ziz_->canToggle();
    in.statusText = ziz_->statusText(this);
    in.buttonText = ziz_->buttonText(this);
    // The road does not exist yet when the constructor makes its first call.
    in.preparingStart = road_ && road_->preparingStart();
    in.connectingText = catalogue ? catalogue->statusConnecting() : QStringLiteral("Connecting...");
    // The button and the panel are filled from the same inputs, so they cannot show different
    // moments.
    button_->setModel(ConnectButtonModel::from(in));
    const QString disconnecting = catalogue ? catalogue->statusDisconnecting() : QStringLiteral("Disconnecting...");
    panel_->setTexts(catalogue ? catalogue->statusLabel() : QStringLiteral("Status"),
                     ConnectButtonModel::panelStateText(in, disconnecting), in.buttonText, ziz_->statusColor());
}

void HomeScreen::retitle() {
    const auto catalogue = AppLocalizations::of(this);
    // The window's width decides, not the page's own, so a page in a narrow pane of a wide window
    // keeps the long title.
    const int windowWidth = window() ? window()->width() : width();
    const QString title = windowWidth >= kTitleWidth
                              ? (catalogue ? catalogue->navDashboard() : QStringLiteral("Dashboard"))
                              : (catalogue ? catalogue->appTitle() : QStringLiteral("Nimbara"));
    const QString subtitle = catalogue ? catalogue->appSlogan() : QString();
    // Resizing calls this often, so the header is rebuilt only when its title differs.
    if (header_ && header_->titleLabel() && header_->titleLabel()->plainText() == title) return;
    // The bell outlives a new header: its counts and timers are the page's.
    if (!bell_ && PagePlugins::instance().noticeBell) bell_ = PagePlugins::instance().noticeBell();
    // A widget deletes its children, so the bell must leave the old header before that is
    // destroyed.
    if (bell_) bell_->setParent(nullptr);
    delete header_;
    auto* refreshButton = new QToolButton;
    refreshButton->setAutoRaise(true);
    refreshButton->setText(AppIcons::refreshIcon.text());
    refreshButton->setFont(AppIcons::refreshIcon.font(20));
    refreshButton->setToolTip(catalogue ? catalogue->refreshButton() : QStringLiteral("Refresh"));
    refreshButton->setAccessibleName(refreshButton->toolTip());
    connect(refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    QList<QWidget*> trailing{refreshButton};
    if (bell_) trailing.prepend(bell_);
    header_ = new PageHeader(title, subtitle, trailing);
    // Taking away its parent hid the bell, so it has to be shown again.
    if (bell_) bell_->show();
    headerSlot_->layout()->addWidget(header_);
}

void HomeScreen::relayout() {
    const int windowHeight = window() ? window()->height() : height();
    // Set before the early return below, so the height follows the window even when the direction
    // stays the same.
    controlBox_->setFixedHeight(controlHeight(windowHeight));
    // The stage's width less its left and right margins of 20 each.
    const int inner = stage_->width() - 40;
    const auto direction = inner >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // layoutDone_ forces the first pass: the layout starts out left to right, so the direction
    // alone could match before the spacing has been set.
    if (direction == stageLayout_->direction() && stageLayout_->indexOf(controlBox_) >= 0 && layoutDone_) return;
    layoutDone_ = true;
    stageLayout_->setDirection(direction);
    if (stageLayout_->direction() == QBoxLayout::TopToBottom) {
        // Stacked: the control box first.
        stageLayout_->removeWidget(controlBox_);
        // Index 0 puts the control above the information.
        stageLayout_->insertWidget(0, controlBox_);
        stageLayout_->setSpacing(14);
    } else {
        stageLayout_->removeWidget(controlBox_);
        // Added at the end, so the control is on the right with its share of the width restored.
        stageLayout_->addWidget(controlBox_, 4);
        stageLayout_->setSpacing(28);
    }
}

bool HomeScreen::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        // Texts and colours are read anew on each rebuild, so a language or theme change needs
        // nothing but running them again.
        retitle();
        rebuildConnection();
        // Every section takes the new theme's colours, not only the connection's.
        rebuildAccount();
        rebuildSettings();
    }
    return QWidget::event(event);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    // Only listens: the event still goes on to the stage. Its new width is already in place when
    // the resize arrives.
    if (watched == stage_ && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResponsiveMetrics::init(this);
    retitle();
    // Called here as well as from the stage's filter, because a change in window height matters to
    // the control box even if the stage keeps its width.
    relayout();
}

QCoro::Task<> HomeScreen::refresh() {
    QPointer<HomeScreen> self(this);
    if (api_) {
        // A guarded copy, since the account holder can go during a wait just as the page can.
        QPointer<ApiProvider> api(api_);
        co_await api->loadServers();
        // Checked again after this wait and the next, before either pointer is used.
        if (!self || !api) co_return;
        co_await api->refreshEngineConfig();
        if (!self || !api) co_return;
        // A failure here is logged and the refresh goes on to the rebuild and the latency sweep.
        try {
            co_await api->refreshMembership();
        } catch (const std::exception& error) {
            qDebug().noquote() << "Error refreshing membership status: " + QString::fromUtf8(error.what());
        }
        if (!self) co_return;
        rebuildConnection();
        rebuildAccount();
    }
    // Drops the old figures and shows the row without them before the new sweep starts; late
    // results of the old one then find nothing to record into.
    latencySweep_.reset();
    latencyLoaded_ = false;
    rebuildAccount();
    // The forced call gets past the once-only check. It ends when the probes have been started,
    // not when they have answered.
    QCoro::Task<> sweep = loadServersAndLatency(true);
    co_await std::move(sweep);
}

QCoro::Task<> HomeScreen::loadServersAndLatency(bool force) {
    if (latencyLoaded_ && !force) co_return;
    // Set before the first wait, so a second unforced call during the load returns at once.
    latencyLoaded_ = true;
    QPointer<HomeScreen> self(this);
    // Falls back to a fresh lookup when no account holder is held.
    QPointer<ApiProvider> api(api_ ? api_.data() : lookupApiProvider<ApiProvider>(this));
    if (!api) co_return;
    co_await api->loadServers();
    if (!self || disposed_ || !api) co_return;
    // A copy, so a reload of the list during the sweep cannot change what is being probed.
    const nlohmann::ordered_json servers = api->servers();
    if (!servers.is_array() || servers.empty()) co_return;
    // Begins with the number of servers and nothing recorded yet.
    latencySweep_ = LatencySweep{static_cast<int>(servers.size()), 0, std::nullopt};
    // The earlier sweep must stop before the new signal takes its place, or both would record into
    // the same figures.
    if (latencyAbort_) latencyAbort_->fire();
    latencyAbort_ = AbortSignal();
    rebuildAccount();
    // Not awaited: the figures arrive one by one while the page is up.
    tester_->testServers(servers, *latencyAbort_, [self](const nlohmann::ordered_json&, std::optional<int> latencyMs) {
        // A result can arrive after the page has gone or after a refresh has cleared the sweep; it
        // is then dropped.
        if (!self || self->disposed_ || !self->latencySweep_) return;
        self->latencySweep_->record(latencyMs);
        self->rebuildAccount();
    });
}

bool HomeScreen::showSlowConnectHint() {
    // Shown on the navigator's root, so the hint does not depend on this page staying in view;
    // without a navigator, the page's window serves.
    QWidget* root = AppNavigator::instance() ? AppNavigator::instance()->rootContext() : window();
    const auto catalogue = AppLocalizations::of(root ? root : this);
    // False tells the watch that no hint went up.
    if (!root || !catalogue) return false;
    // Kept so that dismissSlowConnectHint() looks for the sheet where it was shown.
    hintContext_ = root;
    auto* hint = new SlowConnectHint(catalogue->connectingTakesLonger(), catalogue->firstConnectionInfo(),
                                     catalogue->closeButton(), {});
    ModalSheet* sheet = ModalSheet::present(root, hint, &SlowConnectHint::heightFor);
    // The sheet may already be on its way out when the button is clicked, so the click checks
    // before using it.
    QPointer<ModalSheet> shown(sheet);
    connect(hint->closeButton(), &QToolButton::clicked, hint, [shown] {
        if (shown) shown->dismiss();
    });
    // Its end, not a wait on its result: a sheet still up when the app quits is torn
    // down after the event loop has gone, and a waiter would never be resumed.
    connect(sheet, &ModalSheet::finished, [] { SlowConnectWatch::hintOpen() = false; });
    // Covers a sheet destroyed without finishing. Neither handler touches the page, so the shared
    // flag is cleared even when the page has gone first.
    connect(sheet, &QObject::destroyed, [] { SlowConnectWatch::hintOpen() = false; });
    return true;
}

void HomeScreen::dismissSlowConnectHint() {
    // closeTop() takes whichever sheet is uppermost, so it is called only while the hint is marked
    // as open; otherwise it could close another dialog.
    if (hintContext_ && SlowConnectWatch::hintOpen()) ModalSheet::closeTop(hintContext_);
}

}  // namespace nimbara
