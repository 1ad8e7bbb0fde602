// A tour of every page, in one process as the host runs App (the host's window, App
// linked in), against nimbara-sim as a child process on a free port: a first launch
// (a guest account), settled on the dashboard; then the shop and its checkout, the
// profile with the user agreement and the privacy policy, and from the profile the
// wallet, the orders, the devices, the referral page with each of its tabs, the
// notices, support and the account page, each pushed and popped as a tap and the
// back button do; back on the dashboard it idles. Prints the resident memory on the
// dashboard at the start, right after the tour and after the idle, beside a bare
// window idle as long at the same time, and the ratio of the idle figures.
//   nimbara-bench-page-tour [idle-seconds (30)] [dwell-ms per page (1500)]
// Runs on whatever QT_QPA_PLATFORM says (xvfb-run -a for a real X server).
// NIMBARA_BENCH_TOUR_DUMP=1 also prints the live objects per class at each figure.
#include "app/account/state/api_provider.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/shell/actions/settings_actions.h"
#include "app/shell/root/app_main.h"
#include "app/shell/root/app_router.h"
#include "app/shell/root/router_view.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shop/screen/plan_selector.h"
#include "app/shop/screen/shop_screen.h"
#include "host/font_warmup.h"
#include "host/main_ui_window.h"
#include "platform/seams/build_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmapCache>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace nimbara;

namespace {

long long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        wait(10);
    }
    return true;
}

// Live objects per class, under every top-level widget and the application.
void dumpObjects(const char* when) {
    std::map<std::string, int> counts;
    std::function<void(const QObject*)> walk = [&](const QObject* o) {
        ++counts[o->metaObject()->className()];
        for (const QObject* child : o->children()) walk(child);
    };
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (!top->parent()) walk(top);
    for (const QObject* child : qApp->children()) walk(child);
    int total = 0;
    for (const auto& [name, n] : counts) total += n;
    std::printf("objects %s: %d (top-level widgets %lld, pixmap cache limit %d KiB)\n", when, total,
                static_cast<long long>(QApplication::topLevelWidgets().size()), QPixmapCache::cacheLimit());
    for (const auto& [name, n] : counts)
        if (n >= 5) std::printf("  %6d %s\n", n, name.c_str());
    std::fflush(stdout);
}

// The simulator as a child process on a free port; its CA in `caOut`.
struct Simulator {
    QProcess process;
    QString baseUrl;

    bool start(const QString& caOut) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(NIMBARA_SIM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ca-out"), caOut});
        if (!process.waitForStarted(10000)) return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ca=") && t.elapsed() < 20000) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        const qsizetype at = out.indexOf("port=");
        if (at < 0 || !out.contains("ca=")) return false;
        baseUrl = QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(out.mid(at + 5).split('\n').value(0).trimmed());
        return true;
    }
    ~Simulator() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
    }
};

class Tour {
public:
    explicit Tour(int dwellMs) : dwellMs_(dwellMs) {}

    AppRouter& router() { return AppRouter::instance(); }

    // The route's page on top and its transition done, then the page's own loads.
    bool settle(const QString& name) {
        const bool shown = waitUntil(
            [&] { return router().currentName() == name && router().view() && !router().view()->isTransitioning(); }, 20000);
        if (!shown) return fail("the page did not come: " + name);
        wait(dwellMs_);
        return true;
    }

    bool go(const QString& location, const QString& name) {
        closeSheets();
        router().go(location);
        return settle(name);
    }

    // As a tap on one of the profile's entries, then the back button.
    bool visitPushed(const QString& location, const QString& name, const std::function<bool()>& inside = {}) {
        closeSheets();
        pushLocation(location);
        if (!settle(name)) return false;
        if (inside && !inside()) return false;
        closeSheets();
        if (!router().pop()) return fail("nothing to pop over " + name);
        return waitUntil([&] { return router().currentName() == QLatin1String("profile") && !router().view()->isTransitioning(); },
                         20000) ||
               fail("no way back from " + name);
    }

