// The request routine's cost over a bare QNetworkAccessManager: 2,000 sequential
// GET /member each against the in-process simulator, in one run, then the ratio of
// their real times (target: at most 1.15). The bare requests carry the same headers
// and trust; the routine adds its envelope reading, time limit and bookkeeping.
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "platform/seams/build_settings.h"
#include "simulator/demo_routes.h"
#include "simulator/simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using nimbara::ApiClient;
using nimbara::ApiResponse;
using nimbara::Json;

// Each benchmark iteration sends one request down each path, so this is also the number of samples
// expected per path at the end.
constexpr int kRequests = 2000;

// Gives the client the simulator's address at once, with ensureEndpoint() finishing without
// suspending, so no discovery time enters the measured requests.
class FixedEndpoint final : public nimbara::EndpointSource {
public:
    explicit FixedEndpoint(QString url) : url_(std::move(url)) {}
    std::optional<QString> endpoint() const override { return url_; }
    bool offline() const override { return false; }
    bool discovering() const override { return false; }
    std::optional<nimbara::DiscoveryFailure> lastFailure() const override { return std::nullopt; }
    void clearLastFailure() override {}
    void recordFailure(nimbara::DiscoveryFailureReason, const std::optional<QString>&) override {}
    QCoro::Task<> ensureEndpoint() override { co_return; }

private:
    QString url_;
};

QCoro::Task<> runAndQuit(QCoro::Task<ApiResponse<Json>> task, std::optional<ApiResponse<Json>>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}

ApiResponse<Json> drive(QCoro::Task<ApiResponse<Json>> task) {
    QEventLoop loop;
    std::optional<ApiResponse<Json>> out;
    auto runner = runAndQuit(std::move(task), &out, &loop);
    // A task that finished at once has already called quit(), which does nothing before exec().
    // Without this check the loop would never end.
    if (!out) loop.exec();
    return *out;
}

// Holds both paths to the same simulator. The simulator is declared first and so destroyed last,
// after the client and the bare manager that talk to it.
struct Setup {
    nimbara::sim::Simulator sim;
    ApiClient client;
    QNetworkAccessManager bare;
    QSslConfiguration tls;
    QString memberUrl;
    QByteArray roomId;

    // The simulator is started before its address and CA file are read, and the CA path is in the
    // build settings before the client is configured or sends anything.
    Setup() {
        nimbara::sim::registerDemoRoutes(sim);
        sim.start();
        nimbara::BuildSettings::current().extraCaFile = sim.caFile();
        client.setEndpointSource(std::make_shared<FixedEndpoint>(sim.apiBaseUrl()));
        client.setToken(QStringLiteral("bench-session-token"));
        client.applyRoomId();

        // The same trust as the shared client: the system roots plus the simulator's CA.
        tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + QSslCertificate::fromPath(sim.caFile()));
        // The URL text and the room bytes are prepared once here, so building them is not charged
        // to the bare path on every request.
        memberUrl = sim.apiBaseUrl() + QStringLiteral("/member");
        roomId = nimbara::BuildSettings::current().roomId.toUtf8();
    }

    // Success means code 0 in the answer. Each call runs an event loop of its own inside drive(),
    // as viaBare() does, so that cost falls on both sides of the ratio.
    bool viaRoutine() {
        nimbara::RequestOptions options;
        options.requiresAuth = true;
        return drive(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options)).code == 0;
    }

    // What any caller does: build the request, send it, read the body.
    bool viaBare() {
        // The braces matter: with parentheses this line would declare a function taking a QUrl
        // named memberUrl.
        QNetworkRequest request{QUrl(memberUrl)};
        request.setSslConfiguration(tls);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "application/json");
        // Repeats the token given to the client in the constructor; the two must be changed
        // together for the requests to stay alike.
        request.setRawHeader("Authorization", "Bearer bench-session-token");
        request.setRawHeader("X-Room-Id", roomId);
        request.setRawHeader("X-Platform", "macos");
        request.setRawHeader("X-Route-Mode", "smart");
        QNetworkReply* reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body.data());
        // Qt also reports HTTP error statuses through error(), so a 4xx or 5xx answer fails here.
        // The body is only checked for being present, since reading its envelope is part of what
        // the routine is measured for.
        const bool ok = reply->error() == QNetworkReply::NoError && !body.isEmpty();
        // The manager owns its replies, so without this thousands of them would pile up during the
        // run.
        reply->deleteLater();
        return ok;
    }
};

