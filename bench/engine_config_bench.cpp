// The engine configuration steps on a 5,000-node configuration from the simulator's
// generator, against a bare nlohmann parse and dump of the same JSON text, in one run:
//   ours: Base64 + strict UTF-8 + JSON decode, the "Proxy" and "DomesticSplit"
//         selector defaults, the rule-set rewrite (files present, so every remote
//         entry becomes local) and the encode back to Base64;
//   bare: nlohmann::ordered_json::parse + dump.
// Target: ours / bare at most 3. Also the index and validation of the same document:
// time, and the peak of heap bytes allocated while they run (counted by this
// program's operator new), beside the decoded document's own heap size.
#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/config/validate_engine_config.h"
#include "app/connection/rules/rule_set_helper.h"
#include "simulator/engine_config_generator.h"

#include "bench/interleaved_timing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <new>
#include <optional>
#include <vector>

// Heap accounting: bytes live now and the highest value since the last reset.
namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Counts the usable size of the block, which may exceed the request, because noteFree() can ask
// for that same number without knowing the request. It must not allocate through operator new
// itself, or it would call itself without end.
void noteAlloc(void* p) {
    if (!p) return;
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into `peak`, so the loop ends when this value is
    // stored or another thread has stored one at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}
void noteFree(void* p) {
    if (p) liveBytes -= static_cast<long long>(malloc_usable_size(p));
}
}  // namespace

