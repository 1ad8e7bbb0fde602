// prepareConfig on a 5,000-node configuration from the simulator's generator (50
// countries, every node its own endpoint, probe results for all of them so the
// reorder really moves members), against a bare nlohmann parse and dump of the same
// JSON text, in one run:
//   ours: Base64 + strict UTF-8 + JSON decode, the selector defaults, the node
//         selector's reorder for "auto" (index, ranking, the order-only checks and
//         validation of both documents), the rule-set rewrite and the encode;
//   bare: nlohmann::ordered_json::parse + dump.
// Target: ours / bare at most 3.
#include "app/connection/config/engine_config_document.h"
#include "app/connection/prepare/config_helper.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/node_selector.h"
#include "app/shell/settings/change_notifier.h"
#include "simulator/engine_config_generator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using nimbara::EngineConfigDocument;
using Json = EngineConfigDocument::Json;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 5000;
constexpr int kCountries = 50;

QCoro::Task<std::optional<QString>> ruleDir(QString dir) { co_return dir; }
QCoro::Task<> nothing() { co_return; }
QCoro::Task<QString> stopped() { co_return QStringLiteral("STOPPED"); }
QCoro::Task<std::optional<qint64>> noBreaker() { co_return std::nullopt; }
QCoro::Task<bool> saved(qint64) { co_return true; }

// Every node its own port: latency from the port, every eleventh refuses.
QCoro::Task<nimbara::ProbeResult> instantProbe(QString, int port, nimbara::AbortSignal, QStringList,
                                               std::optional<QString>) {
    if (port % 11 == 0) co_return nimbara::ProbeResult::failure(nimbara::ProbeResult::kTcpError);
    co_return nimbara::ProbeResult{5 + port % 97, std::nullopt, std::nullopt};
}

template <typename T>
QCoro::Task<> runAndQuit(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}
template <typename T>
T drive(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    auto runner = runAndQuit(std::move(task), &out, &loop);
    if (!out) loop.exec();
    return std::move(*out);
}

struct Setup {
    QTemporaryDir rules;
    QByteArray jsonText;
    QString base64;
    nimbara::ChangeNotifier holder;
    nimbara::ChangeNotifier settings;
    nimbara::ProbeScheduler scheduler{6};
    std::unique_ptr<nimbara::NodeSelector> selector;
    std::unique_ptr<nimbara::ConfigHelper> helper;

    Setup() {
        nimbara::sim::EngineConfigOptions options;
        options.nodes = kNodes;
        options.countries = kCountries;
        for (int i = 0; i < kNodes; ++i) options.nodeEndpoints.emplace_back(QStringLiteral("127.0.0.1"), 10000 + i);
        const Json config = nimbara::sim::generateEngineConfig(options, QStringLiteral("https://127.0.0.1:1/rules"), 7);
        jsonText = EngineConfigDocument::jsonText(config);
        base64 = QString::fromLatin1(jsonText.toBase64());
        for (const QString& name : nimbara::sim::generatedRuleSetNames()) {
            QFile f(rules.filePath(name));
            if (f.open(QIODevice::WriteOnly)) f.write("SRS\x01 bench");
        }

        nimbara::NodeSelector::Collaborators c;
        c.scheduler = [this]() -> nimbara::ProbeScheduler& { return scheduler; };
        c.probeNode = &instantProbe;
        c.now = [] { return nimbara::TimeSource::instance().wallMs(); };
        c.connectivityCheck = [] {
            return std::optional<QList<nimbara::ConnectivityKind>>(QList{nimbara::ConnectivityKind::ethernet});
        };
        c.connectivityMonitor = [] { return static_cast<nimbara::Connectivity*>(nullptr); };
        c.lifecycle = [] { return static_cast<nimbara::AppLifecycle*>(nullptr); };
        c.loadBreakerUntil = &noBreaker;
        c.saveBreakerUntil = &saved;
        selector = std::make_unique<nimbara::NodeSelector>(c);
        nimbara::NodeSelectionSession session;
        session.connection = &holder;
        session.status = [] { return QStringLiteral("STOPPED"); };
        session.busy = [] { return false; };
        session.settings = &settings;
        session.storedConfig = [this] { return base64; };
        session.selectedZone = [] { return QString(); };
        session.settingsLoaded = &nothing;
        session.isCountryBlocked = [](const QString&) { return false; };
        session.statusQuery = &stopped;
        selector->attach(session);  // probes every node at once (the answers are immediate)
        QCoreApplication::processEvents();

        const QString dir = rules.path();
        helper = std::make_unique<nimbara::ConfigHelper>(
            selector.get(), [dir] { return ruleDir(dir); }, [](const QString&) { return std::nullopt; },
            [] { return preferencesNone(); });
    }
    static QCoro::Task<nimbara::Preferences*> preferencesNone() { co_return nullptr; }

    QString ours() const { return drive(helper->prepareConfig(base64, false, std::nullopt)); }

    std::string bare() const {
        const Json doc = Json::parse(jsonText.constData(), jsonText.constData() + jsonText.size());
        return doc.dump();
    }
};

Setup* setup = nullptr;

void BM_PrepareConfig(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->ours());
}
void BM_BareParseDump(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->bare());
}
BENCHMARK(BM_PrepareConfig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseDump)->Unit(benchmark::kMillisecond);

template <typename F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup s;
    setup = &s;

    // Sanity: the probes are in, the reorder happened, the rule sets are local.
    std::printf("configuration: %d node outbounds, %.2f MiB JSON; usable probe results: %lld\n", kNodes,
                s.jsonText.size() / 1048576.0, static_cast<long long>(s.selector->usableResults().size()));
    {
        const auto out = EngineConfigDocument::decode(s.ours());
        if (!out) return 1;
        const Json& outbounds = (*out.document)["outbounds"];
        const Json original = Json::parse(s.jsonText.constData(), s.jsonText.constData() + s.jsonText.size());
        if (outbounds[2]["outbounds"] == original["outbounds"][2]["outbounds"]) {
            std::fprintf(stderr, "the reorder changed nothing\n");
            return 1;
        }
        for (const Json& e : (*out.document)["route"]["rule_set"]) {
            if (e["type"] != "local") {
                std::fprintf(stderr, "rule sets were not rewritten\n");
                return 1;
            }
        }
    }

    // Interleaved, so a busy machine slows both alike.
    std::vector<double> ours, bare;
    for (int i = 0; i < 3; ++i) {
        s.ours();
        s.bare();
    }
    for (int i = 0; i < 21; ++i) {
        if (i % 2) {
            ours.push_back(seconds([&] { benchmark::DoNotOptimize(s.ours()); }));
            bare.push_back(seconds([&] { benchmark::DoNotOptimize(s.bare()); }));
        } else {
            bare.push_back(seconds([&] { benchmark::DoNotOptimize(s.bare()); }));
            ours.push_back(seconds([&] { benchmark::DoNotOptimize(s.ours()); }));
        }
    }
    const double ratio = median(ours) / median(bare);
    std::printf("prepareConfig: median %.2f ms; bare parse+dump: median %.2f ms; ratio %.2f (target <= 3)\n",
                median(ours) * 1e3, median(bare) * 1e3, ratio);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ratio <= 3.0 ? 0 : 2;
}
