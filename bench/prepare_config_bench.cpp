// prepareConfig on a 5,000-node configuration from the simulator's generator (50
// countries, every node its own endpoint, probe results for all of them so the
// reorder really moves members), against a bare nlohmann parse and dump of the same
// JSON text, in one run:
//   ours: Base64 + strict UTF-8 + JSON decode, the selector defaults, the node
//         selector's reorder for "auto" (index, ranking, the order-only checks and
//         validation of both documents), the rule-set rewrite and the encode;
//   bare: nlohmann::ordered_json::parse + dump.
// Target: ours / bare at most 3.
//
// Then the same configuration with N more remote rule sets, each with a valid file
// in the rule-set directory (N from --rule-sets=N,M,...; 1,000 and 50,000 by
// default): the preparation's time, and its cost per rule set above the plain
// configuration. Target: linear growth, the cost per rule set at the largest N at
// most 3 times that at the smallest.
#include "app/connection/config/engine_config_document.h"
#include "app/connection/prepare/config_helper.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/node_selector.h"
#include "app/shell/settings/change_notifier.h"
#include "simulator/engine_config_generator.h"

#include "bench/interleaved_timing.h"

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
using nimbara::bench::interleavedMedians;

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

void writeRuleSetFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("SRS\x01 bench");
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

    // `extraRuleSets` remote rule sets beside the generator's own, each with a file.
    explicit Setup(int extraRuleSets = 0) {
        nimbara::sim::EngineConfigOptions options;
        options.nodes = kNodes;
        options.countries = kCountries;
        for (int i = 0; i < kNodes; ++i) options.nodeEndpoints.emplace_back(QStringLiteral("127.0.0.1"), 10000 + i);
        const QString base = QStringLiteral("https://127.0.0.1:1/rules");
        Json config = nimbara::sim::generateEngineConfig(options, base, 7);
        Json& ruleSets = config["route"]["rule_set"];
        for (int i = 0; i < extraRuleSets; ++i) {
            const QString name = QStringLiteral("extra-%1.srs").arg(i);
            ruleSets.push_back({{"type", "remote"},
                                {"tag", "extra-" + std::to_string(i)},
                                {"format", "binary"},
                                {"url", (base + QLatin1Char('/') + name).toStdString()},
                                {"download_detour", "direct-out"},
                                {"update_interval", "1d"}});
            writeRuleSetFile(rules.filePath(name));
        }
        jsonText = EngineConfigDocument::jsonText(config);
        base64 = QString::fromLatin1(jsonText.toBase64());
        for (const QString& name : nimbara::sim::generatedRuleSetNames()) writeRuleSetFile(rules.filePath(name));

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


// The rule-set counts of --rule-sets=N,M,... (taken out of argv), or 1,000 and 50,000.
std::vector<int> ruleSetCounts(int& argc, char** argv) {
    std::vector<int> counts;
    const QByteArray flag("--rule-sets=");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!arg.startsWith(flag)) continue;
        for (const QByteArray& n : arg.mid(flag.size()).split(','))
            if (n.toInt() > 0) counts.push_back(n.toInt());
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    if (counts.empty()) counts = {1000, 50000};
    std::sort(counts.begin(), counts.end());
    return counts;
}

// Whether every rule set of the prepared configuration became local.
bool allLocal(const QString& prepared) {
    const auto out = EngineConfigDocument::decode(prepared);
    if (!out) return false;
    for (const Json& e : (*out.document)["route"]["rule_set"])
        if (e["type"] != "local") return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<int> counts = ruleSetCounts(argc, argv);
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
        if (!allLocal(s.ours())) {
            std::fprintf(stderr, "rule sets were not rewritten\n");
            return 1;
        }
    }

    const auto [ours, bare] = interleavedMedians([&] { return s.ours(); }, [&] { return s.bare(); }, 21, 3);
    const double ratio = ours / bare;
    std::printf("prepareConfig: median %.2f ms; bare parse+dump: median %.2f ms; ratio %.2f (target <= 3)\n",
                ours * 1e3, bare * 1e3, ratio);

    // Growth with the number of rule sets: the cost of each one above the plain
    // configuration.
    std::vector<double> perRuleSet;
    for (const int count : counts) {
        Setup many(count);
        if (!allLocal(many.ours())) {
            std::fprintf(stderr, "%d rule sets: not rewritten\n", count);
            return 1;
        }
        const auto [oursMany, bareMany] =
            interleavedMedians([&] { return many.ours(); }, [&] { return many.bare(); }, count > 10000 ? 5 : 11, 1);
        perRuleSet.push_back((oursMany - ours) / count);
        std::printf("prepareConfig with %d more rule sets: median %.2f ms (%.2f us per rule set); bare parse+dump: "
                    "median %.2f ms\n",
                    count, oursMany * 1e3, perRuleSet.back() * 1e6, bareMany * 1e3);
    }
    const double growth = perRuleSet.back() / std::max(perRuleSet.front(), 1e-9);
    std::printf("cost per rule set at %d against %d: %.2f times (target <= 3, linear)\n", counts.back(), counts.front(),
                growth);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ratio <= 3.0 && growth <= 3.0 ? 0 : 2;
}
