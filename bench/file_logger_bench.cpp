// Hollowgate's log: cleaning and writing lines that the engine may send at any length.
//
//   nimbara-bench-file-logger [--benchmark_filter=...]
//
// "Clean/brackets" cleans a line of n "[" that never closes (the worst case of a
// backtracking tag pattern: quadratic), "Clean/engine" a line of n bytes of engine
// output with colour codes and tags; both should be linear (the fitted complexity is
// printed). "Log/brackets" logs a line of n "[" to a file in a temporary container:
// the message is cut to 64 KiB first, so its cost stops growing there.
// "ShortLineBeside1MiBLines" logs a short line while another thread logs 1 MiB
// lines of "[" without pause: the time a line like "Stopping tunnel" takes then
// (the "max" counter is the slowest one seen).

#include "extension/logging/file_logger.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace nimbara;

namespace {

std::filesystem::path container() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbara-bench-logger-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return dir;
}

void useTemporaryContainer() {
    FileLogger::Environment env;
    env.container = [] { return std::optional(container()); };
    env.systemLog = [](std::string_view) {};
    FileLogger::configure(std::move(env));
}

std::string engineText(std::size_t size) {
    const std::string piece = "\x1b[36mINFO\x1b[0m[0042] outbound/vless[proxy-7]: connection to 203.0.113.9:443 "
                              "[38;5;208mestablished\x1b[0m dns=[\"172.19.0.2\"] ";
    std::string out;
    while (out.size() < size) out += piece;
    out.resize(size);
    return out;
}

void cleanBrackets(benchmark::State& state) {
    const std::string line(static_cast<std::size_t>(state.range(0)), '[');
    for (auto _ : state) benchmark::DoNotOptimize(FileLogger::clean(line));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(cleanBrackets)->Name("Clean/brackets")->RangeMultiplier(4)->Range(4 << 10, 1 << 20)->Complexity(benchmark::oN);

void cleanEngine(benchmark::State& state) {
    const std::string line = engineText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FileLogger::clean(line));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(cleanEngine)->Name("Clean/engine")->RangeMultiplier(4)->Range(4 << 10, 1 << 20)->Complexity(benchmark::oN);

void logBrackets(benchmark::State& state) {
    useTemporaryContainer();
    const std::string line(static_cast<std::size_t>(state.range(0)), '[');
    for (auto _ : state) FileLogger::log("I", line);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    FileLogger::reset();
}
BENCHMARK(logBrackets)->Name("Log/brackets")->RangeMultiplier(4)->Range(4 << 10, 1 << 20);

void shortLineBesideLongLines(benchmark::State& state) {
    useTemporaryContainer();
    std::atomic<bool> done{false};
    std::thread engine([&done] {
        const std::string line(1u << 20, '[');
        while (!done.load()) FileLogger::log("I", line);
    });
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FileLogger::log("I", "Stopping tunnel, reason: 1");
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    done = true;
    engine.join();
    state.counters["max"] = benchmark::Counter(slowest);
    FileLogger::reset();
}
BENCHMARK(shortLineBesideLongLines)->Name("ShortLineBeside1MiBLines")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(container(), ignored);
    return 0;
}
