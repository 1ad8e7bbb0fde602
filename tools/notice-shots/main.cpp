// nimbara-notice-shots DIR: shows the dashboard of a signed-in account over an
// in-process simulator (127.0.0.1) with 0, 5 and 120 unread notices, and the popup
// of unseen notices, in the light and dark themes at two design sizes; writes the
// window and its header as PNGs. Preferences live in a temporary directory.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/endpoint_source.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/home/home_screen.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/notices/bell/notice_bell.h"
#include "app/notices/bell/notice_popup.h"
#include "app/notices/bell/notice_popup_flow.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/page_header.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/support/sim_endpoint.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace nimbara;

namespace {

// Starts a simulator, signs an account in by hand and photographs the home screen for each mix of
// theme, size and notice state. Notices are written straight into the simulator's state and then
// loaded through the ApiProvider that every window shares. Which of them count as seen is kept
// apart, in NoticePopupStore. So a shot depends on order: set the notices, save the seen set, then
// build the window. Nested event loops drive the asynchronous work, because main never enters the
// application's own loop.
const QSize kSizes[] = {{1440, 900}, {390, 844}};

// The host's side of the two channels: a stopped tunnel.
class ShotHost {
public:
    // Takes the host end of the channels whose names TunnelStatusListener declares. In main it is
    // built before the listener, so the handlers are in place when the app end first calls.
    explicit ShotHost(Engine& engine) {
        core_ = std::make_unique<MethodChannel>(engine.hostMessenger(), TunnelStatusListener::kCoreChannel);
        core_->setMethodCallHandler([](const MethodCall& call, MethodReply reply) {
            if (call.method == QLatin1String("getZizStatus")) return reply.success(QStringLiteral("STOPPED"));
            if (call.method == QLatin1String("getLogFilePath")) return reply.success(QString());
            if (call.method == QLatin1String("checkZizPermission")) return reply.success(true);
            reply.notImplemented();
        });
        status_ = std::make_unique<EventChannel>(engine.hostMessenger(), TunnelStatusListener::kStatusChannel);
        // The sink is dropped, so no status event is ever sent from here; nullopt reports that
        // listening and cancelling succeeded.
        status_->setStreamHandler({
            .onListen = [](const EncodableValue&, EventSink) -> std::optional<ChannelError> { return std::nullopt; },
            .onCancel = [](const EncodableValue&) -> std::optional<ChannelError> { return std::nullopt; },
        });
    }

private:
    std::unique_ptr<MethodChannel> core_;
    std::unique_ptr<EventChannel> status_;
};

// Runs a nested event loop instead of sleeping, so timers, network replies and repaints go on
// during the wait.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls the condition every 20 ms, at most 250 times with the default 5'000. A condition that
// already holds returns at once without running the event loop, and one last check follows the
// final wait.
bool waitFor(const std::function<bool()>& done, int ms = 5'000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        wait(20);
    }
    return done();
}

