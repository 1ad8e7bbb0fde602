// nimbara-home-shots: the dashboard over the three real state holders, fed with
// fixture data, and a stand-in host: every connection state, the routing-mode
// chooser, the server picker (automatic and a country, with latency badges), the
// usage warning, the guest banner, the service-log panel and the slow-connect hint,
// in the light and dark themes at the three design sizes, one PNG each. Nothing
// leaves the process: the account holder has no endpoint, and the latency probes
// go to a connector that answers with fixed times on the app's clock.
//   nimbara-home-shots DIR
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/home/home_screen.h"
#include "app/connection/home/service_log_panel.h"
#include "app/connection/latency/server_entry.h"
#include "app/connection/probing/probe_connector.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace nimbara;
using Json = nlohmann::ordered_json;

namespace {

// The height is passed to ResponsiveMetrics along with the width, and both end up in the file
// name.
const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// The host's side of the two channels: answers with the status it is told.
class ShotHost {
public:
    // The host's ends of both channels sit on the engine's host messenger, while main gives the
    // listener the app messenger. The handlers capture this, so the object must stay in place
    // while the channels can call it.
    explicit ShotHost(Engine& engine) {
        core_ = std::make_unique<MethodChannel>(engine.hostMessenger(), TunnelStatusListener::kCoreChannel);
        core_->setMethodCallHandler([this](const MethodCall& call, MethodReply reply) {
            // The app can ask for the status here or receive it through the event sink; both come
            // from status_.
            if (call.method == QLatin1String("getZizStatus")) return reply.success(status_);
            if (call.method == QLatin1String("getLogFilePath")) return reply.success(QString());
            if (call.method == QLatin1String("checkZizPermission")) return reply.success(true);
            reply.notImplemented();
        });
        status_channel_ = std::make_unique<EventChannel>(engine.hostMessenger(), TunnelStatusListener::kStatusChannel);
        status_channel_->setStreamHandler({
            .onListen = [this](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
                // Kept so that setStatus can push events later, outside this callback; cancelling
                // the stream replaces it with an empty sink.
                sink_ = sink;
                return std::nullopt;
            },
            .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
                sink_ = {};
                return std::nullopt;
            },
        });
    }
    // Stores the status before sending it, so a getZizStatus call made in response to the event
    // gets the same value. Callers run settle afterwards to let the event arrive and the page
    // react.
    void setStatus(const QString& status) {
        status_ = status;
        sink_.success(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), status}});
    }

private:
    std::unique_ptr<MethodChannel> core_;
    std::unique_ptr<EventChannel> status_channel_;
    EventSink sink_;
    QString status_ = QStringLiteral("STOPPED");
};

// Latency probes that connect after a fixed time per host, fail, or never connect.
class FixtureConnection final : public ProbeConnection {
public:
    // Finishes at once, so the handshake adds nothing to the fixed connect time.
    QCoro::Task<> handshake(QString, QStringList) override { co_return; }
    void close() override {}
};

// The arguments are taken by value because the coroutine is suspended while its caller moves on.
// The flag is shared with the attempt, so a cancel during the sleep is noticed, but only when the
// sleep ends: it does not cut the wait short.
QCoro::Task<std::shared_ptr<ProbeConnection>> connectAfter(qint64 ms, bool refuse, std::shared_ptr<bool> cancelled) {
    QCoro::Task<> waiting = TimeSource::instance().sleep(ms);
    co_await std::move(waiting);
    // A refusal also takes its time: sg1 fails after 30 ms on the app's clock, not immediately.
    if (refuse || *cancelled) throw ProbeConnectError("refused");
    std::shared_ptr<ProbeConnection> connection = std::make_shared<FixtureConnection>();
    co_return connection;
}

class FixtureAttempt final : public ConnectAttempt {
public:
    FixtureAttempt(qint64 ms, bool refuse) : ms_(ms), refuse_(refuse) {}
    // The coroutine gets copies and a share of the flag, never a pointer to this attempt, so it
    // can outlive the attempt.
    QCoro::Task<std::shared_ptr<ProbeConnection>> socket() override { return connectAfter(ms_, refuse_, cancelled_); }
    void cancel() override { *cancelled_ = true; }

private:
    qint64 ms_;
    bool refuse_;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

class FixtureConnector final : public ProbeConnector {
public:
    // The first label of the host picks the outcome, so a host starting with "us2." connects after
    // 71 ms. The signal is checked only here; once an attempt exists, it is stopped through its
    // cancel().
    QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int, AbortSignal cancel) override {
        if (cancel.fired()) throw ProbeConnectError("cancelled");
        const QString zone = host.section(u'.', 0, 0);
        // Singapore refuses, Canada never answers (its badge keeps spinning),
        // Japan is slow.
        qint64 ms = 60'000;
        // A zone that matches no branch, such as ca1, keeps the 60 s delay, far longer than the
        // picker is left open for a picture.
        bool refuse = false;
        if (zone.startsWith(QLatin1String("us"))) ms = zone == QLatin1String("us1") ? 38 : 71;
        else if (zone.startsWith(QLatin1String("de"))) ms = zone == QLatin1String("de1") ? 52 : 64;
        else if (zone == QLatin1String("gb1")) ms = 61;
        else if (zone == QLatin1String("jp1")) ms = 2'340;
        else if (zone == QLatin1String("sg1")) {
            ms = 30;
            refuse = true;
        }
        std::shared_ptr<ConnectAttempt> attempt = std::make_shared<FixtureAttempt>(ms, refuse);
        co_return attempt;
    }
};

