// End to end: the real host program with App, against the simulator on 127.0.0.1.
// The first launch has no stored endpoint and no session: the built-in endpoint does
// not answer, so discovery goes through the CDN trace, the short link and the seed
// list to a candidate; a guest account is made and the dashboard shown. The second
// launch restores the session and the cached membership and takes the fast road: the
// dashboard shows while the start-up request is still unanswered.
#include "platform/seams/build_settings.h"
#include "simulator/discovery_sources.h"
#include "simulator/scripted_answer.h"
#include "simulator/simulator.h"
#include "tests/e2e/private_home.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/leftover_processes.h"
#include "support/test_support.h"

using namespace nimbara;
namespace urls = nimbara::sim::discovery_urls;

namespace {

QString b64(const QByteArray& text) { return QString::fromLatin1(text.toBase64()); }

struct Launch {
    int exitCode = -1;
    QStringList lines;
    QString errors;

    // Milliseconds at the first line "<kind> <value> <ms>"; -1 when none.
    qint64 firstAt(const QString& kind, const QString& value) const {
        for (const QString& line : lines) {
            const QStringList parts = line.split(u' ');
            if (parts.size() == 3 && parts[0] == kind && parts[1] == value) return parts[2].toLongLong();
        }
        return -1;
    }
    // Milliseconds at the first "<kind> <a,b,...> <ms>" line whose list holds every one
    // of `items`; -1 when none.
    qint64 firstHolding(const QString& kind, const QStringList& items) const {
        for (const QString& line : lines) {
            const QStringList parts = line.split(u' ');
            if (parts.size() != 3 || parts[0] != kind) continue;
            const QStringList held = parts[1].split(u',');
            if (std::all_of(items.begin(), items.end(), [&](const QString& item) { return held.contains(item); }))
                return parts[2].toLongLong();
        }
        return -1;
    }
    // The value of the first "<kind> ..." line.
    QString first(const QString& kind) const {
        for (const QString& line : lines)
            if (line.startsWith(kind + u' ')) return line.split(u' ').value(1);
        return {};
    }
};

class FirstLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the host leaves running lands here; and the user's own folder for the
        // daemon's socket is one this test watches.
        test::adoptOrphans();
        for (const char* name : kUserVariables) saved.emplace_back(name, qgetenv(name));
        ASSERT_TRUE(QDir().mkpath(userRuntime.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(userRuntime.path()));
        qunsetenv("NIMBARA_NETEXT_SOCKET");
        qunsetenv("NIMBARA_NETEXTD");

        sim.start();
        auto& sources = sim.state<sim::DiscoverySources>();
        sources.setSeedList(b64("alpha").toLatin1() + "\n");
        sources.endpoints[QStringLiteral("alpha")] = sim::DiscoverySources::KeyAnswer::trusted;

        nlohmann::json s = nlohmann::json::object();
        auto put = [&](const char* key, const QString& value) { s[key] = value.toStdString(); };
        put("apiEndpointOverride", QString());
        put("initialEndpoint", QStringLiteral("https://127.0.0.1:1/v1"));  // refused: no bypass
        put("trustedKeyId", sources.keyId);
        put("trustedPublicKey", sources.publicKey);
        s["fallbackSeeds"] = {b64("fb-one").toStdString(), b64("fb-two").toStdString(), b64("fb-three").toStdString()};
        put("topLevelDomain", QStringLiteral("test"));
        put("seedUrlTemplate", urls::seedUrlTemplate(sim));
        put("traceUrl", urls::trace(sim));
        put("shortLinkUrl", urls::shortLink(sim));
        put("codeHostRawUrl", urls::rawHost(sim));
        put("codeHostOrg", sim::DiscoverySources::kDefaultOrg);
        put("jsDelivrUrl", urls::jsDelivr(sim));
        s["proxyMirrors"] = nlohmann::json::array();
        for (int k = 1; k <= 5; ++k) s["proxyMirrors"].push_back(urls::mirror(sim, k).toStdString());
        put("dnsCheckHost", QStringLiteral("localhost"));
        put("webSite", QStringLiteral("https://example.com"));
        put("extraCaFile", sim.caFile());
        QFile file(home.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(s.dump(2)));
    }

    Launch launch(int lingerMs) {
        QProcess process;
        QProcessEnvironment env = test::privateHomeEnvironment(home.path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nimbara.dev=false"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NIMBARA_E2E_HOST),
                      {QStringLiteral("--settings"), home.filePath(QStringLiteral("settings.json")),
                       QStringLiteral("--linger-ms"), QString::number(lingerMs), QStringLiteral("--timeout-ms"),
                       QStringLiteral("300000")});
        Launch out;
        if (!process.waitForStarted(10000)) return out;
        // The simulator lives in this process: keep its event loop running.
        test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 310'000);
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
        out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        out.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        out.errors = QString::fromUtf8(process.readAllStandardError());
        // The private home keeps the host off the user's daemon: it starts none and
        // reaches for no socket of the user's.
        const QStringList leftovers = test::endLeftoverChildren();
        EXPECT_TRUE(leftovers.isEmpty()) << "left running after the host ended: " << leftovers.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(userRuntime.path() + QStringLiteral("/nimbara")));
        return out;
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    int hits(const char* method, const QString& path) const { return sim.hits(QString::fromLatin1(method), path); }