    bool checkout() {
        QPointer<ShopScreen> shop = qobject_cast<ShopScreen*>(router().currentPage());
        if (!shop) return fail("no shop page");
        const ApiProvider* holder = lookupApiProvider<ApiProvider>(shop);
        if (!waitUntil([&] { return holder && holder->products().is_array() && !holder->products().empty(); }, 20000))
            return fail("the shop shows no plans");
        // A guest is asked to register first: the sheet opens as it does after that.
        const Json plan = holder->products().front();
        auto opened = ShopScreen::showCheckoutDialog(shop, plan, PlanSelector::unitCents(plan), 1);
        if (!waitUntil([&] { return shop && ModalSheet::top(shop); }, 20000)) return fail("no checkout sheet");
        wait(dwellMs_);
        ModalSheet::closeTop(shop);
        // Its leave cancels the order at the service.
        return waitUntil([&] { return opened.isReady(); }, 20000) || fail("the checkout did not close");
    }

    bool legal(bool privacy) {
        QPointer<QWidget> profile = router().currentPage();
        if (!profile) return fail("no profile page");
        auto opening = privacy ? SettingsActions::showPrivacyPolicy(profile) : SettingsActions::showUserAgreement(profile);
        if (!waitUntil([&] { return profile && ModalSheet::top(profile); }, 20000)) return fail("no legal document");
        wait(dwellMs_);
        ModalSheet::closeTop(profile);
        return waitUntil([&] { return !profile || (!ModalSheet::top(profile) && opening.isReady()); }, 20000) ||
               fail("the legal document did not close");
    }

    bool referralTabs() {
        QPointer<CommissionsScreen> page = qobject_cast<CommissionsScreen*>(router().currentPage());
        if (!page) return fail("no referral page");
        for (int tab = CommissionsScreen::rewardsTab; tab < CommissionsScreen::kTabCount; ++tab) {
            if (!page) return fail("the referral page went");
            page->selectTab(tab);
            wait(dwellMs_);
        }
        return true;
    }

    bool run() {
        if (!go(QStringLiteral("/shop"), QStringLiteral("shop")) || !checkout()) return false;
        if (!go(QStringLiteral("/profile"), QStringLiteral("profile")) || !legal(false) || !legal(true)) return false;
        const std::pair<const char*, const char*> pushed[] = {
            {"/wallet", "wallet"}, {"/order", "order"},     {"/device", "device"}, {"/referral", "referral"},
            {"/notices", "notices"}, {"/support", "support"}, {"/user", "user"},
        };
        for (const auto& [location, name] : pushed) {
            std::function<bool()> inside;
            if (QLatin1String(name) == QLatin1String("referral")) inside = [this] { return referralTabs(); };
            if (!visitPushed(QString::fromLatin1(location), QString::fromLatin1(name), inside)) return false;
        }
        return go(QStringLiteral("/dashboard"), QStringLiteral("dashboard"));
    }

    void closeSheets() {
        if (QWidget* root = router().rootContext()) ModalSheet::closeAllNow(root);
        if (QWidget* page = router().currentPage()) ModalSheet::closeAllNow(page);
    }

private:
    bool fail(const QString& why) {
        std::fprintf(stderr, "tour: %s (at %s)\n", qPrintable(why), qPrintable(router().location()));
        return false;
    }
    int dwellMs_;
};

