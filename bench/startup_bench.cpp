// The start-up sequence of a launch with a remembered endpoint, against the
// in-process simulator on 127.0.0.1: from the start of the sequence to the mark
// "endpoint settled" and to the start-up gate's release (seen by a screen's request
// that waits for it), against one bare POST /bootstrap round trip on a fresh
// QNetworkAccessManager. Both start cold (a new connection with its TLS handshake),
// as at a launch, and alternate run by run. Target: "endpoint settled" within 1.5
// round trips.
//   nimbara-bench-startup [runs]
// NIMBARA_BENCH_TRACE=1 prints every developer-log line with its time.
#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/startup/bootstrap_preload.h"
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/preference_store.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "simulator/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace nimbara;

const QString kToken = QStringLiteral("bench-session-token");

// Runs the event loop until `done` or a real-time limit.
template <typename Pred>
bool spin(Pred done, int ms = 10000) {
    QEventLoop loop;
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < ms) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

QCoro::Task<> openPreferences(Preferences** out) { *out = co_await Preferences::open(); }

QCoro::Task<> initStore(std::shared_ptr<EndpointStore> store, bool* done) {
    co_await store->init();
    *done = true;
}

QCoro::Task<> runSequence(ApiService* service, bool* done) {
    co_await service->ensureStarted();
    *done = true;
}

QCoro::Task<> waitingRequest(ApiClient* client, const QElapsedTimer* clock, qint64* doneNs, bool* ok) {
    const ApiResponse<Json> answer =
        co_await client->sendApiRequest(QStringLiteral("GET"), QStringLiteral("/public/server"));
    *doneNs = clock->nsecsElapsed();
    *ok = answer.code == 0;
}

struct Bench {
    sim::Simulator sim;
    QTemporaryDir prefsDir;
    Preferences* prefs = nullptr;
    QSslConfiguration tls;
    QByteArray batchBody;
    QElapsedTimer clock;
    std::optional<qint64> beginNs, settledNs;
    int sink = 0;

    Bench() {
        sim.start();
        BuildSettings& s = BuildSettings::current();
        s.extraCaFile = sim.caFile();
        s.apiEndpointOverride.clear();
        s.initialEndpoint = sim.apiBaseUrl();
        s.seedUrlTemplate = sim.baseUrl() + QStringLiteral("/{label}");
        resetSharedHttpClient();

        Preferences::resetForTesting(prefsDir.path());
        auto opening = openPreferences(&prefs);
        spin([this] { return prefs != nullptr; });
        // A remembered endpoint past the first launches, the seed pool fresh.
        prefs->setString(prefkeys::apiEndpointEncoded, QString::fromLatin1(QByteArray("v1").toBase64()));
        prefs->setInt(prefkeys::appOpenCount, 40);
        prefs->setInt(prefkeys::seedPoolRefreshedAt, TimeSource::instance().wallMs());

        tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + QSslCertificate::fromPath(sim.caFile()));
        batchBody = QByteArray::fromStdString(BootstrapPreload::requestBody(BootstrapPreload::keysFor(true, true)).dump());

        clock.start();
        const bool trace = qEnvironmentVariableIsSet("NIMBARA_BENCH_TRACE");
        sink = addDevLogSink([this, trace](const DevLogLine& line) {
            if (trace)
                std::fprintf(stderr, "%10.3f ms  %s: %s\n", clock.nsecsElapsed() / 1e6, qPrintable(line.tag),
                             qPrintable(line.message.left(120)));
            if (line.tag != QLatin1String("StartupTrace")) return;
            if (line.message.endsWith(QStringLiteral("start-up sequence begin"))) beginNs = clock.nsecsElapsed();
            if (line.message.endsWith(QStringLiteral("endpoint settled"))) settledNs = clock.nsecsElapsed();
        });
    }

    // One POST /bootstrap as any caller would send it, on a fresh connection.
    std::optional<double> bareRoundTripMs() {
        QNetworkAccessManager bare;
        QNetworkRequest request{QUrl(sim.apiBaseUrl() + QStringLiteral("/bootstrap"))};
        request.setSslConfiguration(tls);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
        request.setRawHeader("X-Room-Id", BuildSettings::current().roomId.toUtf8());
        request.setRawHeader("X-Platform", "macos");
        request.setRawHeader("X-Route-Mode", "smart");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply* reply = bare.post(request, batchBody);
        spin([reply] { return reply->isFinished(); });
        const qint64 ns = timer.nsecsElapsed();
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError && body.contains("\"sections\"");
        delete reply;
        if (!ok) return std::nullopt;
        return ns / 1e6;
    }

    struct Launch {
        double settledMs = -1;
        double gateMs = -1;
    };

    // A launch as a new process makes it: fresh endpoint store, client and service,
    // and no pooled connection.
    std::optional<Launch> launch() {
        resetSharedHttpClient();
        auto store = std::make_shared<EndpointStore>();
        bool ready = false;
        auto initializing = initStore(store, &ready);
        spin([&ready] { return ready; });
        ApiClient client;
        ApiService service(client);
        service.attachEndpointStore(store);
        service.setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
        client.applyRoomId();
        service.setToken(kToken);

        StartupTrace::reset();
        beginNs.reset();
        settledNs.reset();
        bool done = false;
        bool served = false;
        qint64 gateNs = -1;
        auto sequence = runSequence(&service, &done);
        // A screen asks for the server list while the sequence runs: it waits for the
        // gate, then takes the preloaded answer.
        auto screen = waitingRequest(&client, &clock, &gateNs, &served);
        spin([&] { return done && gateNs >= 0; });
        // The waiting request must have taken the preloaded answer.
        const int sentSingly = sim.hits(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/public/server")));
        if (!done || !beginNs || !settledNs || !served || sentSingly != 0) return std::nullopt;
        Launch result;
        result.settledMs = (*settledNs - *beginNs) / 1e6;
        result.gateMs = (gateNs - *beginNs) / 1e6;
        // Let the old connections close before the next launch.
        spin([] { return sharedHttpClient()->inFlight() == 0; }, 2000);
        return result;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The developer log's console echo is not part of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("nimbara.dev=false"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    Bench bench;
    // Warm the process: TLS library, certificate loading, first clients.
    for (int i = 0; i < 3; ++i) {
        if (!bench.bareRoundTripMs() || !bench.launch()) {
            std::fprintf(stderr, "warm-up failed\n");
            return 1;
        }
    }

    std::vector<double> bare, settled, gate;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so a busy machine slows both alike.
        std::optional<double> rtt;
        std::optional<Bench::Launch> run;
        if (i % 2 == 0) {
            rtt = bench.bareRoundTripMs();
            run = bench.launch();
        } else {
            run = bench.launch();
            rtt = bench.bareRoundTripMs();
        }
        if (!rtt || !run) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        bare.push_back(*rtt);
        settled.push_back(run->settledMs);
        gate.push_back(run->gateMs);
    }

    const double rtt = median(bare);
    std::printf("%d launches with a remembered endpoint, signed in (7 sections), cold connections\n", runs);
    std::printf("bare POST /bootstrap round trip (fresh QNetworkAccessManager): median %7.2f ms\n", rtt);
    std::printf("start-up sequence begin -> endpoint settled:                 median %7.2f ms  (%.2f round trips)\n",
                median(settled), median(settled) / rtt);
    std::printf("start-up sequence begin -> gate released (waiting request): median %7.2f ms  (%.2f round trips)\n",
                median(gate), median(gate) / rtt);
    std::printf("target: endpoint settled within 1.5 round trips: %s\n", median(settled) <= 1.5 * rtt ? "met" : "NOT met");
    return 0;
}
