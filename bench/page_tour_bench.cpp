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
// To find what stays: NIMBARA_BENCH_TOUR_DUMP=1 also prints, at each figure, the live
// objects per class, the top-level widgets and the heap's figures; =2 adds the resident
// memory of each mapping. NIMBARA_BENCH_TOUR_SKIP=user,referral leaves those pushed
// pages out of the tour.
#include "app/account/state/api_provider.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/root/actions/settings_actions.h"
#include "app/root/view/app_main.h"
#include "app/root/view/app_router.h"
#include "app/root/view/router_view.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shop/screen/plan_selector.h"
#include "app/shop/screen/shop_screen.h"
#include "host/font_warmup.h"
#include "host/main_ui_window.h"
#include "platform/seams/build_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>

using namespace nimbara;

namespace {

long long statusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

long long residentKiB() { return statusKiB("VmRSS:"); }

QCoro::Task<> sleep(int ms) {
    auto timer = QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await timer;
}

// Polls `done` every 10 ms for at most `ms`.
QCoro::Task<bool> until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) co_return false;
        auto step = sleep(10);
        co_await step;
    }
    co_return true;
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
    const struct mallinfo2 heap = mallinfo2();
    std::printf("objects %s: %d (top-level widgets %lld); heap in use %.1f MiB, free in the heap %.1f MiB "
                "(%.1f MiB of it at the top), mapped %.1f MiB; resident %.1f MiB\n",
                when, total, static_cast<long long>(QApplication::topLevelWidgets().size()), double(heap.uordblks) / 1048576.0,
                double(heap.fordblks) / 1048576.0, double(heap.keepcost) / 1048576.0, double(heap.hblkhd) / 1048576.0,
                double(residentKiB()) / 1024.0);
    std::printf("  resident: anonymous %.1f MiB, files %.1f MiB, shared memory %.1f MiB\n", double(statusKiB("RssAnon:")) / 1024.0,
                double(statusKiB("RssFile:")) / 1024.0, double(statusKiB("RssShmem:")) / 1024.0);
    for (const auto& [name, n] : counts)
        if (n >= 5) std::printf("  %6d %s\n", n, name.c_str());
    if (qEnvironmentVariableIntValue("NIMBARA_BENCH_TOUR_DUMP") > 1) {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        std::map<QByteArray, long long> rss;
        QByteArray current;
        if (smaps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : smaps.readAll().split('\n')) {
                if (line.isEmpty()) continue;
                const QByteArray first = line.left(line.indexOf(' '));
                if (first.contains('-') && !first.endsWith(':')) {
                    const QList<QByteArray> parts = line.simplified().split(' ');
                    current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anon]");
                } else if (line.startsWith("Rss:")) {
                    rss[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
                }
            }
        std::vector<std::pair<long long, QByteArray>> sorted;
        for (const auto& [name, kib] : rss) sorted.emplace_back(kib, name);
        std::sort(sorted.rbegin(), sorted.rend());
        for (std::size_t i = 0; i < sorted.size() && i < 400; ++i)
            std::printf("    %8lld KiB %s\n", sorted[i].first, sorted[i].second.constData());
    }
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        int inside = 0;
        std::function<void(const QObject*)> size = [&](const QObject* o) {
            ++inside;
            for (const QObject* child : o->children()) size(child);
        };
        size(top);
        std::printf("  top level %s \"%s\"%s%s: %d objects\n", top->metaObject()->className(), qPrintable(top->objectName()),
                    top->parent() ? " (with a parent)" : "", top->isVisible() ? " visible" : "", inside);
        if (qEnvironmentVariableIntValue("NIMBARA_BENCH_TOUR_DUMP") > 1 && qobject_cast<const QWidget*>(top) &&
            !top->isVisible())
            for (const QObject* child : top->children())
                std::printf("    %s \"%s\" (%d children)\n", child->metaObject()->className(), qPrintable(child->objectName()),
                            int(child->children().size()));
    }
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
    Tour(int dwellMs, int idleSeconds, bool dump)
        : dwellMs_(dwellMs),
          idleSeconds_(idleSeconds),
          dump_(dump),
          skipped_(qEnvironmentVariable("NIMBARA_BENCH_TOUR_SKIP").split(u',', Qt::SkipEmptyParts)) {}

    long long start = -1, toured = -1, idle = -1, bare = -1;

    AppRouter& router() { return AppRouter::instance(); }

    // The first launch to the dashboard, the tour, the idle; false on a failure.
    QCoro::Task<bool> run() {
        // The landing's checks make the guest account, then the dashboard comes.
        const std::function<bool()> onDashboard = [this] { return router().currentName() == QLatin1String("dashboard"); };
        auto arriving = until(onDashboard, 60000);
        if (!co_await arriving) co_return fail(QStringLiteral("the dashboard did not come"));
        auto settling = settle(QStringLiteral("dashboard"));
        if (!co_await settling) co_return false;
        auto more = sleep(2000);
        co_await more;
        closeSheets();  // the unseen notices' popup, closed as a user does
        auto closing = sleep(500);
        co_await closing;
        start = residentKiB();
        if (dump_) dumpObjects("at the start");

        auto touring = tour();
        if (!co_await touring) co_return false;
        toured = residentKiB();
        if (dump_) dumpObjects("after the tour");

        // The bare window idles beside it, as long.
        QProcess bareWindow;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NIMBARA_BENCH_T0_NS"), QStringLiteral("1"));
        env.insert(QStringLiteral("NIMBARA_BENCH_IDLE_MS"), QString::number(idleSeconds_ * 1000));
        bareWindow.setProcessEnvironment(env);
        bareWindow.start(QStringLiteral(NIMBARA_BARE_WINDOW), {});
        auto idling = sleep(idleSeconds_ * 1000);
        co_await idling;
        idle = residentKiB();
        if (dump_) dumpObjects("after the idle");
        bareWindow.waitForFinished(30000);
        const QByteArray out = bareWindow.readAllStandardOutput();
        const qsizetype at = out.indexOf("idle-rss-kb ");
        if (at >= 0) bare = out.mid(at + 12).split('\n').value(0).trimmed().toLongLong();
        co_return bare > 0 || fail(QStringLiteral("the bare window did not report"));
    }

    void closeSheets() {
        if (QWidget* root = router().rootContext()) ModalSheet::closeAllNow(root);
        if (QWidget* page = router().currentPage()) ModalSheet::closeAllNow(page);
    }

