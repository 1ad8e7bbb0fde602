#pragma once

// Timing helpers of the configuration benchmarks: ours against a bare baseline,
// run in turns so that a busy machine slows both alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace nimbara::bench {

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median seconds of `ours()` and of `bare()` over `runs` runs each, alternating
// which goes first, after `warmups` untimed runs of both.
template <typename Ours, typename Bare>
std::pair<double, double> interleavedMedians(Ours&& ours, Bare&& bare, int runs, int warmups) {
    for (int i = 0; i < warmups; ++i) {
        benchmark::DoNotOptimize(ours());
        benchmark::DoNotOptimize(bare());
    }
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        if (i % 2) {
            a.push_back(seconds([&] { benchmark::DoNotOptimize(ours()); }));
            b.push_back(seconds([&] { benchmark::DoNotOptimize(bare()); }));
        } else {
            b.push_back(seconds([&] { benchmark::DoNotOptimize(bare()); }));
            a.push_back(seconds([&] { benchmark::DoNotOptimize(ours()); }));
        }
    }
    return {median(std::move(a)), median(std::move(b))};
}

}  // namespace nimbara::bench