    static constexpr const char* kUserVariables[] = {"XDG_RUNTIME_DIR", "NIMBARA_NETEXT_SOCKET", "NIMBARA_NETEXTD"};
    std::vector<std::pair<const char*, QByteArray>> saved;
    QTemporaryDir userRuntime;
    sim::Simulator sim;
    QTemporaryDir home;
};

}  // namespace

TEST_F(FirstLaunchTest, DiscoversThroughASeedMakesAGuestAndRestartsOnTheFastRoad) {
    const QString api = QStringLiteral("/ep/alpha/v1");

    // First launch: slow road through discovery.
    const Launch first = launch(2500);
    ASSERT_EQ(first.exitCode, 0) << first.lines.join(u'\n').toStdString() << first.errors.toStdString();
    EXPECT_EQ(first.first(QStringLiteral("route")), QStringLiteral("landing"));
    const qint64 firstDashboard = first.firstAt(QStringLiteral("route"), QStringLiteral("dashboard"));
    ASSERT_GE(firstDashboard, 0) << first.lines.join(u'\n').toStdString();
    EXPECT_GE(hits("GET", urls::kTracePath), 1);
    EXPECT_GE(hits("GET", urls::kShortLinkPath), 1);
    EXPECT_GE(hits("GET", urls::keyPath(QStringLiteral("alpha"))), 1);
    EXPECT_EQ(hits("POST", api + QStringLiteral("/auth/register")), 1);  // the guest account
    EXPECT_GE(hits("GET", api + QStringLiteral("/member")) + hits("POST", api + QStringLiteral("/bootstrap")), 1);
    // The landing shows the account check once the start-up sequence (discovery here)
    // has ended, or leaves without it when that takes more than its 8 s: a loaded
    // machine can stretch discovery that far, and the account steps then run after it.
    EXPECT_GE(first.firstHolding(QStringLiteral("checks"), {QStringLiteral("app"), QStringLiteral("simulation")}), 0)
        << first.lines.join(u'\n').toStdString();
    if (first.firstHolding(QStringLiteral("checks"), {QStringLiteral("account"), QStringLiteral("app"), QStringLiteral("simulation")}) < 0) {
        EXPECT_GE(firstDashboard, 8000) << "the landing left without the account check before its wait ran out\n"
                                        << first.lines.join(u'\n').toStdString();
    }
    std::printf("first launch: dashboard after %lld ms\n", static_cast<long long>(firstDashboard));

    // Second launch: the start-up request never answers; the fast road does not wait.
    sim.clearRecords();
    sim.script(QStringLiteral("POST"), api + QStringLiteral("/bootstrap"), sim::ScriptedAnswer::never().repeat(0));
    // The host stays long enough after the dashboard for the start-up request, sent
    // from there in the background, to reach the simulator on a loaded machine (well
    // inside the request's own 8 s, after which it would be asked again).
    const Launch second = launch(2500);
    ASSERT_EQ(second.exitCode, 0) << second.lines.join(u'\n').toStdString() << second.errors.toStdString();
    const qint64 landing = second.firstAt(QStringLiteral("route"), QStringLiteral("landing"));
    const qint64 allReady = second.firstAt(QStringLiteral("checks"), QStringLiteral("account,app,privacy,simulation"));
    const qint64 dashboard = second.firstAt(QStringLiteral("route"), QStringLiteral("dashboard"));
    const qint64 appChecked = second.firstHolding(QStringLiteral("checks"), {QStringLiteral("app")});
    ASSERT_GE(landing, 0) << second.lines.join(u'\n').toStdString();
    ASSERT_GE(allReady, 0) << second.lines.join(u'\n').toStdString();
    ASSERT_GE(dashboard, 0) << second.lines.join(u'\n').toStdString();
    ASSERT_GE(appChecked, 0) << second.lines.join(u'\n').toStdString();
    // The slow road would wait out the start-up request's 8 s limit after the app
    // check; the fast road's other checks and 420 ms fade take a fraction of it, but a
    // loaded machine stretches them, so only the wait that tells the roads apart is
    // checked. Before the app check both roads read the stored session from the
    // keyring, which two loaded cores stretched to 8.5 s once.
    EXPECT_LT(dashboard - appChecked, 8000) << second.lines.join(u'\n').toStdString();
    EXPECT_EQ(hits("POST", api + QStringLiteral("/bootstrap")), 1)  // sent, never answered
        << second.lines.join(u'\n').toStdString() << second.errors.toStdString();
    EXPECT_EQ(hits("POST", api + QStringLiteral("/auth/register")), 0);  // the same guest
    EXPECT_EQ(hits("GET", urls::kTracePath), 0);  // the remembered endpoint was asked first
    std::printf("second launch: dashboard %lld ms after the landing view\n", static_cast<long long>(dashboard - landing));
}
