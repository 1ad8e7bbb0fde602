// The request routine's cost over a bare QNetworkAccessManager: 2,000 sequential
// GET /member against the in-process simulator each, in one run, then the ratio of
// their real times (target: at most 1.15).
#include "app/backend/api_client.h"
#include "app/backend/instrumented_http_client.h"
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

#include <cstdio>
#include <map>
#include <optional>

namespace {

using nimbara::ApiClient;
using nimbara::ApiResponse;
using nimbara::Json;

constexpr int kRequests = 2000;
const char* const kRoutine = "GET /member via sendApiRequest";
const char* const kBare = "GET /member via bare QNetworkAccessManager";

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
    if (!out) loop.exec();
    return *out;
}

struct Setup {
    nimbara::sim::Simulator sim;
    ApiClient client;
    QNetworkAccessManager bare;
    QSslConfiguration tls;
    QNetworkRequest bareRequest;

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
        bareRequest = QNetworkRequest(QUrl(sim.apiBaseUrl() + QStringLiteral("/member")));
        bareRequest.setSslConfiguration(tls);
        bareRequest.setRawHeader("Content-Type", "application/json");
        bareRequest.setRawHeader("Accept", "application/json");
        bareRequest.setRawHeader("Authorization", "Bearer bench-session-token");
        bareRequest.setRawHeader("X-Room-Id", nimbara::BuildSettings::current().roomId.toUtf8());
        bareRequest.setRawHeader("X-Platform", "macos");
        bareRequest.setRawHeader("X-Route-Mode", "smart");
    }

    bool viaRoutine() {
        nimbara::RequestOptions options;
        options.requiresAuth = true;
        return drive(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options)).code == 0;
    }

    bool viaShared() {
        auto shared = nimbara::sharedHttpClient();
        QNetworkRequest request = bareRequest;
        QNetworkReply* reply = shared->send(request, "GET", std::nullopt);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError && !body.isEmpty();
        reply->deleteLater();
        return ok;
    }

    bool viaBare() {
        QNetworkReply* reply = bare.get(bareRequest);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body.data());
        const bool ok = reply->error() == QNetworkReply::NoError && !body.isEmpty();
        reply->deleteLater();
        return ok;
    }
};

// Console output as usual; keeps each benchmark's best real time per iteration.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double perRequest = run.GetAdjustedRealTime();
            auto [it, added] = best.emplace(run.run_name.function_name, perRequest);
            if (!added && perRequest < it->second) it->second = perRequest;
        }
    }
    std::map<std::string, double> best;
};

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

    benchmark::RegisterBenchmark(kBare, [&setup](benchmark::State& state) {
        for (auto _ : state)
            if (!setup.viaBare()) state.SkipWithError("bare request failed");
    })->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("shared client", [&setup](benchmark::State& state) {
        for (auto _ : state)
            if (!setup.viaShared()) state.SkipWithError("failed");
    })->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kRoutine, [&setup](benchmark::State& state) {
        for (auto _ : state)
            if (!setup.viaRoutine()) state.SkipWithError("routine request failed");
    })->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto routine = reporter.best.find(kRoutine);
    const auto bare = reporter.best.find(kBare);
    std::printf("connections accepted by the simulator: %d\n", setup.sim.connectionsAccepted());
    if (routine == reporter.best.end() || bare == reporter.best.end() || bare->second <= 0) {
        std::fprintf(stderr, "both benchmarks must run to give a ratio\n");
        return 1;
    }
    std::printf("connections accepted by the simulator: %d\n", setup.sim.connectionsAccepted());
    const double ratio = routine->second / bare->second;
    std::printf("sendApiRequest / bare QNetworkAccessManager: %.3f (target at most 1.15)\n", ratio);
    return 0;
}
