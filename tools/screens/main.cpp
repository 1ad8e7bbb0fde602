// nimbara-screens: writes a PNG of the landing view and of every place the router
// can show (and the session-expired dialog), in the light and dark themes at the
// three design sizes, and the dashboard in the "System" theme before and after the
// desktop turns dark, from the real host window with App against an in-process
// simulator on 127.0.0.1. Animations and waits run on a manual clock, so each shot
// is taken in a settled state.
//   nimbara-screens <out dir>
#include "app/shell/root/app_main.h"
#include "app/shell/root/app_root.h"
#include "app/shell/root/app_router.h"
#include "app/shell/root/landing_branding.h"
#include "app/shell/root/landing_screen.h"
#include "app/shell/root/router_view.h"
#include "app/shell/root/session_expired_dialog.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "host/main_ui_window.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/platform_brightness.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"
#include "simulator/discovery_sources.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace nimbara;

namespace {

const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// Pages by location, named for the files.
const std::pair<const char*, const char*> kPages[] = {
    {"dashboard", "/dashboard"}, {"shop", "/shop"},     {"profile", "/profile"},   {"login", "/login"},
    {"register", "/register"},   {"wallet", "/wallet"}, {"order", "/order"},       {"device", "/device"},
    {"referral", "/referral"},   {"notices", "/notices"}, {"support", "/support"}, {"user", "/user"},
    {"not-found", "/no-such-place"},
};

// The desktop's appearance, switched by this tool.
class DesktopBrightness final : public PlatformBrightness {
public:
    bool dark = false;
    bool isDark() override { return dark; }
};

template <typename Pred>
bool spin(Pred done, int ms) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void settle(ManualClock& clock, qint64 ms) {
    spin([] { return false; }, 30);
    for (qint64 passed = 0; passed < ms; passed += 20) {
        clock.advance(20);
        QCoreApplication::processEvents();
    }
    spin([] { return false; }, 30);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("NIMBARA_PREFERENCES_DIR", (home.path() + QStringLiteral("/prefs")).toUtf8());
    qputenv("NIMBARA_SECRETS_DIR", (home.path() + QStringLiteral("/secrets")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: nimbara-screens <out dir>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    sim::Simulator simulator;
    simulator.start();
    // No unseen notices: their popup would cover every place (scripts/notice-screenshots
    // shows it).
    simulator.state<sim::ServiceState>().notices.clear();
    BuildSettings& s = BuildSettings::current();
    s.apiEndpointOverride = simulator.baseUrl();
    s.extraCaFile = simulator.caFile();
    s.initialEndpoint = simulator.apiBaseUrl();
    s.seedUrlTemplate = sim::discovery_urls::seedUrlTemplate(simulator);
    s.traceUrl = sim::discovery_urls::trace(simulator);
    s.shortLinkUrl = sim::discovery_urls::shortLink(simulator);
    s.codeHostRawUrl = sim::discovery_urls::rawHost(simulator);
    s.jsDelivrUrl = sim::discovery_urls::jsDelivr(simulator);
    s.proxyMirrors.clear();
    for (int k = 1; k <= 5; ++k) s.proxyMirrors << sim::discovery_urls::mirror(simulator, k);
    s.dnsCheckHost = QStringLiteral("localhost");
    s.webSite = QStringLiteral("https://example.com");

    ScopedManualClock time;
    MainUiWindow window([](Engine& engine) { appMain(engine); });
    window.resize(kSizes[2]);
    window.show();
    AppRouter& router = AppRouter::instance();
    if (!spin([&] { return router.currentName() == QLatin1String("landing"); }, 10000)) {
        std::fprintf(stderr, "the landing view did not show\n");
        return 1;
    }
    auto* root = window.findChild<AppRoot*>();
    SettingsProvider* settings = root ? lookupSettingsProvider<SettingsProvider>(root) : nullptr;
    if (!settings) {
        std::fprintf(stderr, "no root view\n");
        return 1;
    }
    // The first landing makes the guest account; every place is open after it.
    auto landingDone = [&] {
        auto* landing = qobject_cast<LandingScreen*>(router.currentPage());
        return landing && landing->isLeaving();
    };
    if (!spin(landingDone, 15000)) std::fprintf(stderr, "the landing checks did not finish\n");

    int written = 0;
    // No clock step here: a landing view that has finished its checks stays until
    // the clock moves.
    auto shoot = [&](const QString& name, bool dark, QSize size) {
        window.update();
        spin([] { return false; }, 60);
        const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                                 .arg(out, name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(size.width())
                                 .arg(size.height());
        if (window.grab().save(file)) ++written;
        else std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    };

    for (const bool dark : {false, true}) {
        settings->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle(time.clock, 300);
        for (const QSize size : kSizes) {
            // The host keeps a quarter of the screen as its least size; the design
            // sizes go below it.
            window.setMinimumSize(0, 0);
            window.resize(size);
            settle(time.clock, 50);
            // The landing view as its first checks turn ready: the clock moves only for
            // its fade-in and the badges, so the leave (a zero-delay timer once the
            // account steps end) has not begun when the shot is taken.
            router.go(QStringLiteral("/"));
            time.clock.advance(RouterView::kTransitionMs + 20);
            auto* landing = qobject_cast<LandingScreen*>(router.currentPage());
            spin([&] { return landing && landing->doneChecks().contains(QStringLiteral("simulation")); }, 5000);
            time.clock.advance(LandingBranding::kBadgeAnimationMs + 40);
            if (landing && qEnvironmentVariableIsSet("NIMBARA_SCREENS_DEBUG"))
                std::fprintf(stderr, "landing: %s leaving=%d exit=%.2f bootstrap=%d\n",
                             qPrintable(QStringList(landing->doneChecks().values()).join(u',')), landing->isLeaving(),
                             landing->exitAnimation()->value(),
                             simulator.hits(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/bootstrap"))));
            shoot(QStringLiteral("landing"), dark, size);
            spin([&] { return !landing || landing->isLeaving(); }, 15000);
            settle(time.clock, LandingScreen::kExitMs + 200);
            for (const auto& [name, location] : kPages) {
                router.go(QString::fromLatin1(location));
                settle(time.clock, 400);
                shoot(QString::fromLatin1(name), dark, size);
            }
            router.go(QStringLiteral("/dashboard"));
            settle(time.clock, 100);
            root->onAuthRequired();
            window.update();
            settle(time.clock, 100);
            shoot(QStringLiteral("session-expired"), dark, size);
            if (SessionExpiredDialog* dialog = SessionExpiredDialog::visibleDialog(root)) dialog->dismiss();
            settle(time.clock, 100);
        }
    }
    // "System": the dashboard follows the desktop as it turns dark (Qt tells the window
    // that its theme changed).
    auto desktop = std::make_shared<DesktopBrightness>();
    registerPlugin<PlatformBrightness>(desktop);
    settings->setThemeMode(ThemeMode::system);
    window.resize(kSizes[2]);
    router.go(QStringLiteral("/dashboard"));
    settle(time.clock, 400);
    shoot(QStringLiteral("dashboard-system-theme"), false, kSizes[2]);
    desktop->dark = true;
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &themeChange);
    settle(time.clock, 400);
    shoot(QStringLiteral("dashboard-system-theme"), true, kSizes[2]);
    std::printf("%d screenshots in %s\n", written, qPrintable(out));
    return written > 0 ? 0 : 1;
}
