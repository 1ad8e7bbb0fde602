// Whole-process cold start: exec to the first painted frame, and peak RSS, for
// `nimbara` and for a bare Qt Widgets window, alternating in one run.
//   nimbara-bench-coldstart <nimbara> <bare-window> [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Sample {
    double firstFrameMs = -1;
    double peakRssMb = -1;
};

Sample runOnce(const char* program) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string t0 = std::to_string(monotonicNs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        setenv("NIMBARA_BENCH_T0_NS", t0.c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Sample s;
    const auto at = out.find("first-frame-ns ");
    if (at != std::string::npos) s.firstFrameMs = std::atof(out.c_str() + at + 15) / 1e6;
    s.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <nimbara> <bare-window> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    std::vector<double> appMs, bareMs, appRss, bareRss;
    runOnce(argv[1]);  // warm the page cache for both
    runOnce(argv[2]);
    for (int i = 0; i < runs; ++i) {
        const Sample a = runOnce(argv[1]);
        const Sample b = runOnce(argv[2]);
        if (a.firstFrameMs < 0 || b.firstFrameMs < 0) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            return 1;
        }
        appMs.push_back(a.firstFrameMs);
        bareMs.push_back(b.firstFrameMs);
        appRss.push_back(a.peakRssMb);
        bareRss.push_back(b.peakRssMb);
    }
    const double am = median(appMs), bm = median(bareMs), ar = median(appRss), br = median(bareRss);
    std::printf("runs: %d (medians)\n", runs);
    std::printf("first frame: nimbara %.1f ms, bare window %.1f ms, ratio %.2f\n", am, bm, am / bm);
    std::printf("peak RSS:    nimbara %.1f MiB, bare window %.1f MiB, ratio %.2f\n", ar, br, ar / br);
    return 0;
}