template <typename T>
T runTask(QCoro::Task<T> task) {
    // T needs a default constructor for value_or below and cannot be void, which is why callers
    // wrap tasks without a value in one that returns bool.
    std::optional<T> result;
    bool finished = false;
    // The task and both pointers are parameters, not captures: the lambda object dies at the end
    // of this statement, while parameters live on in the coroutine's frame. The coroutine starts
    // at once and goes on after its own Task is dropped.
    [](QCoro::Task<T> t, std::optional<T>* into, bool* flag) -> QCoro::Task<> {
        into->emplace(co_await std::move(t));
        *flag = true;
    }(std::move(task), &result, &finished);
    waitFor([&] { return finished; }, 15'000);
    return result.value_or(T{});
}

// Titles and contents are paired by position and both are indexed with i % 5 in setNotices, so the
// two arrays must keep the same order and five entries each.
const char* kTitles[] = {"Scheduled maintenance in Frankfurt", "New locations: Lisbon and Warsaw",
                         "Faster connections on mobile networks", "Holiday support hours",
                         "Price update for quarterly plans"};
const char* kContents[] = {
    "Nodes in Frankfurt restart on Sunday between 02:00 and 02:20 UTC. Connections move to nearby nodes by themselves.",
    "Two new countries are available in the server picker. Automatic selection will include them from today.",
    "We tuned the distributed node algorithm for networks that change often; reconnecting should be quicker.",
    "Support answers within 48 hours between 24 December and 2 January.",
    "Quarterly plans cost a little less from next month; your running membership is not affected."};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbara-notice-shots DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // Declared before everything that uses the preferences, so the directory is removed only after
    // those objects are gone.
    QTemporaryDir prefsHome;
    Preferences::resetForTesting(prefsHome.filePath(QStringLiteral("prefs")));
    runTask(Preferences::open());
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    LocaleFonts::apply(AppLocalizations::current()->localeName());

    sim::Simulator sim;
    sim.start();
    // The CA file is known once the simulator exists; it goes into the settings before the shared
    // HTTP client is reset and before the first notices are loaded.
    BuildSettings::current().extraCaFile = sim.caFile();
    resetSharedHttpClient();
    auto& state = sim.state<sim::ServiceState>();
    // The account and its token are made directly in the service state, so no login request is
    // needed. The reference is kept because setNotices clears this account's read marks.
    auto& account = state.createAccount(QStringLiteral("shots@nimbara.test"), QString(), QStringLiteral("password123"),
                                        QStringLiteral("active"));
    const QString token = state.issueToken(account, std::nullopt);

    ApiClient client;
    client.setEndpointSource(std::make_shared<tools::SimEndpoint>(sim.apiBaseUrl()));
    ApiService service(client);
    service.setToken(token);
    // Must describe the same account as the one created above, since no login reply fills it in.
    service.setUser(Json{{"id", account.id}, {"email", "shots@nimbara.test"}, {"status", "active"}});
    ApiProvider holder(service);
    Engine engine;
    ShotHost host(engine);
    TunnelStatusListener listener(engine.appMessenger());
    ZizProvider ziz(listener);

    // Notices are dated five hours apart from 30 days ago. The last of 120 lies 119 * 5 = 595
    // hours, almost 25 days, after the base, so none is dated in the future.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    // Ids restart at 1000 on every call, so the read marks are cleared with the list; otherwise a
    // mark on an old notice would apply to the new one with the same id.
    const auto setNotices = [&](int count) {
        state.notices.clear();
        account.readNotices.clear();
        for (int i = 0; i < count; ++i)
            state.notices.push_back({1000 + i, QString::fromUtf8(kTitles[i % 5]), QString::fromUtf8(kContents[i % 5]),
                                     base.addSecs(i * 3600 * 5)});
        runTask(holder.loadNotices());
    };
    // Saves every current id as seen under this account's key, which leaves the popup nothing to
    // show. It reads state.notices, so it must run after setNotices.
    const auto seeAll = [&] {
        NoticeSeenSet all;
        for (const auto& notice : state.notices) all.add(QString::number(notice.id));
        runTask([](QString key, NoticeSeenSet seen) -> QCoro::Task<bool> {
            auto save = NoticePopupStore::save(key, seen);
            co_await std::move(save);
            co_return true;
        }(noticePopupSeenKey(&holder), all));
    };

    // Two themes, two sizes and four shots each make 16 shots; with a window and a header image
    // apiece, a full run counts 32.
    int written = 0;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        const QString themeName = QLatin1String(theme->isDark() ? "dark" : "light");
        for (QSize size : kSizes) {
            const QString sizeName = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            const auto shoot = [&](const QString& name, bool popup) {
                // Theme and metrics are global, so they are set before any widget of this shot is
                // built.
                AppTheme::setCurrent(*theme);
                ResponsiveMetrics::init(size.width(), size.height());
                QWidget window;
                AppTheme::apply(&window, *theme);
                window.setAutoFillBackground(true);
                // Both providers are attached to the window before HomeScreen joins it, so they
                // can be found from the first lookup on.
                ProviderScope::attach(&window, &ziz);
                ProviderScope::attach(&window, &holder);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* screen = new HomeScreen;
                // The layout makes the window the screen's parent, so the screen is deleted with
                // the window when the shot ends.
                layout->addWidget(screen);
                window.resize(size);
                window.show();
                window.activateWindow();
                // Lets running requests finish first, then gives the screen a fixed time to settle
                // before the grab.
                waitFor([] { return sharedHttpClient()->inFlight() == 0; });
                wait(600);
                if (popup) {
                    waitFor([&] { return NoticePopup::visiblePopup(&window) != nullptr; });
                    wait(300);
                }
                // All four parts are filled in by one arg call, so a percent sign in the directory
                // name is not taken for a placeholder. A name looks like bell-5-dark-390x844.png.
                if (window.grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, name, themeName, sizeName))) ++written;
                if (auto* header = screen->findChild<PageHeader*>()) {
                    // The header's place is translated into window coordinates, so the crop can
                    // take in 12 pixels of its surroundings on each side.
                    const QRect area(header->mapTo(&window, QPoint()), header->size());
                    if (window.grab(area.adjusted(-12, -12, 12, 12))
                            .save(QStringLiteral("%1/%2-header-%3-%4.png").arg(dir, name, themeName, sizeName)))
                        ++written;
                }
                // The popup flow's state is shared between shots, so it has to end before this
                // window is destroyed and the next one is built.
                if (NoticePopup* shown = NoticePopup::visiblePopup(&window)) shown->dismiss();
                waitFor([] { return !NoticePopupFlow::inFlight(); });
            };
            for (int count : {0, 5, 120}) {
                setNotices(count);
                seeAll();
                shoot(QStringLiteral("bell-%1").arg(count), false);
            }
            // Five unseen notices: the popup shows the newest, "4 more unread".
            setNotices(5);
            // The 120-notice shot has saved ids 1000 to 1004 as seen, the same ids these five
            // have. The shared popup state is reset and an empty set saved, so all five are unseen
            // again.
            NoticePopupFlow::resetForTesting();
            NoticePopupStore::resetForTesting();
            runTask([](QString key) -> QCoro::Task<bool> {
                NoticeSeenSet none;
                auto save = NoticePopupStore::save(key, none);
                co_await std::move(save);
                co_return true;
            }(noticePopupSeenKey(&holder)));
            shoot(QStringLiteral("popup"), true);
        }
    }
    // Done while the simulator and the API objects still exist, as locals are destroyed only after
    // main returns.
    resetSharedHttpClient();
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
