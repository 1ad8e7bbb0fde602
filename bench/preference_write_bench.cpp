// One write of one small preference, with and without a 20,000-entry commission
// history cached for the account: the history lives in a file of its own, so the
// two should cost the same (each write replaces and syncs the preference file).
//
//   nimbara-bench-preference-write [writes]
//
// Prints the median and the 90th percentile of a write (awaited to the file) in each
// state, taking turns, and the preference file's size in each; beside them, for
// scale, the same write with the history inside the preference file (where an
// earlier build kept it).

#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/settings_provider.h"
#include "bench/event_loop_tasks.h"
#include "bench/interleaved_timing.h"
#include "platform/seams/preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace nimbara;

namespace {

SettingsProvider::Json history(int entries) {
    SettingsProvider::Json list = SettingsProvider::Json::array();
    for (int i = 0; i < entries; ++i)
        list.push_back({{"id", std::to_string(100'000 + i)},
                        {"aff_id", "7"},
                        {"src_id", std::to_string(900'000 + i)},
                        {"amount", 125 + i % 400},
                        {"distance", 1 + i % 3},
                        {"created_at", "2026-11-02T10:15:00Z"}});
    return list;
}

struct Store {
    QTemporaryDir dir;
    std::vector<double> writes;
};

// Opens the store of `dir` (the process has one store at a time).
Preferences& use(Store& store) {
    Preferences::resetForTesting(store.dir.path());
    return *bench::drive(Preferences::open());
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int writes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    constexpr int kEntries = 20'000;

    Store bare;
    Store cached;
    Store inside;
    {
        Preferences& prefs = use(inside);
        const std::string text = history(kEntries).dump();
        bench::drive(prefs.setString(prefkeys::cachedCommissionHistory, QString::fromStdString(text)));
    }
    {
        use(cached);
        SettingsProvider settings;
        bench::driveVoid(settings.ready());
        bench::driveVoid(settings.saveCommissionHistory(history(kEntries)));
        if (!settings.hasCachedCommissionHistory()) {
            std::fprintf(stderr, "the history was not cached\n");
            return 1;
        }
    }
    // Each store is reopened for its turn, so a write finds the other's file cold alike.
    // The two compared take turns in both orders; the big write for scale runs apart,
    // after them, so its flush never lands in the next small write of only one of them.
    const auto write = [](Store& store, int i) {
        Preferences& prefs = use(store);
        const QString value = QString::number(i);
        store.writes.push_back(bench::seconds([&] {
            if (!bench::drive(prefs.setString(QStringLiteral("bench.small_key"), value))) std::abort();
        }));
    };
    for (int i = 0; i < writes; ++i) {
        for (Store* store : i % 2 ? std::vector<Store*>{&bare, &cached} : std::vector<Store*>{&cached, &bare})
            write(*store, i);
    }
    for (int i = 0; i < writes; ++i) write(inside, i);
    Preferences::resetForTesting({});

    const auto size = [](Store& store) { return QFileInfo(store.dir.path() + "/preferences.json").size(); };
    const double bareMedian = bench::median(bare.writes) * 1e3;
    const double cachedMedian = bench::median(cached.writes) * 1e3;
    std::printf("small key write, no history:            median %.3f ms  p90 %.3f ms  preference file %lld bytes\n",
                bareMedian, percentile(bare.writes, 0.9) * 1e3, static_cast<long long>(size(bare)));
    std::printf("small key write, %d-entry history:   median %.3f ms  p90 %.3f ms  preference file %lld bytes\n",
                kEntries, cachedMedian, percentile(cached.writes, 0.9) * 1e3, static_cast<long long>(size(cached)));
    std::printf("ratio (history / none): %.2f\n", cachedMedian / bareMedian);
    std::printf("for scale, history inside the preference file: median %.3f ms  preference file %lld bytes\n",
                bench::median(inside.writes) * 1e3, static_cast<long long>(size(inside)));
    return 0;
}
