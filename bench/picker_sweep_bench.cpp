// The server picker open during a latency sweep of 2,000 servers in 100 countries,
// against the tester's own sweep of the same list, in one run: wall time of the sweep
// and the longest frame (the longest the event loop did not come round, painting
// included; with the picker, its first frame too). Probes go to a connector without a network: each refuses or connects
// after a millisecond of real time. Targets: the sweep with the picker at most 1.5x
// the tester's own; no frame over 16 ms.
#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/latency/latency_tester.h"
#include "app/connection/picker/server_picker_screen.h"
#include "app/connection/probing/probe_connector.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "bench/event_loop_tasks.h"
#include "platform/seams/preferences.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/simulated_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <qcoro/qcorotimer.h>

namespace {

using namespace nimbara;
using namespace std::chrono_literals;

constexpr int kServers = 2000;
constexpr int kCountries = 100;

// Every other host connects after a millisecond, the rest refuse after one.
class QuietConnector final : public ProbeConnector {
    class Connection final : public ProbeConnection {
    public:
        QCoro::Task<> handshake(QString, QStringList) override { co_return; }
        void close() override {}
    };
    class Attempt final : public ConnectAttempt {
    public:
        explicit Attempt(bool refuse) : refuse_(refuse) {}
        QCoro::Task<std::shared_ptr<ProbeConnection>> socket() override {
            co_await QCoro::sleepFor(1ms);
            if (refuse_ || cancelled_) throw ProbeConnectError("refused");
            std::shared_ptr<ProbeConnection> connection = std::make_shared<Connection>();
            co_return connection;
        }
        void cancel() override { cancelled_ = true; }

    private:
        bool refuse_;
        bool cancelled_ = false;
    };

public:
    QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int, AbortSignal) override {
        std::shared_ptr<ConnectAttempt> attempt = std::make_shared<Attempt>(qHash(host) % 2 == 0);
        co_return attempt;
    }
};

struct Figures {
    double sweepMs = 0;
    double firstFrameMs = 0;    // the loop's first round: with the picker, its first frame
    double longestFrameMs = 0;  // the longest round after it, while the sweep runs
};

// Runs the event loop until `done`, noting its first round and the longest of the
// rounds after it.
void spinUntil(const std::function<bool()>& done, Figures& figures) {
    QElapsedTimer round;
    round.start();
    bool first = true;
    QTimer beat;
    beat.setInterval(0);
    QEventLoop loop;
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const double ms = double(round.nsecsElapsed()) / 1e6;
        if (first) figures.firstFrameMs = ms;
        else figures.longestFrameMs = std::max(figures.longestFrameMs, ms);
        first = false;
        round.restart();
        if (done()) loop.quit();
    });
    beat.start();
    loop.exec();
}

Figures testerAlone(LatencyTester& tester, const nlohmann::ordered_json& servers) {
    Figures figures;
    int results = 0;
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    // Started from the event loop, as the picker starts its sweep.
    QTimer::singleShot(0, [&] {
        [](LatencyTester& t, nlohmann::ordered_json list, int* counted, bool* end) -> QCoro::Task<> {
            LatencyTester::Report report = [counted](const nlohmann::ordered_json&, std::optional<int>) { ++*counted; };
            co_await t.testServers(std::move(list), AbortSignal(), std::move(report));
            *end = true;
        }(tester, servers, &results, &finished);
    });
    spinUntil([&] { return finished; }, figures);
    figures.sweepMs = double(clock.nsecsElapsed()) / 1e6;
    if (results != kServers) std::fprintf(stderr, "the tester reported %d of %d\n", results, kServers);
    return figures;
}

Figures withPicker(ApiProvider& holder, LatencyTester& tester) {
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(390, 844);
    ResponsiveMetrics::init(&window);
    auto* picker = new ServerPickerScreen(&holder, {}, &tester);
    column->addWidget(picker);
    Figures figures;
    QElapsedTimer clock;
    // The picker's sweep starts after its first frame: that frame is counted too.
    clock.start();
    window.show();
    auto finished = [picker] {
        if (!picker->probed()) return false;
        int done = 0;
        for (const auto& [code, sweep] : picker->sweeps()) done += sweep.done;
        return done == kServers;
    };
    spinUntil(finished, figures);
    figures.sweepMs = double(clock.nsecsElapsed()) / 1e6;
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    screens::SimulatedService served;
    sim::ServiceState& state = served.simulator().state<sim::ServiceState>();
    state.servers.clear();
    for (int i = 0; i < kServers; ++i) {
        const int country = i % kCountries;
        nlohmann::ordered_json node = nlohmann::ordered_json::object();
        node["id"] = i + 1;
        node["zone"] = "z" + std::to_string(i);
        node["country"] = std::string{char('A' + country / 26), char('A' + country % 26)};
        node["status"] = "active";
        state.servers.push_back(std::move(node));
    }
    ApiProvider& holder = served.holder();
    bench::driveVoid(holder.loadServers());
    if (holder.servers().size() != size_t(kServers)) {
        std::fprintf(stderr, "the holder has %zu servers\n", holder.servers().size());
        return 1;
    }
    const nlohmann::ordered_json servers = holder.servers();

    std::vector<double> alone, open, aloneFrames, openFrames, openFirst;
    for (int round = 0; round < rounds; ++round) {
        // A scheduler per sweep: nothing of one sweep is shared with the next.
        for (const bool picker : {round % 2 == 0, round % 2 != 0}) {
            ProbeScheduler scheduler;
            LatencyTester tester(&scheduler, std::make_shared<QuietConnector>());
            const Figures f = picker ? withPicker(holder, tester) : testerAlone(tester, servers);
            (picker ? open : alone).push_back(f.sweepMs);
            (picker ? openFrames : aloneFrames).push_back(f.longestFrameMs);
            if (picker) openFirst.push_back(f.firstFrameMs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    const double a = median(alone);
    const double o = median(open);
    std::printf("picker sweep, %d servers in %d countries: tester alone %.1f ms, picker open %.1f ms, ratio %.2f"
                " (target <= 1.5)\n",
                kServers, kCountries, a, o, o / a);
    std::printf("picker sweep, longest frame while it runs: tester alone %.2f ms, picker open %.2f ms (target <= 16)\n",
                *std::max_element(aloneFrames.begin(), aloneFrames.end()),
                *std::max_element(openFrames.begin(), openFrames.end()));
    std::printf("picker sweep, the picker's first frame (before the sweep): median %.2f ms, longest %.2f ms\n",
                median(openFirst), *std::max_element(openFirst.begin(), openFirst.end()));
    std::fflush(stdout);
    return 0;
}
