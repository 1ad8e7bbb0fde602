// Whole-process cold start: exec to the first frame on screen, and peak RSS, for
// `nimbara` (the first frame that shows App's root view, the landing) and for a bare
// Qt Widgets window of the same size, alternating in one run. With --idle,
// also the resident memory once `nimbara` has reached the dashboard (a first launch
// against the simulator on 127.0.0.1:18443, which makes a guest account) and has
// then been idle for the given seconds, beside the bare window idle as long.
//   nimbara-bench-coldstart <nimbara> <bare-window> [runs]
//                           [--idle <nimbara-sim> <ca-out> [seconds] [idle-runs]]
// <ca-out> is where the demo build trusts the simulator's CA (build/demo/sim-ca.pem).
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

using Env = std::vector<std::pair<std::string, std::string>>;

struct Sample {
    double firstFrameMs = -1;
    double peakRssMb = -1;
    double idlePageMs = -1;
    double idleRssMb = -1;
};

double valueAfter(const std::string& out, const char* key) {
    const auto at = out.find(key);
    if (at == std::string::npos) return -1;
    return std::atof(out.c_str() + at + std::string(key).size());
}

Sample runOnce(const char* program, const Env& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string t0 = std::to_string(monotonicNs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Only the copy on stdout: a descriptor a grandchild inherits would keep
        // the pipe open after the measured program ends.
        close(fds[1]);
        close(fds[0]);
        setenv("NIMBARA_BENCH_T0_NS", t0.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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
    if (const double ns = valueAfter(out, "first-frame-ns "); ns >= 0) s.firstFrameMs = ns / 1e6;
    if (const double ns = valueAfter(out, "idle-page-ns "); ns >= 0) s.idlePageMs = ns / 1e6;
    if (const double kb = valueAfter(out, "idle-rss-kb "); kb >= 0) s.idleRssMb = kb / 1024.0;
    s.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Homes made for launches; removed at the end (they hold the guest accounts' tokens).
std::vector<std::string>& madeHomes() {
    static std::vector<std::string> homes;
    return homes;
}

void removeHomes() {
    for (const std::string& home : madeHomes()) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    madeHomes().clear();
}

// A fresh home for one launch: preferences, secrets and the desktop's folders, with
// no session bus (the secret store then keeps its owner-only file).
Env isolatedHome() {
    char pattern[] = "/tmp/nimbara-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string home = dir;
    madeHomes().push_back(home);
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"NIMBARA_PREFERENCES_DIR", home + "/prefs"},
            {"NIMBARA_SECRETS_DIR", home + "/secrets"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
            {"QT_LOGGING_RULES", "nimbara.dev=false"}};
}

// The simulator on 127.0.0.1:18443, writing its CA where the demo build trusts it.
pid_t startSimulator(const char* program, const char* caOut) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Only the copy on stdout: a descriptor a grandchild inherits would keep
        // the pipe open after the measured program ends.
        close(fds[1]);
        close(fds[0]);
        execl(program, program, "--port", "18443", "--ca-out", caOut, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (out.find("ca=") == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (out.find("ca=") == std::string::npos) return -1;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <nimbara> <bare-window> [runs] [--idle <nimbara-sim> <ca-out> [seconds] [idle-runs]]\n",
                     argv[0]);
        return 2;
    }
    int runs = 15;
    int argi = 3;
    if (argi < argc && std::string(argv[argi]) != "--idle") runs = std::atoi(argv[argi++]);
    const char* sim = nullptr;
    const char* caOut = nullptr;
    int idleSeconds = 10;
    int idleRuns = 3;
    if (argi < argc && std::string(argv[argi]) == "--idle") {
        if (argi + 2 >= argc) {
            std::fprintf(stderr, "--idle needs <nimbara-sim> <ca-out>\n");
            return 2;
        }
        sim = argv[argi + 1];
        caOut = argv[argi + 2];
        if (argi + 3 < argc) idleSeconds = std::atoi(argv[argi + 3]);
        if (argi + 4 < argc) idleRuns = std::atoi(argv[argi + 4]);
    }

    const Env home = isolatedHome();
    std::vector<double> appMs, bareMs, appRss, bareRss;
    runOnce(argv[1], home);  // warm the page cache for both
    runOnce(argv[2], home);
    for (int i = 0; i < runs; ++i) {
        const Sample a = runOnce(argv[1], home);
        const Sample b = runOnce(argv[2], home);
        if (a.firstFrameMs < 0 || b.firstFrameMs < 0) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            removeHomes();
            return 1;
        }
        appMs.push_back(a.firstFrameMs);
        bareMs.push_back(b.firstFrameMs);
        appRss.push_back(a.peakRssMb);
        bareRss.push_back(b.peakRssMb);
    }
    const double am = median(appMs), bm = median(bareMs), ar = median(appRss), br = median(bareRss);
    std::printf("runs: %d (medians)\n", runs);
    std::printf("first frame: nimbara %.1f ms, bare window %.1f ms, ratio %.2f (target 1.30)\n", am, bm, am / bm);
    std::printf("peak RSS:    nimbara %.1f MiB, bare window %.1f MiB, ratio %.2f (target 1.30)\n", ar, br, ar / br);
    if (!sim) {
        removeHomes();
        return 0;
    }

    const pid_t simPid = startSimulator(sim, caOut);
    if (simPid <= 0) {
        std::fprintf(stderr, "the simulator did not start\n");
        removeHomes();
        return 1;
    }
    const std::string idleMs = std::to_string(idleSeconds * 1000);
    std::vector<double> appIdle, bareIdle, dashboardMs;
    bool failed = false;
    for (int i = 0; i < idleRuns && !failed; ++i) {
        Env appEnv = isolatedHome();  // a first launch: a new guest account each time
        appEnv.emplace_back("NIMBARA_BENCH_IDLE_MS", idleMs);
        appEnv.emplace_back("NIMBARA_BENCH_IDLE_PAGE", "route-dashboard");
        const Sample a = runOnce(argv[1], appEnv);
        Env bareEnv = isolatedHome();
        bareEnv.emplace_back("NIMBARA_BENCH_IDLE_MS", idleMs);
        const Sample b = runOnce(argv[2], bareEnv);
        if (a.idleRssMb < 0 || b.idleRssMb < 0 || a.idlePageMs < 0) {
            std::fprintf(stderr, "a program did not report its idle memory\n");
            failed = true;
            break;
        }
        appIdle.push_back(a.idleRssMb);
        bareIdle.push_back(b.idleRssMb);
        dashboardMs.push_back(a.idlePageMs);
    }
    kill(simPid, SIGTERM);
    waitpid(simPid, nullptr, 0);
    removeHomes();
    if (failed) return 1;
    const double ai = median(appIdle), bi = median(bareIdle);
    std::printf("idle %d s after the dashboard (%d launches, guest account; dashboard after %.0f ms): "
                "nimbara %.1f MiB, bare window %.1f MiB, ratio %.2f (target 2.00)\n",
                idleSeconds, idleRuns, median(dashboardMs), ai, bi, ai / bi);
    return 0;
}