private:
    QCoro::Task<bool> tour() {
        auto toShop = go(QStringLiteral("/shop"), QStringLiteral("shop"));
        if (!co_await toShop) co_return false;
        auto paying = checkout();
        if (!co_await paying) co_return false;
        auto toProfile = go(QStringLiteral("/profile"), QStringLiteral("profile"));
        if (!co_await toProfile) co_return false;
        for (const bool privacy : {false, true}) {
            auto reading = legal(privacy);
            if (!co_await reading) co_return false;
        }
        const std::pair<const char*, const char*> pushed[] = {
            {"/wallet", "wallet"},   {"/order", "order"},     {"/device", "device"}, {"/referral", "referral"},
            {"/notices", "notices"}, {"/support", "support"}, {"/user", "user"},
        };
        for (const auto& [location, name] : pushed) {
            if (skipped_.contains(QString::fromLatin1(name))) continue;
            auto visiting = visitPushed(QString::fromLatin1(location), QString::fromLatin1(name));
            if (!co_await visiting) co_return false;
        }
        auto home = go(QStringLiteral("/dashboard"), QStringLiteral("dashboard"));
        co_return co_await home;
    }

    // The route's page on top and its transition done, then the page's own loads.
    QCoro::Task<bool> settle(QString name) {
        const std::function<bool()> shown = [this, name] {
            return router().currentName() == name && router().view() && !router().view()->isTransitioning();
        };
        auto coming = until(shown, 20000);
        if (!co_await coming) co_return fail(QStringLiteral("the page did not come: ") + name);
        auto dwelling = sleep(dwellMs_);
        co_await dwelling;
        co_return true;
    }

    QCoro::Task<bool> go(QString location, QString name) {
        closeSheets();
        router().go(location);
        auto settling = settle(name);
        co_return co_await settling;
    }

    // As a tap on one of the profile's entries, then the back button.
    QCoro::Task<bool> visitPushed(QString location, QString name) {
        closeSheets();
        pushLocation(location);
        auto settling = settle(name);
        if (!co_await settling) co_return false;
        if (name == QLatin1String("referral")) {
            auto tabs = referralTabs();
            if (!co_await tabs) co_return false;
        }
        closeSheets();
        if (!router().pop()) co_return fail(QStringLiteral("nothing to pop over ") + name);
        const std::function<bool()> back = [this] {
            return router().currentName() == QLatin1String("profile") && !router().view()->isTransitioning();
        };
        auto returning = until(back, 20000);
        const bool returned = co_await returning;
        co_return returned || fail(QStringLiteral("no way back from ") + name);
    }

    QCoro::Task<bool> checkout() {
        QPointer<ShopScreen> shop = qobject_cast<ShopScreen*>(router().currentPage());
        if (!shop) co_return fail(QStringLiteral("no shop page"));
        const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(shop);
        const std::function<bool()> plans = [holder] {
            return holder && holder->products().is_array() && !holder->products().empty();
        };
        auto loading = until(plans, 20000);
        if (!co_await loading) co_return fail(QStringLiteral("the shop shows no plans"));
        if (!shop || !holder) co_return fail(QStringLiteral("the shop went"));
        // A guest is asked to register first: the sheet opens as it does after that.
        const Json plan = holder->products().front();
        auto opened = ShopScreen::showCheckoutDialog(shop, plan, PlanSelector::unitCents(plan), 1);
        const std::function<bool()> sheet = [shop] { return shop && ModalSheet::top(shop); };
        auto opening = until(sheet, 20000);
        if (!co_await opening) co_return fail(QStringLiteral("no checkout sheet"));
        auto dwelling = sleep(dwellMs_);
        co_await dwelling;
        if (shop) ModalSheet::closeTop(shop);
        // Its leave cancels the order at the service.
        auto closed = std::move(opened);
        co_await closed;
        co_return true;
    }

    QCoro::Task<bool> legal(bool privacy) {
        QPointer<QWidget> profile = router().currentPage();
        if (!profile) co_return fail(QStringLiteral("no profile page"));
        auto opened = privacy ? SettingsActions::showPrivacyPolicy(profile) : SettingsActions::showUserAgreement(profile);
        const std::function<bool()> sheet = [profile] { return profile && ModalSheet::top(profile); };
        auto opening = until(sheet, 20000);
        if (!co_await opening) co_return fail(QStringLiteral("no legal document"));
        auto dwelling = sleep(dwellMs_);
        co_await dwelling;
        if (profile) ModalSheet::closeTop(profile);
        const std::function<bool()> gone = [profile] { return !profile || !ModalSheet::top(profile); };
        auto closing = until(gone, 20000);
        if (!co_await closing) co_return fail(QStringLiteral("the legal document did not close"));
        auto done = std::move(opened);
        co_await done;
        co_return true;
    }

    QCoro::Task<bool> referralTabs() {
        QPointer<CommissionsScreen> page = qobject_cast<CommissionsScreen*>(router().currentPage());
        if (!page) co_return fail(QStringLiteral("no referral page"));
        for (int tab = CommissionsScreen::rewardsTab; tab < CommissionsScreen::kTabCount; ++tab) {
            if (!page) co_return fail(QStringLiteral("the referral page went"));
            page->selectTab(tab);
            auto dwelling = sleep(dwellMs_);
            co_await dwelling;
        }
        co_return true;
    }

    bool fail(const QString& why) {
        std::fprintf(stderr, "tour: %s (at %s)\n", qPrintable(why), qPrintable(router().location()));
        return false;
    }

    int dwellMs_;
    int idleSeconds_;
    bool dump_;
    QStringList skipped_;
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
    FontWarmup fontWarmup;
    QApplication app(argc, argv);
    fontWarmup.applicationReady();
    QApplication::setApplicationName(QStringLiteral("Nimbara"));
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    AppDelegate::apply();

    int code = 1;
    Simulator sim;
    std::optional<MainUiWindow> window;
    Tour tour(dwellMs, idleSeconds, qEnvironmentVariableIntValue("NIMBARA_BENCH_TOUR_DUMP") != 0);
    std::optional<QCoro::Task<>> running;
    if (!sim.start(QString::fromStdString(home + "/sim-ca.pem"))) {
        std::fprintf(stderr, "the simulator did not start\n");
    } else {
        BuildSettings& s = BuildSettings::current();
        s.apiEndpointOverride = sim.baseUrl;
        s.initialEndpoint = sim.baseUrl + QStringLiteral("/v1");
        s.cardProviderUrl = sim.baseUrl + QStringLiteral("/card-provider");
        s.extraCaFile = QString::fromStdString(home + "/sim-ca.pem");
        window.emplace([](Engine& engine) { appMain(engine); });
        window->show();
        // The tour runs from the application's own loop, as taps do: what a page
        // leaves for later deletion goes as it does in the app.
        running.emplace([](Tour& t, int& result) -> QCoro::Task<> {
            auto touring = t.run();
            const bool done = co_await touring;
            result = done ? 0 : 1;
            QCoreApplication::exit(0);
        }(tour, code));
        app.exec();
    }
    if (code == 0) {
        const auto mib = [](long long kib) { return double(kib) / 1024.0; };
        std::printf("platform: %s, idle %d s, %d ms on each page\n", qPrintable(QGuiApplication::platformName()), idleSeconds,
                    dwellMs);
        std::printf("nimbara: dashboard at the start %.1f MiB, after the tour %.1f MiB, idle %.1f MiB\n", mib(tour.start),
                    mib(tour.toured), mib(tour.idle));
        std::printf("bare window idle %.1f MiB; idle ratio %.2f (target 2.00), start ratio %.2f\n", mib(tour.bare),
                    double(tour.idle) / double(tour.bare), double(tour.start) / double(tour.bare));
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
