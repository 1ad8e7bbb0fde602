// The referral page in one run over the in-process simulator: the poster captured at
// three pixels per unit and encoded as PNG (target: at most 150 ms in the release
// build), and the network and earnings tabs with 20,000 entries against 10: the time
// from making the page to the tab's first frame (target: at most 2x) and the longest
// frame while the tab is scrolled to its end (target: no frame over 16 ms).
#include "app/account/state/api_provider.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/poster/referral_poster.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "bench/event_loop_tasks.h"
#include "platform/seams/preferences.h"
#include "simulator/service_state.h"
#include "simulator/shop_referral_control.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/simulated_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nimbara;

namespace {

using bench::drive;
using bench::driveVoid;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Runs the loop until the holder is not busy and no request has been out for a
// while: a load that never raises `busy` (the downline) or that pauses between two
// requests (saving the statistics before asking for the history) still counts, and
// the in-process simulator answers on this thread, so a load left running would be
// timed with the next measurement.
void settle(const ApiProvider& holder) {
    constexpr qint64 kQuietMs = 100;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < kQuietMs) {
        QEventLoop turn;
        QTimer::singleShot(10, &turn, &QEventLoop::quit);
        turn.exec();
        if (holder.busy() || sharedHttpClient()->unfinished() > 0) quiet.restart();
    }
}

struct Figures {
    double firstFrameMs = 0;
    double longestScrollFrameMs = 0;
    int frames = 0;
};

Figures measureTab(ApiProvider& holder, int tab) {
    // What the last page started (the page goes, its loads run on) is over first.
    settle(holder);
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    ProviderScope::attach(&window, &holder);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(390, 844);
    ResponsiveMetrics::init(&window);
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    auto* page = new CommissionsScreen;
    column->addWidget(page);
    window.show();
    page->selectTab(tab);
    QCoreApplication::processEvents();
    window.grab();  // the tab's first frame
    figures.firstFrameMs = msSince(clock);
    // The tab's own loads (a visit loads its figures again) end before scrolling: the
    // frames measured are the page's, not the service's.
    settle(holder);
    window.grab();
    auto* area = page->findChild<QScrollArea*>(QStringLiteral("referral-tab-scroll-%1").arg(tab));
    if (!area) return figures;
    QScrollBar* bar = area->verticalScrollBar();
    const int step = 120;  // a fast wheel flick per frame
    while (bar->value() < bar->maximum()) {
        clock.restart();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        QCoreApplication::processEvents();
        // As the app's event loop does between frames (processEvents alone never does).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.grab();
        figures.longestScrollFrameMs = std::max(figures.longestScrollFrameMs, msSince(clock));
        ++figures.frames;
    }
    return figures;
}

// The poster as the overview shows it, captured as the share and the save do.
std::vector<double> measurePoster(ApiProvider& holder, int rounds) {
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    ProviderScope::attach(&window, &holder);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1440, 900);
    ResponsiveMetrics::init(&window);
    column->addWidget(new CommissionsScreen);
    window.show();
    QCoreApplication::processEvents();
    window.grab();
    std::vector<double> times;
    QWidget* boundary = ReferralPoster::findBoundary(&window);
    if (!boundary) return times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray png = ReferralPoster::capturePng(boundary);
        times.push_back(msSince(clock));
        if (png.isEmpty()) return {};
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    // The in-process simulator and an account holder talking to it.
    screens::SimulatedService served;
    sim::Simulator& simulator = served.simulator();
    ApiProvider& holder = served.holder();
    sim::ServiceState& state = simulator.state<sim::ServiceState>();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString password = QStringLiteral("bench-pass1");
    struct Member {
        QString email;
        int entries;
    };
    const Member members[] = {{QStringLiteral("ten@nimbara.test"), 10}, {QStringLiteral("many@nimbara.test"), 20'000}};
    for (const Member& member : members) {
        auto& account = state.createAccount(member.email, QString(), password, QStringLiteral("active"));
        sim::seedReferrals(state, account, {member.entries}, member.entries, now);
    }

    std::vector<Figures> network[2], earnings[2];
    std::vector<double> poster;
    constexpr int kRounds = 5;
    for (int m = 0; m < 2; ++m) {
        if (holder.isSignedIn()) drive(holder.logout());
        if (!drive(holder.login(members[m].email, password))) {
            std::fprintf(stderr, "%s could not sign in\n", qPrintable(members[m].email));
            return 1;
        }
        driveVoid(holder.loadAffiliateInfo());
        driveVoid(holder.loadDownline());
        driveVoid(holder.loadCommissionHistory(true));
        if (m == 0) poster = measurePoster(holder, 20);
        for (int round = 0; round < kRounds; ++round) {
            network[m].push_back(measureTab(holder, CommissionsScreen::networkTab));
            earnings[m].push_back(measureTab(holder, CommissionsScreen::earningsTab));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    if (poster.empty()) {
        std::fprintf(stderr, "no poster to capture\n");
        return 1;
    }
    std::printf("poster at pixel ratio 3 to PNG: median %.1f ms, longest %.1f ms over %zu captures (target <= 150 in release)\n",
                median(poster), *std::max_element(poster.begin(), poster.end()), poster.size());
    auto report = [](const char* name, const std::vector<Figures> (&runs)[2]) {
        std::vector<double> first[2];
        double longest[2] = {0, 0};
        for (int m = 0; m < 2; ++m)
            for (const Figures& f : runs[m]) {
                first[m].push_back(f.firstFrameMs);
                longest[m] = std::max(longest[m], f.longestScrollFrameMs);
            }
        const double small = median(first[0]), large = median(first[1]);
        std::printf("%s tab, first frame: 10 entries %.2f ms, 20000 entries %.2f ms, ratio %.2f (target <= 2)\n", name,
                    small, large, large / small);
        std::printf("%s tab, longest scroll frame: 10 entries %.2f ms over %d frames, 20000 entries %.2f ms over %d frames"
                    " (target <= 16)\n",
                    name, longest[0], runs[0].front().frames, longest[1], runs[1].front().frames);
    };
    report("network", network);
    report("earnings", earnings);
    std::fflush(stdout);
    return 0;
}