// A fresh home for the first launch: preferences, secrets and the desktop's folders,
// with no session bus (the secret store then keeps its owner-only file).
std::string isolatedHome() {
    char pattern[] = "/tmp/nimbara-tour-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return {};
    const std::string home = dir;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("NIMBARA_PREFERENCES_DIR", (home + "/prefs").c_str(), 1);
    setenv("NIMBARA_SECRETS_DIR", (home + "/secrets").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("QT_LOGGING_RULES", "nimbara.dev=false;*.info=false", 1);
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int dwellMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1500;
    const std::string home = isolatedHome();
    if (home.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const bool dump = qEnvironmentVariableIntValue("NIMBARA_BENCH_TOUR_DUMP") != 0;
    int code = 0;
    {
        FontWarmup fontWarmup;
        QApplication app(argc, argv);
        fontWarmup.applicationReady();
        QApplication::setApplicationName(QStringLiteral("Nimbara"));
        QApplication::setOrganizationName(QStringLiteral("Torvane"));
        AppDelegate::apply();

        Simulator sim;
        if (!sim.start(QString::fromStdString(home + "/sim-ca.pem"))) {
            std::fprintf(stderr, "the simulator did not start\n");
            code = 1;
        }
        std::optional<MainUiWindow> window;
        if (code == 0) {
            BuildSettings& s = BuildSettings::current();
            s.apiEndpointOverride = sim.baseUrl;
            s.initialEndpoint = sim.baseUrl + QStringLiteral("/v1");
            s.cardProviderUrl = sim.baseUrl + QStringLiteral("/card-provider");
            s.extraCaFile = QString::fromStdString(home + "/sim-ca.pem");
            window.emplace([](Engine& engine) { appMain(engine); });
            window->show();
        }
        Tour tour(dwellMs);
        long long start = -1, toured = -1, idle = -1, bare = -1;
        if (code == 0) {
            // The first launch: the landing's checks make the guest account, then the dashboard.
            if (!waitUntil([&] { return tour.router().currentName() == QLatin1String("dashboard"); }, 60000)) {
                std::fprintf(stderr, "the dashboard did not come\n");
                code = 1;
            } else {
                tour.settle(QStringLiteral("dashboard"));
                wait(2000);
                tour.closeSheets();  // the unseen notices' popup, closed as a user does
                wait(500);
                start = residentKiB();
                if (dump) dumpObjects("at the start");
            }
        }
        if (code == 0 && !tour.run()) code = 1;
        if (code == 0) {
            toured = residentKiB();
            if (dump) dumpObjects("after the tour");
            // The bare window idles beside it, as long.
            QProcess bareWindow;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("NIMBARA_BENCH_T0_NS"), QStringLiteral("1"));
            env.insert(QStringLiteral("NIMBARA_BENCH_IDLE_MS"), QString::number(idleSeconds * 1000));
            bareWindow.setProcessEnvironment(env);
            bareWindow.start(QStringLiteral(NIMBARA_BARE_WINDOW), {});
            wait(idleSeconds * 1000);
            idle = residentKiB();
            if (dump) dumpObjects("after the idle");
            bareWindow.waitForFinished(30000);
            const QByteArray out = bareWindow.readAllStandardOutput();
            const qsizetype at = out.indexOf("idle-rss-kb ");
            if (at >= 0) bare = out.mid(at + 12).split('\n').value(0).trimmed().toLongLong();
        }
        if (code == 0) {
            const auto mib = [](long long kib) { return double(kib) / 1024.0; };
            std::printf("platform: %s, idle %d s, %d ms on each page\n", qPrintable(QGuiApplication::platformName()),
                        idleSeconds, dwellMs);
            std::printf("nimbara: dashboard at the start %.1f MiB, after the tour %.1f MiB, idle %.1f MiB\n", mib(start),
                        mib(toured), mib(idle));
            if (bare > 0)
                std::printf("bare window idle %.1f MiB; idle ratio %.2f (target 2.00), start ratio %.2f\n", mib(bare),
                            double(idle) / double(bare), double(start) / double(bare));
            else
                code = 1;
        }
        std::fflush(stdout);
        // App's pages and holders are not torn down: the figures are out, and the
        // process ends here without its exit path.
        sim.process.terminate();
        sim.process.waitForFinished(5000);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        fontWarmup.finish();
        _exit(code);
    }
}