// Replaces the global operator for the whole program. Blocks that a library takes directly from
// malloc are not counted. A request of 0 bytes becomes 1, because new must not return null.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    noteAlloc(p);
    return p;
}
// The array and sized forms forward to the plain ones, so each block is counted once on the way in
// and once on the way out.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    // Must come before free(), as the size of a freed block can no longer be asked for.
    noteFree(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using nimbara::EngineConfigDocument;
using Json = EngineConfigDocument::Json;
using nimbara::bench::interleavedMedians;
using nimbara::bench::median;
using nimbara::bench::seconds;

constexpr int kNodes = 5000;
constexpr int kCountries = 50;

// Takes the string by value, so it lives in the coroutine's own frame. A capturing lambda that was
// itself the coroutine would depend on the lambda object staying alive.
QCoro::Task<std::optional<QString>> ruleDir(QString dir) { co_return dir; }

// Stores the result before quitting the loop, so that drive() finds it filled when exec() returns.
template <typename T>
QCoro::Task<> runAndQuit(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}
// A task that never suspends has finished before the loop runs. Its quit() then had no effect, so
// exec() must be skipped or it would wait forever. `runner` stays in scope to keep the coroutine
// alive meanwhile.
template <typename T>
T drive(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    auto runner = runAndQuit(std::move(task), &out, &loop);
    if (!out) loop.exec();
    return std::move(*out);
}

// Prepares the input once, outside any timing. The Base64 text is made from the same bytes that
// the bare parse reads, so both sides work on one document.
struct Setup {
    QTemporaryDir rules;
    QByteArray jsonText;
    QString base64;
    std::unique_ptr<nimbara::RuleSetHelper> helper;

    Setup() {
        nimbara::sim::EngineConfigOptions options;
        options.nodes = kNodes;
        options.countries = kCountries;
        const Json config = nimbara::sim::generateEngineConfig(options, QStringLiteral("https://127.0.0.1:1/rules"), 7);
        jsonText = EngineConfigDocument::jsonText(config);
        base64 = QString::fromLatin1(jsonText.toBase64());
        for (const QString& name : nimbara::sim::generatedRuleSetNames()) {
            QFile f(rules.filePath(name));
            if (f.open(QIODevice::WriteOnly)) f.write("SRS\x01 bench");
        }
        const QString dir = rules.path();
        helper = std::make_unique<nimbara::RuleSetHelper>([dir] { return ruleDir(dir); },
                                                           [](const QString&) { return std::nullopt; });
    }

    // Runs the whole chain from Base64 to Base64. A failed decode aborts, since timing a shortened
    // chain would give a falsely good figure.
    QString ours() const {
        auto decoded = EngineConfigDocument::decode(base64);
        if (!decoded) std::abort();
        // Moved here and into the rewrite below, so no deep copy of the document is charged to the
        // chain.
        Json doc = std::move(*decoded.document);
        for (Json& outbound : doc["outbounds"]) {
            // value() supplies "" for an outbound without a type, which is then passed over
            // instead of throwing.
            if (outbound.value("type", "") != "selector") continue;
            if (outbound["tag"] == "Proxy") outbound["default"] = "JP_Auto";
            else if (outbound["tag"] == "DomesticSplit") outbound["default"] = "Proxy";
        }
        doc = drive(helper->rewriteRuleSets(std::move(doc)));
        return EngineConfigDocument::encode(doc);
    }

    std::string bare() const {
        const Json doc = Json::parse(jsonText.constData(), jsonText.constData() + jsonText.size());
        return doc.dump();
    }

    // The plain json type sorts its keys, where the ordered one keeps their order. It is shown for
    // comparison and has no part in the ratio.
    std::string bareUnordered() const {
        const nlohmann::json doc = nlohmann::json::parse(jsonText.constData(), jsonText.constData() + jsonText.size());
        return doc.dump();
    }

    // Decodes on each call, so its benchmark includes that cost, unlike the index and validation
    // times in main(). A failed index counts as 0 nodes.
    std::pair<size_t, int> indexAndValidate() const {
        const auto decoded = EngineConfigDocument::decode(base64);
        const auto index = nimbara::EngineConfigIndex::parse(*decoded.document);
        const QStringList problems = nimbara::validateEngineConfig(*decoded.document);
        return {index ? index->nodes().size() : 0u, static_cast<int>(problems.size())};
    }
};

// The benchmarks are registered before main() and take no argument for the input, so they reach it
// here. main() must set it before running them.
Setup* setup = nullptr;

void BM_Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->ours());
}
void BM_BareOrdered(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->bare());
}
void BM_BareUnordered(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->bareUnordered());
}
void BM_DecodeIndexAndValidate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup->indexAndValidate());
}
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUnordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIndexAndValidate)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup s;
    setup = &s;

    // Sanity: the rewrite really happened, and the document is what we think.
    {
        // Checked before any timing: one entry left remote would mean that the chain did less work
        // than the figures claim.
        const auto out = EngineConfigDocument::decode(s.ours());
        const Json& sets = (*out.document)["route"]["rule_set"];
        for (const Json& e : sets) {
            if (e["type"] != "local") {
                std::fprintf(stderr, "rule sets were not rewritten\n");
                return 1;
            }
        }
    }
    const auto [nodes, problems] = s.indexAndValidate();
    std::printf("configuration: %d node outbounds, %zu probe-able nodes, %d problems, %.2f MiB JSON, %.2f MiB Base64\n",
                kNodes, nodes, problems, s.jsonText.size() / 1048576.0, s.base64.size() / 1048576.0);

    const auto [ours, bare] = interleavedMedians([&] { return s.ours(); }, [&] { return s.bare(); }, 25, 3);
    const double ratio = ours / bare;
    std::printf("decode+select+rewrite+encode: median %.2f ms; bare parse+dump: median %.2f ms; ratio %.2f (target <= 3)\n",
                ours * 1e3, bare * 1e3, ratio);

    // Index and validation: time and the heap they need on top of the decoded document.
    std::vector<double> indexTimes, indexOnly, validateOnly;
    long long peakExtra = 0;
    long long documentBytes = 0;
    for (int i = 0; i < 15; ++i) {
        const long long before = liveBytes.load();
        auto decoded = EngineConfigDocument::decode(s.base64);
        // What is still live after the decode, less what was live before, is the size of the
        // decoded result; temporaries freed on the way do not count.
        documentBytes = liveBytes.load() - before;
        const long long base = liveBytes.load();
        // Lowers the peak to the present level, as the decode may have pushed it higher. With 40
        // MiB live and a later peak of 43 MiB, the extra is 3 MiB.
        peakBytes = base;
        // The index and the list of problems are alive together inside the lambda, so the peak
        // covers both.
        indexTimes.push_back(seconds([&] {
            const auto index = nimbara::EngineConfigIndex::parse(*decoded.document);
            const QStringList found = nimbara::validateEngineConfig(*decoded.document);
            benchmark::DoNotOptimize(found.size());
            benchmark::DoNotOptimize(index.has_value());
        }));
        // Read before the two separate timings below, whose allocations would otherwise count too.
        peakExtra = std::max(peakExtra, peakBytes.load() - base);
        indexOnly.push_back(seconds([&] { benchmark::DoNotOptimize(nimbara::EngineConfigIndex::parse(*decoded.document)); }));
        validateOnly.push_back(seconds([&] { benchmark::DoNotOptimize(nimbara::validateEngineConfig(*decoded.document)); }));
    }
    std::printf("index+validation: median %.2f ms (index %.2f ms, validation %.2f ms), peak heap %.2f MiB "
                "(decoded document itself: %.2f MiB)\n",
                median(indexTimes) * 1e3, median(indexOnly) * 1e3, median(validateOnly) * 1e3, peakExtra / 1048576.0,
                documentBytes / 1048576.0);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the single division. It is the highest value since the
    // process started, so it is taken before the registered benchmarks can raise it.
    std::printf("process peak RSS so far: %.1f MiB\n", usage.ru_maxrss / 1024.0);

    // The benchmark flags act from here on. A filter does not shorten the measurements above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio alone decides between 0 and 2: 90 ms against 36 ms is 2.5 and passes, 3.2 gives 2.
    // A failed sanity check has already returned 1.
    return ratio <= 3.0 ? 0 : 2;
}
