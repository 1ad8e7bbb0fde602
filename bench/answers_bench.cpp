// What outsized answers cost App: a 100 MB answer, an endless one and a 30 MiB valid
// engine configuration, each through the request routine against nimbara-sim run as
// a child process (so its own buffers are not counted). For each: the outcome, the
// time to it, the peak resident memory above the level before the request, and the
// longest stall of the event loop (the largest gap between 1 ms timer ticks, less the
// tick).
//
//   nimbara-bench-answers <path of nimbara-sim>
#include "app/backend/models/answer_parsers.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "platform/seams/build_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

using nimbara::ApiClient;
using nimbara::ApiResponse;
using nimbara::Json;

// Stands in for endpoint discovery with an address known from the start: ensureEndpoint()
// completes without suspending, and reported failures are dropped. The client therefore keeps the
// same URL even after a request in an earlier scenario has failed.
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

// Resident memory now and at its peak, in KiB (/proc/self/status).
qint64 statusKb(const char* field) {
    // The field is matched as a prefix of a line, so callers pass the colon too. From "VmRSS:
    // 51200 kB" the prefix is cut, the padding trimmed and the first word kept, giving 51200. An
    // unreadable file or a missing field gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts the peak over from the current level.
void resetPeak() {
    // Writing 5 here makes Linux set VmHWM back to the current resident size. If the file cannot
    // be opened, nothing is reset and the peak still holds whatever earlier work reached.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The largest gap between ticks of a 1 ms timer while it runs.
class StallMeter {
public:
    StallMeter() {
        // Qt's default coarse timers may shift their ticks, which would blur gaps of a millisecond
        // or so.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // The first tick after start() only sets the baseline, since last_ is still -1. From
            // the second on, a handler that holds the loop delays the next tick, and that delay
            // shows up as a longer gap.
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        // A longest gap of 4,500,000 ns gives 4.5 - 1.0 = 3.5 ms of stall. With fewer than two
        // ticks the result would be -1, so it is held at 0.
        return std::max<double>(0, double(longest_) / 1e6 - 1.0);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

// Stores the response before it quits the loop, because drive() reads the optional as soon as
// exec() returns. Both pointers refer to locals of drive(), which stays in its loop until this
// coroutine has finished with them.
template <typename T>
QCoro::Task<> runAndQuit(QCoro::Task<ApiResponse<T>> task, std::optional<ApiResponse<T>>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}

template <typename T>
ApiResponse<T> drive(QCoro::Task<ApiResponse<T>> task) {
    QEventLoop loop;
    std::optional<ApiResponse<T>> out;
    auto runner = runAndQuit<T>(std::move(task), &out, &loop);
    // The task starts running when it is created and may be done already. Its quit() then came
    // before exec() and had no effect, so entering the loop here would wait forever.
    if (!out) loop.exec();
    return std::move(*out);
}

// Owns the simulator process and a network manager of its own for scripting it, apart from the
// client being measured. start() has to succeed before base() or script() is used, since it fills
// in the port and the trust settings.
struct Sim {
    QProcess process;
    quint16 port = 0;
    QString caFile;
    QNetworkAccessManager control;
    QSslConfiguration tls;

    bool start(const QString& program) {
        process.start(program, {});
        if (!process.waitForStarted(5000)) return false;
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        // Output can arrive in pieces, so it is gathered until both lines have ended. Each wait
        // lasts at most 200 ms, which lets the limit of 10 s be checked between them.
        while (out.count('\n') < 2 && waited.elapsed() < 10000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        const QList<QByteArray> lines = out.split('\n');
        if (lines.size() < 2 || !lines[0].startsWith("port=") || !lines[1].startsWith("ca=")) return false;
        port = static_cast<quint16>(lines[0].mid(5).toUInt());
        caFile = QString::fromUtf8(lines[1].mid(3));
        tls = QSslConfiguration::defaultConfiguration();
        // This replaces the default list, so the scripting requests accept only certificates that
        // chain to the simulator's CA.
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
        return true;
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    bool script(const Json& order) {
        QNetworkRequest request(QUrl(base() + QStringLiteral("/_sim/script")));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = control.post(request, QByteArray::fromStdString(order.dump()));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        // Success is judged by the body alone: a refused connection or an error answer lacks this
        // text and so counts as a refusal.
        const bool ok = reply->readAll().contains("\"ok\":true");
        reply->deleteLater();
        return ok;
    }
    // Also runs when main() returns early after a successful start, so the child does not outlive
    // the tool. A child that ignores the request for 5 s is killed by QProcess's own destructor.
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();  // the child this tool started
            process.waitForFinished(5000);
        }
    }
};

struct Scenario {
    const char* name;
    Json order;
    bool configuration;  // read as the engine configuration answer (POST /member)
};

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt reads its logging rules while starting
    // up. The simulator inherits the variable as well.
    qputenv("QT_LOGGING_RULES", "nimbara.dev=false");
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: nimbara-bench-answers <path of nimbara-sim>\n");
        return 2;
    }
    Sim sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "nimbara-bench-answers: cannot start %s\n", argv[1]);
        return 1;
    }
    // The CA path goes into the settings before the shared client is reset, so a client made after
    // the reset can find it there.
    nimbara::BuildSettings::current().extraCaFile = sim.caFile;
    nimbara::resetSharedHttpClient();
    ApiClient client;
    client.setEndpointSource(std::make_shared<FixedEndpoint>(sim.base() + QStringLiteral("/v1")));
    client.setToken(QStringLiteral("bench-session-token"));

    // A valid configuration answer of 30 MiB: {"code":0,"message":"ok","data":{"config":"<Base64>"}}.
    constexpr qsizetype kConfigBytes = 30 * 1024 * 1024;
    Json config = Json::object();
    config["code"] = 0;
    config["message"] = "ok";
    const std::string head = R"({"code":0,"message":"ok","data":{"config":")";
    // Pads the text so that the whole serialized answer is exactly 30 MiB: 31,457,280 bytes less
    // 43 for the head and 3 for the closing quote and braces leaves 31,457,234 characters. The
    // order in which the keys are written does not change the total.
    config["data"] = Json::object({{"config", std::string(static_cast<std::size_t>(kConfigBytes) - head.size() - 3, 'A')}});

    const Scenario scenarios[] = {
        {"100 MB answer (declared length)", Json{{"method", "GET"}, {"path", "/v1/bench/huge"}, {"action", "stream"},
                                              {"length", 100'000'000}}, false},
        {"endless answer (no length)", Json{{"method", "GET"}, {"path", "/v1/bench/endless"}, {"action", "stream"}},
         false},
        {"30 MiB valid configuration", Json{{"method", "POST"}, {"path", "/v1/member"}, {"json", config}}, true},
    };

    std::printf("cap on an answer body: %lld bytes\n", static_cast<long long>(nimbara::BuildSettings::current().maxAnswerBytes));
    std::printf("%-34s %-44s %10s %14s %16s\n", "scenario", "outcome", "time ms", "peak +MiB", "longest stall ms");
    StallMeter stalls;
    for (const Scenario& s : scenarios) {
        if (!sim.script(s.order)) {
            std::fprintf(stderr, "nimbara-bench-answers: the simulator refused the script for %s\n", s.name);
            return 1;
        }
        // Lets events left over from the scripting request run now, so their work falls outside
        // the measurement.
        QCoreApplication::processEvents();
        // The level is read first, then the peak is lowered to it, and only then does the request
        // begin. The later VmHWM less this value is thus the growth during the scenario.
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        stalls.start();
        QElapsedTimer took;
        took.start();
        QString outcome;
        if (s.configuration) {
            nimbara::RequestOptions options;
            options.requiresAuth = true;
            const auto response = drive(client.sendApiRequest<QString>(
                QStringLiteral("POST"), QStringLiteral("/member"), &nimbara::answers::engineConfig, options));
            outcome = QStringLiteral("%1, config of %2 chars").arg(response.code).arg(response.data ? response.data->size() : 0);
        } else {
            // The simulator's path includes the "/v1" that the endpoint URL already ends with, so
            // it is cut: "/v1/bench/huge" becomes "/bench/huge".
            const QString path = QString::fromStdString(s.order["path"].get<std::string>()).mid(3);
            const auto response = drive(client.sendApiRequest(QStringLiteral("GET"), path));
            outcome = QStringLiteral("%1 %2").arg(response.code).arg(response.message);
        }
        // Taken before the meter is stopped and /proc is read, so neither adds to the reported
        // time.
        const qint64 elapsed = took.elapsed();
        const double stall = stalls.stopMs();
        const qint64 peak = statusKb("VmHWM:");
        std::printf("%-34s %-44s %10lld %14.1f %16.1f\n", s.name, qPrintable(outcome.left(44)),
                    static_cast<long long>(elapsed), double(peak - before) / 1024.0, stall);
        std::fflush(stdout);
    }

    // What the loop would stall for if the configuration were decoded on it.
    const QByteArray body = QByteArray::fromStdString(config.dump());
    // The body was serialized beforehand, so the clock covers only readAnswerBody(), called
    // directly on this thread.
    QElapsedTimer decode;
    decode.start();
    const nimbara::AnswerBody decoded = nimbara::readAnswerBody(200, QStringLiteral("application/json"), body);
    std::printf("decoding the 30 MiB configuration on the loop instead would block it for %lld ms (%s)\n",
                static_cast<long long>(decode.elapsed()), decoded.object ? "decoded" : "failed");
    return 0;
}
