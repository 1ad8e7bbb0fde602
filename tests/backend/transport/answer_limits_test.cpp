// What the request routine takes from an answer: bodies up to the cap, large ones
// decoded off the event loop, redirects to HTTPS only, and the extra CA for loopback
// hosts only.
#include "backend/support/sim_fixture.h"

#include <QSslCertificate>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::SimResponse;
using sim::Simulator;

// Sends requests through an ApiClient to scripted simulator answers and checks the code, the
// message and how often the simulator was asked. The fixture narrows the process-wide answer cap
// for the length of one test, so a body just past the limit is cheap to build. Requests are
// awaited to their end before hit counts are read, so a retry would already show in them. The last
// test does without the fixture and asks an HTTP client directly which hosts get the extra CA.
const QString kGetAnswer = QStringLiteral("GET");

// An envelope of exactly `size` bytes.
QByteArray envelopeOfSize(qsizetype size) {
    const QByteArray head = R"({"code":0,"message":"ok","data":")";
    const QByteArray tail = R"("})";
    // The fixed parts take 33 and 2 bytes, so size must be at least 35. For 262144 the text in the
    // data field is 262109 letters long.
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

class AnswerLimitsTest : public SimFixture {
protected:
    static constexpr qint64 kCap = 256 * 1024;
    void SetUp() override {
        SimFixture::SetUp();
        // The settings object is shared by the whole process, so the former cap is kept here and
        // put back in TearDown. Without that, tests run later would work under 256 KiB.
        savedCap_ = BuildSettings::current().maxAnswerBytes;
        BuildSettings::current().maxAnswerBytes = kCap;
    }
    void TearDown() override {
        BuildSettings::current().maxAnswerBytes = savedCap_;
        SimFixture::TearDown();
    }
    ApiResponse<Json> get(const QString& path) {
        // Default options leave retries on, so a single hit in the tests below is the routine's
        // own decision and not a switch set here.
        return await(client.sendApiRequest(kGetAnswer, path, RequestOptions{}));
    }

private:
    qint64 savedCap_ = 0;
};

// The limit is tried from both sides: 262144 bytes pass, 262145 fail. A stream of length -1
// announces no size, so the routine has to count what arrives and stop by itself, whatever the
// content type.
TEST_F(AnswerLimitsTest, AnswersBeyondTheCapFailAsBadAnswersWithoutARetry) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"exactly the cap", ScriptedAnswer::respond(SimResponse::raw(200, "application/json", envelopeOfSize(kCap))),
         true},
        {"one byte over", ScriptedAnswer::respond(SimResponse::raw(200, "application/json", envelopeOfSize(kCap + 1))),
         false},
        {"declared over, streamed", ScriptedAnswer::stream(kCap + 1), false},
        {"endless, no length", ScriptedAnswer::stream(-1), false},
        {"endless error page", ScriptedAnswer::stream(-1, "text/html"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path and each expects exactly one hit, so the count has to start
        // afresh for every case.
        sim.resetControl();
        sim.script(kGetAnswer, Simulator::api(QStringLiteral("/big")), c.answer);
        const auto response = get(QStringLiteral("/big"));
        if (c.accepted) {
            EXPECT_EQ(response.code, 0);
            ASSERT_TRUE(response.data);
            // 35 of the 262144 bytes belong to the envelope, so 262109 letters must come out: a
            // body at the cap is not clipped.
            EXPECT_EQ(response.data->get<std::string>().size(), static_cast<std::size_t>(kCap - 35));
        } else {
            EXPECT_EQ(response.code, 500);
            EXPECT_EQ(response.message, kInvalidResponseFormatText);
        }
        EXPECT_EQ(sim.hits(kGetAnswer, Simulator::api(QStringLiteral("/big"))), 1);
        EXPECT_EQ(endpoint->recorded, 0);  // not a connectivity failure
    }
    // Refused streams must be dropped, not read on in the background; one connection may stay open
    // for reuse. Closing goes through the event loop, hence the wait.
    EXPECT_TRUE(spinUntil([&] { return sim.openConnections() <= 1; }));
}

TEST_F(AnswerLimitsTest, LargeAnswersAreDecodedOffTheLoopAndStillComeBackWhole) {
    // The fixture's cap would refuse this 3 MiB body, so it is raised first. TearDown still
    // restores the value saved before either change.
    BuildSettings::current().maxAnswerBytes = 32 * 1024 * 1024;
    Json data = Json::object();
    data["config"] = std::string(3 * 1024 * 1024, 'x');
    data["list"] = Json::array({1, 2, 3});
    sim.script(kGetAnswer, Simulator::api(QStringLiteral("/config")), ScriptedAnswer::envelope(0, "ok", data));
    auto capture = std::make_shared<ResponseCapture>();
    RequestOptions options;
    options.capture = capture;
    const auto response = await(client.sendApiRequest(kGetAnswer, QStringLiteral("/config"), options));
    ASSERT_EQ(response.code, 0);
    ASSERT_TRUE(response.data);
    EXPECT_EQ((*response.data)["config"].get<std::string>().size(), 3u * 1024 * 1024);
    EXPECT_EQ((*response.data)["list"], Json::array({1, 2, 3}));
    // The capture must be filled as well when the body took the way over another thread.
    EXPECT_EQ(capture->status, 200);
    ASSERT_TRUE(capture->body);
}