// Keeps every request's own duration, per path.
struct Timings {
    std::vector<qint64> routineNs;
    std::vector<qint64> bareNs;
};

// Takes a copy, so sorting leaves the samples in the order they were made. For an even count it
// picks the upper of the two middle values: 10, 20, 30, 40 gives 30.
double median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : static_cast<double>(values[values.size() / 2]);
}

// The 0.0 makes the addition run in double. An int start would overflow once the total passed
// about 2.1 s of nanoseconds.
double sum(const std::vector<qint64>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup setup;
    // Warm both paths: TLS sessions and pooled connections are up before timing.
    for (int i = 0; i < 20; ++i) {
        if (!setup.viaRoutine() || !setup.viaBare()) {
            std::fprintf(stderr, "warm-up request failed\n");
            return 1;
        }
    }

    // The two paths alternate request by request (and which goes first alternates
    // too), so a busy machine slows both alike.
    Timings timings;
    // The lambda borrows setup and timings from main(), so both must live until the benchmarks
    // have run. The fixed iteration count below keeps the library from choosing its own and adding
    // trial runs to the samples.
    benchmark::RegisterBenchmark("GET /member, sendApiRequest and bare QNetworkAccessManager alternating",
                                 [&setup, &timings](benchmark::State& state) {
                                     // The library's own time covers a pair of requests, one per
                                     // path, so this clock times each request by itself.
                                     QElapsedTimer clock;
                                     int n = 0;
                                     for (auto _ : state) {
                                         for (int turn = 0; turn < 2; ++turn) {
                                             // With n = 0 the turns are routine, then bare; with n
                                             // = 1 they are bare, then routine.
                                             const bool routine = (turn == 0) == (n % 2 == 0);
                                             clock.start();
                                             const bool ok = routine ? setup.viaRoutine() : setup.viaBare();
                                             (routine ? timings.routineNs : timings.bareNs).push_back(clock.nsecsElapsed());
                                             if (!ok) state.SkipWithError("request failed");
                                         }
                                         ++n;
                                     }
                                 })
        ->Iterations(kRequests)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A filter that excludes the benchmark leaves both lists empty, and two repetitions would
    // leave 4,000 samples each; either ends here. Past this point the lists are not empty, so the
    // ratios have samples to divide by.
    if (timings.routineNs.size() != static_cast<size_t>(kRequests) || timings.bareNs.size() != timings.routineNs.size()) {
        std::fprintf(stderr, "the run did not complete\n");
        return 1;
    }
    // The connection count covers the warm-up requests and both paths together.
    std::printf("%d requests each; connections opened: %d\n", kRequests, setup.sim.connectionsAccepted());
    std::printf("sendApiRequest:              total %8.1f ms, median %6.1f us\n", sum(timings.routineNs) / 1e6,
                median(timings.routineNs) / 1e3);
    std::printf("bare QNetworkAccessManager:  total %8.1f ms, median %6.1f us\n", sum(timings.bareNs) / 1e6,
                median(timings.bareNs) / 1e3);
    // A total of 2,300 ms against 2,000 ms gives 1.150. A few very slow requests move the ratio by
    // total but hardly the one by median, so a gap between the two points to outliers.
    std::printf("ratio sendApiRequest / bare: %.3f by total, %.3f by median (target at most 1.15)\n",
                sum(timings.routineNs) / sum(timings.bareNs), median(timings.routineNs) / median(timings.bareNs));
    return 0;
}
