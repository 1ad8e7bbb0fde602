// libFuzzer target: the preference file as it may be found on disk (left by another
// version, cut short, edited by hand), and every cached value read back from it: the
// settings holder's caches, the no-bootstrap memo and the seed pool. Reading never
// fails: a bad file is set aside, a bad cache reads as none.
#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/no_bootstrap_memo.h"
#include "app/backend/discovery/seed_pool.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "tests/support/fakes_device_identity.h"
#include "tests/fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

using namespace nimbara;

namespace {

QTemporaryDir* g_dir = nullptr;

// The readers here finish without waiting on anything.
template <typename T>
QCoro::Task<> run(QCoro::Task<T> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

QCoro::Task<> openInto(Preferences** out, bool* done) {
    *out = co_await Preferences::open();
    *done = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::quietLogs();
    // A bad file is reported on every input: printing it would take most of the time.
    fuzz::dropWarnings();
    static QCoreApplication app(*argc, *argv);
    // The machine's own identity files are no input here, and reading them took a third of the time.
    registerPlugin<DeviceIdentity>(std::make_shared<test::FakeDeviceIdentity>());
    static QTemporaryDir dir(fuzz::scratchDirectoryTemplate(QStringLiteral("fuzz-preferences")));  // removed at exit
    g_dir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString dir = g_dir->path();
    QFile::remove(dir + QStringLiteral("/preferences.json.bad"));
    {
        QFile file(dir + QStringLiteral("/preferences.json"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(fuzz::bytesOf(data, size));
    }
    Preferences::resetForTesting(dir);
    Preferences* prefs = nullptr;
    bool opened = false;
    auto opening = openInto(&prefs, &opened);
    if (!opened || !prefs) std::abort();

    SettingsProvider settings;
    bool loaded = false;
    auto loading = run(settings.loadAll(), &loaded);
    if (!loaded) std::abort();
    (void)settings.isMembershipExpired();
    (void)settings.isEngineConfigStale();
    (void)settings.hasCachedProducts();
    (void)settings.hasCachedCommissionHistory();
    (void)settings.localeCode();
    bool documents = false;
    auto legal = run(settings.loadLegalDocuments(), &documents);

    NetworkLog log;
    NoBootstrapMemo memo(*prefs, log);
    (void)memo.read();
    (void)memo.isValid(QStringLiteral("https://api.example.test/v1"));
    if (const auto pool = SeedPool::read(*prefs)) {
        if (!SeedPool::isSeedPool(*pool)) std::abort();
    }
    (void)SeedPool::lastRefreshAt(*prefs);
    return 0;
}