TEST_F(AnswerLimitsTest, RedirectsAreFollowedToHttpsOnlyAndNeverOffLoopback) {
    struct Case {
        const char* name;
        QString location;
        int code;
        QString messageStart;
    };
    const QString https = sim.apiBaseUrl() + QStringLiteral("/target");
    QString http = https;
    // Only the scheme changes; host, port and path stay those of the simulator, so the refusal can
    // only be about the missing TLS.
    http.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    const std::vector<Case> cases{
        {"HTTPS on loopback", https, 0, QString()},
        {"plain HTTP", http, -1, kNetworkErrorPrefix + QStringLiteral("Redirect refused: not HTTPS: ")},
        // Refused before any connection is made: nothing leaves loopback.
        {"another host", QStringLiteral("https://api.example.invalid/v1/target"), -1,
         kNetworkErrorPrefix + QStringLiteral("Redirect refused: leaves the loopback host: ")},
    };
    sim.script(kGetAnswer, Simulator::api(QStringLiteral("/target")), ScriptedAnswer::envelope(0, "moved here").repeat(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimResponse moved = SimResponse::raw(302, "text/plain", "moved");
        moved.headers.append({"Location", c.location.toUtf8()});
        // Only the records are cleared between cases: the standing answer for /target was scripted
        // once before the loop and has to remain.
        sim.clearRecords();
        sim.script(kGetAnswer, Simulator::api(QStringLiteral("/moved")), ScriptedAnswer::respond(moved));
        const auto response = get(QStringLiteral("/moved"));
        EXPECT_EQ(response.code, c.code);
        // The expected text is only a beginning, as the message goes on after the colon. The empty
        // string of the accepted case matches any message.
        EXPECT_TRUE(response.message.startsWith(c.messageStart)) << response.message.toStdString();
        // A refused redirect would be refused again: no retry.
        EXPECT_EQ(sim.hits(kGetAnswer, Simulator::api(QStringLiteral("/moved"))), 1);
        EXPECT_EQ(sim.hits(kGetAnswer, Simulator::api(QStringLiteral("/target"))), c.code == 0 ? 1 : 0);
    }
}

TEST(ExtraCaTrust, CountsForLoopbackHostsOnly) {
    const std::vector<std::pair<QString, bool>> hosts{
        {QStringLiteral("127.0.0.1"), true},  {QStringLiteral("127.8.9.10"), true},
        {QStringLiteral("::1"), true},        {QStringLiteral("::ffff:127.0.0.1"), true},
        {QStringLiteral("localhost"), true},  {QStringLiteral("LocalHost"), true},
        {QStringLiteral("128.0.0.1"), false}, {QStringLiteral("10.0.0.1"), false},
        {QStringLiteral("::2"), false},       {QStringLiteral("localhost.example.net"), false},
        {QStringLiteral("api.nimbara-vpn.net"), false}, {QString(), false},
    };
    // The whole 127.x.x.x range counts, also when written as an IPv6-mapped address, and case does
    // not matter. A name that merely starts with localhost does not count, nor does an empty host.
    for (const auto& [host, loopback] : hosts) EXPECT_EQ(InstrumentedHttpClient::isLoopbackHost(host), loopback) << host.toStdString();

    sim::Simulator sim;
    sim.start();
    const QString saved = BuildSettings::current().extraCaFile;
    BuildSettings::current().extraCaFile = sim.caFile();
    InstrumentedHttpClient client;
    // The setting is put back before the client is asked anything, so the checks below hold only
    // if the client took the CA in when it was constructed.
    BuildSettings::current().extraCaFile = saved;
    const QSslCertificate ca = QSslCertificate::fromPath(sim.caFile()).first();
    EXPECT_TRUE(client.tlsFor(QUrl(QStringLiteral("https://127.0.0.1:1/v1"))).caCertificates().contains(ca));
    EXPECT_TRUE(client.tlsFor(QUrl(QStringLiteral("https://localhost/v1"))).caCertificates().contains(ca));
    // The same client holds the CA, yet must leave it out for a public name and for an address
    // outside loopback: the choice is made per URL.
    EXPECT_FALSE(client.tlsFor(QUrl(QStringLiteral("https://api.nimbara-vpn.net/v1"))).caCertificates().contains(ca));
    EXPECT_FALSE(client.tlsFor(QUrl(QStringLiteral("https://203.0.113.5/v1"))).caCertificates().contains(ca));
}

}  // namespace
}  // namespace nimbara::test