// The zone names are the ones FixtureConnector::begin tells apart; a zone added here without a
// branch there would stay pending for 60 s. The ids run from 1 to 8 in list order.
Json fixtureServers() {
    const char* nodes[][3] = {{"us1", "Los Angeles", "US"}, {"us2", "New York", "US"}, {"de1", "Frankfurt", "DE"},
                              {"de2", "Berlin", "DE"},      {"gb1", "London", "GB"},     {"jp1", "Tokyo", "JP"},
                              {"sg1", "Singapore", "SG"},   {"ca1", "Toronto", "CA"}};
    Json list = Json::array();
    int id = 0;
    for (const auto& node : nodes)
        list.push_back(ServerEntry::fromServerNode(
            {{"id", ++id}, {"zone", node[0]}, {"addr", ""}, {"city", node[1]}, {"country", node[2]}}));
    return list;
}

// A guest carries a username and no email, a full member the reverse, and the status differs to
// match.
Json member(bool guest) {
    Json user{{"id", 1042}, {"uuid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}, {"registration_date", "2026-03-02T08:15:00Z"}};
    user["status"] = guest ? "guest" : "active";
    if (guest)
        user["username"] = "guest_5d1f";
    else
        user["email"] = "alexandra.montgomery@nimbara.test";
    return user;
}

// Usage is 18.7 of 50 GB (37.4 %), or 50.3 of 50 GB (100.6 %) when over quota. The two flags
// follow the argument, while the allowed countries are the same in both cases.
Json membership(bool overQuota) {
    Json usage{{"month_bytes", overQuota ? 50'300'000'000LL : 18'700'000'000LL},
               {"cap_bytes", 50'000'000'000LL},
               {"show_warning", overQuota},
               {"over_quota", overQuota},
               {"allowed_countries", Json::array({"US", "DE", "GB"})},
               {"resets_at", "2027-01-01T00:00:00Z"}};
    return Json{{"id", 88}, {"status", "active"}, {"expired_at", "2099-01-01T00:00:00Z"}, {"paid", true}, {"usage", usage}};
}

// Covers the level letters I, D, W, E and V. The two adjacent literals after the "outbound" line
// join into one entry, giving the panel one very long line to lay out.
const char* const kLogLines[] = {
    "[08:41:02.114] [I] service starting",
    "[08:41:02.120] [D] route 0.0.0.0/0 via utun",
    "[08:41:02.388] [W] dns: upstream slow, retrying",
    "[08:41:02.512] [I] outbound auto -> de1 (52 ms)",
    "[08:41:03.007] [E] dial tcp jp1: connection timed out after 4000 ms while the handshake with the server was "
    "still pending, so the member is skipped",
    "[08:41:03.210] [V] packet flow ready",
    "[08:41:03.215] [I] STARTED",
};

// Handling one event can post others, such as a layout request or a resumed coroutine, so several
// passes are made. None of them waits for time to pass.
void spin(int rounds = 10) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// Moves the app's clock in steps of at most 50 ms and handles events after each, so a timer
// started by an earlier callback can still fire within the same span. For 120 ms the steps are 50,
// 50 and 20.
void settle(ManualClock& clock, qint64 ms) {
    spin();
    for (qint64 step = 0; step < ms; step += 50) {
        clock.advance(std::min<qint64>(50, ms - step));
        spin(3);
    }
    spin();
}

// Real time: the button's and the sheets' animations run on Qt's animation clock.
void wait(int ms) {
    // A nested event loop keeps painting and animations going while real time passes; sleeping the
    // thread would freeze them. The app's clock is moved by settle instead, which is why many
    // steps below need both.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a task to its end on the event loop, moving the app's clock along.
template <typename T>
void drive(ManualClock& clock, QCoro::Task<T> task) {
    // Shared rather than a local variable, because the wrapper may still be suspended, and set the
    // flag later, if this function gives up first.
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes both values as parameters: parameters live in the
    // coroutine frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    [](QCoro::Task<T> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done);
    // Gives up after 400 rounds of 50 ms, which is 20 s of app time, and returns even if the task
    // is still pending. A task that has already finished costs no rounds.
    for (int i = 0; i < 400 && !*done; ++i) settle(clock, 50);
}

// The content is resized and events are handled before the bar is read, since its maximum is
// updated by the layout and would otherwise describe the content before the last change. Without a
// RefreshablePage this does nothing.
void scrollTo(HomeScreen* page, bool end) {
    if (auto* scroll = page->findChild<RefreshablePage*>()) {
        scroll->scrollView()->widget()->adjustSize();
        spin();
        QScrollBar* bar = scroll->scrollView()->verticalScrollBar();
        bar->setValue(end ? bar->maximum() : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // Qt removes the options it handles itself, such as -platform, from arguments(), so the count
    // covers only this tool's own.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == u"--locale")) {
        std::fprintf(stderr, "usage: nimbara-home-shots DIR [--locale TAG]\n");
        return 2;
    }
    const QString dir = args[1];
    QDir().mkpath(dir);
    const QString tag = args.size() == 4 ? args[3] : QStringLiteral("en");
    // Language, direction and fonts are set once, before any widget exists, and hold for every
    // window.
    AppLocalizations::setCurrent(LocaleId::fromTag(tag));
    QApplication::setLayoutDirection(QLocale(tag).textDirection());
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    // Installed before the holders and the connector are created, so that whatever they time runs
    // on the clock that settle moves.
    ScopedManualClock clock;
    registerPlugin<ProbeConnector>(std::make_shared<FixtureConnector>());
    // The host's handlers are in place before the listener and the provider exist, so a request
    // they make early finds an answer. Locals are destroyed in reverse order, so the engine
    // outlives both sides.
    Engine engine;
    ShotHost host(engine);
    TunnelStatusListener listener(engine.appMessenger());
    ZizProvider ziz(listener);
    // Added once: this holder is shared by all windows, unlike the settings and account holders
    // made inside the loop.
    for (const char* line : kLogLines) ziz.appendLogText(QString::fromLatin1(line) + u'\n');
    ApiClient client;  // no endpoint: nothing is sent
    ApiService service(client);
    service.setToken(QStringLiteral("screenshot-session"));

    int written = 0;
    // Renders the widget itself, not the screen, and counts only files that were really saved. A
    // typical name is dashboard-connected-dark-390x844.png.
    const auto shoot = [&](QWidget& window, const char* name, const char* themeName, QSize size) {
        const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                                 .arg(dir, QLatin1String(name), QLatin1String(themeName))
                                 .arg(size.width())
                                 .arg(size.height());
        if (window.grab().save(file)) ++written;
    };
    // Pairs the name used in the file with the status the host reports, in the order of a full
    // connect and disconnect.
    const struct {
        const char* name;
        const char* status;
    } states[] = {{"disconnected", "STOPPED"}, {"connecting", "STARTING"}, {"connected", "STARTED"},
                  {"disconnecting", "STOPPING"}};
    // Two themes at three sizes give six windows with eleven pictures each, 66 files when all are
    // saved.
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        const char* themeName = theme->isDark() ? "dark" : "light";
        for (QSize size : kSizes) {
            // Fresh preferences and holders for every window: the saved zone, the
            // service-log switch and the server list start over.
            QTemporaryDir prefsDir;
            // Must come before open(), so that the store is opened in this window's own directory.
            // That directory is declared first in the loop body and so is removed only after the
            // holders are gone.
            Preferences::resetForTesting(prefsDir.path());
            drive(clock.clock, Preferences::open());
            SettingsProvider settings;
            drive(clock.clock, settings.ready());
            // Saved before the page is built, so its first latency sweep already has the servers.
            drive(clock.clock, settings.saveServerList(fixtureServers()));
            // The service outlives the loop, and the previous window left it with the guest user.
            service.setUser(member(false));
            ApiProvider api(service);
            // Both links are made before the membership is applied, so the holder can already
            // reach the settings and the tunnel.
            api.attachSettings(&settings);
            api.setZiz(&ziz);
            drive(clock.clock, api.applyMembership(membership(false)));

            // The theme and metrics are global, so they are set before the page is constructed and
            // reads them.
            AppTheme::setCurrent(*theme);
            ResponsiveMetrics::init(size.width(), size.height());
            // Declared after the holders, so it is destroyed before them and no widget is left
            // with a dead holder.
            QWidget window;
            AppTheme::apply(&window, *theme);
            window.setAutoFillBackground(true);
            // The holders are attached before the page joins the window, so they are there when it
            // first looks for them.
            ProviderScope::attach(&window, &settings);
            ProviderScope::attach(&window, &ziz);
            ProviderScope::attach(&window, &api);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* page = new HomeScreen;
            layout->addWidget(page);
            window.resize(size);
            window.show();
            window.activateWindow();
            // The page's own sweep: every figure but Canada's is in after 3 s.
            settle(clock.clock, 3'000);

            for (const auto& state : states) {
                host.setStatus(QString::fromLatin1(state.status));
                settle(clock.clock, 50);
                wait(700);  // the picture switch and the gradient
                shoot(window, (QByteArray("dashboard-") + state.name).constData(), themeName, size);
            }
            // The last picture left the status at STOPPING; the sheets below are opened over the
            // disconnected dashboard instead.
            host.setStatus(QStringLiteral("STOPPED"));
            settle(clock.clock, 50);

            // The sheet gets 400 ms on the app's clock and then 400 ms of real time, since its
            // parts are animated on both. It is closed again before the next one, as closeTop
            // removes only the topmost sheet.
            page->openRouteModeChooser();
            settle(clock.clock, 400);
            wait(400);
            shoot(window, "route-mode-chooser", themeName, size);
            ModalSheet::closeTop(&window);
            settle(clock.clock, 400);

            // The picker sweeps on its own; at 2.5 s Japan is in (slow), Singapore
            // failed and Canada is still being tried.
            page->openServerPicker();
            // The figure lies between the fixture delays: jp1 answers at 2,340 ms and sg1 fails at
            // 30 ms, while ca1 would need 60,000 ms. Below 2,340 ms Japan would have no badge yet.
            settle(clock.clock, 2'500);
            wait(400);
            shoot(window, "server-picker-auto", themeName, size);
            ModalSheet::closeTop(&window);
            settle(clock.clock, 400);

            // Over the monthly limit with Germany chosen: Japan, Singapore and Canada
            // are dimmed, and the usage row shows.
            drive(clock.clock, api.applyMembership(membership(true)));
            api.setZoneLabel(QStringLiteral("DE"));
            api.selectZone(QStringLiteral("DE"));
            settle(clock.clock, 50);
            page->openServerPicker();
            // Longer than the first picker's wait, so every server that answers has done so, while
            // ca1 is still pending.
            settle(clock.clock, 5'000);
            wait(400);
            shoot(window, "server-picker-country", themeName, size);
            ModalSheet::closeTop(&window);
            settle(clock.clock, 400);
            wait(300);
            // Taken once the picker has closed, because the usage row is on the dashboard behind
            // it.
            shoot(window, "usage-warning", themeName, size);

            // The service is changed directly, so the account holder has to be told to notify its
            // listeners, or the page would keep showing the member.
            service.setUser(member(true));
            api.notifyListeners();
            settle(clock.clock, 50);
            scrollTo(page, true);
            wait(300);
            shoot(window, "guest-banner", themeName, size);

            // Five taps turn on the service-log switch. Each is driven to its end before the next
            // starts, so they are counted one after another.
            for (int tap = 0; tap < 5; ++tap) drive(clock.clock, settings.countServiceLogTap());
            settle(clock.clock, 50);
            // The page is given time to react to the switch first; the panel pointer is null while
            // there is no panel to expand.
            if (ServiceLogPanel* logs = page->serviceLogPanel()) logs->setExpanded(true);
            settle(clock.clock, 400);
            wait(400);  // the tile opens on Qt's animation clock
            // Scrolled again because the opened panel makes the content taller, so the earlier end
            // position no longer shows the bottom.
            scrollTo(page, true);
            wait(300);
            shoot(window, "service-logs", themeName, size);

            // The slow-connect hint: a start that stays "STARTING" past 5 s.
            scrollTo(page, false);
            emit plugin<AppLifecycle>().stateChanged(AppLifecycleState::resumed);
            host.setStatus(QStringLiteral("STARTING"));
            // Reaches the 5 s mark on the app's clock without 5 s of real waiting; the status must
            // not change in between.
            settle(clock.clock, 5'000);
            wait(700);
            settle(clock.clock, 400);  // the sheet's entrance runs on the app's clock
            shoot(window, "slow-connect-hint", themeName, size);
            ModalSheet::closeTop(&window);
            // Ends the pending start before the page goes, so the shared tunnel holder enters the
            // next window as STOPPED.
            host.setStatus(QStringLiteral("STOPPED"));
            settle(clock.clock, 500);
            // Deleted by hand while the window and all holders are alive, and followed by a
            // settle, so work the page had under way can finish before they are destroyed.
            delete page;
            settle(clock.clock, 50);
        }
    }
    // The last temporary directory has been removed by now, so the preferences must no longer
    // refer to it.
    Preferences::resetForTesting({});
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    // One saved picture is enough for success; compare the printed count with the expected total
    // to notice missing ones.
    return written > 0 ? 0 : 1;
}
