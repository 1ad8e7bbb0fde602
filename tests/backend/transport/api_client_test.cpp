// The request routine against the simulator, on the real clock: headers, local
// answers, bodies, the authentication hook and transport failures.
#include "app/shell/settings/settings_provider.h"
#include "backend/support/sim_fixture.h"
#include "platform/seams/preferences.h"

#include <QTcpServer>
#include <QTemporaryDir>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::SimRequest;
using sim::SimResponse;
using sim::Simulator;

// Walks the headers in the order the request holds them, so the result shows both order and
// repeats: a header sent twice appears twice and breaks a list comparison. The match with wanted
// ignores case, but the name is returned as it was sent, so the comparison also fixes its
// spelling.
QStringList headerNames(const SimRequest& request, const QStringList& wanted) {
    QStringList names;
    for (const auto& [name, value] : request.headers)
        if (wanted.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) names << QString::fromLatin1(name);
    return names;
}

class ApiClientTest : public SimFixture {};

TEST_F(ApiClientTest, SendsTheServiceHeadersInOrder) {
    client.setToken(QStringLiteral("tok-A"));
    client.applyRoomId();
    client.setRouteModeGlobal(true);
    RequestOptions options;
    options.requiresAuth = true;
    // Two of these extras collide with the routine's own headers and show both directions of the
    // rule. Accept takes the extra's value and moves behind X-Trace, while X-Platform loses
    // "linux" to "macos" and lands after X-Room-Id. X-Trace collides with nothing and keeps its
    // place among the extras.
    options.extraHeaders = {{"X-Trace", "7"}, {"Accept", "text/plain"}, {"X-Platform", "linux"}};
    const auto response = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options));
    EXPECT_EQ(response.code, 0);

    const auto request = sim.lastRequest(QStringLiteral("GET"), Simulator::api(QStringLiteral("/member")));
    ASSERT_TRUE(request);
    const QStringList ours{"Content-Type", "Accept", "X-Trace", "Authorization", "X-Room-Id", "X-Platform",
                           "X-Route-Mode"};
    // An extra header replaces an earlier one of its name and the routine's own
    // headers replace extras: the later setting decides the place and the value.
    EXPECT_EQ(headerNames(*request, ours),
              (QStringList{"Content-Type", "X-Trace", "Accept", "Authorization", "X-Room-Id", "X-Platform",
                           "X-Route-Mode"}));
    EXPECT_EQ(request->header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request->header("Accept"), QByteArray("text/plain"));
    EXPECT_EQ(request->header("Authorization"), QByteArray("Bearer tok-A"));
    // Compared with the build settings rather than a literal, so the check holds whichever room id
    // the build is configured with.
    EXPECT_EQ(request->header("X-Room-Id"), BuildSettings::current().roomId.toUtf8());
    EXPECT_EQ(request->header("X-Platform"), QByteArray("macos"));
    EXPECT_EQ(request->header("X-Route-Mode"), QByteArray("global"));
}

// Authorization goes out when a token is set and the request either requires or offers it. A token
// alone is not enough (row one), and an offer without a session is still sent, just without the
// header (row three). The remaining combination, required but no session, sends no request and is
// covered by the next test.
TEST_F(ApiClientTest, SendsTheTokenOnlyWhenTheRequestNeedsOrOffersIt) {
    struct Case {
        const char* name;
        bool requiresAuth;
        bool offerToken;
        std::optional<QString> token;
        bool expectAuthorization;
    };
    const std::vector<Case> cases{
        {"session set, not needed", false, false, QStringLiteral("tok"), false},
        {"offered with a session", false, true, QStringLiteral("tok"), true},
        {"offered without a session", false, true, std::nullopt, false},
        {"needed", true, false, QStringLiteral("tok"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one client, so the token is set every time; the nullopt row clears what
        // the row before it left behind. Without that, "offered without a session" would still
        // carry a token.
        client.setToken(c.token);
        RequestOptions options;
        options.requiresAuth = c.requiresAuth;
        options.offerToken = c.offerToken;
        sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/probe")), ScriptedAnswer::envelope(0, "ok"));
        await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/probe"), options));
        const auto request = sim.lastRequest(QStringLiteral("POST"), Simulator::api(QStringLiteral("/probe")));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->header("Authorization").has_value(), c.expectAuthorization);
        // Without applyRoomId no room header; route mode defaults to smart.
        EXPECT_FALSE(request->header("X-Room-Id"));
        EXPECT_EQ(request->header("X-Route-Mode"), QByteArray("smart"));
    }
}

// A request that requires a session is answered with 401 before anything reaches the network. The
// callback tells the application to ask for a sign-in, and silent suppresses it for this local
// answer.
TEST_F(ApiClientTest, MissingSessionIsAnsweredLocallyWithoutSending) {
    int callbacks = 0;
    client.setOnAuthRequired([&] { ++callbacks; });
    RequestOptions options;
    options.requiresAuth = true;
    const auto response = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options));
    EXPECT_EQ(response.code, 401);
    EXPECT_EQ(response.message, QStringLiteral("Authentication required"));
    EXPECT_EQ(callbacks, 1);

    // POST to /member is the combination that fires the callback despite silent in the next test,
    // where the 401 comes from the service. Here the answer is local, so silent holds and the
    // count stays at 1. The hit count below covers both calls.
    options.silent = true;
    const auto silent = await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/member"), options));
    EXPECT_EQ(silent.code, 401);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(sim.totalHits(), 0);
}

// Three requests get code 401 with silent set, and only POST /member raises the count. GET /member
// shares the path but not the method, and POST /user shares the method but not the path, so both
// leave it at 1. A change to the exception must keep both conditions.
TEST_F(ApiClientTest, UnauthorizedMemberPostFiresTheCallbackEvenWhenSilent) {
    int callbacks = 0;
    client.setOnAuthRequired([&] { ++callbacks; });
    client.setToken(QStringLiteral("expired-session"));
    RequestOptions options;
    options.requiresAuth = true;
    options.silent = true;

    // The demo service answers 401 with {"code": 401, ...} for an expired session.
    const auto post = await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/member"), options));
    EXPECT_EQ(post.code, 401);
    EXPECT_EQ(callbacks, 1);

    const auto get = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options));
    EXPECT_EQ(get.code, 401);
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/user")), ScriptedAnswer::envelope(401, "gone"));
    const auto other = await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/user"), options));
    EXPECT_EQ(other.code, 401);
    EXPECT_EQ(callbacks, 1);
}

// Fixes how code and message are derived from an HTTP answer. A readable object supplies its own
// values; a missing code falls back to the HTTP status on an error (500 with "boom") and to 0 on
// success. An unreadable body gives 500 under status 200, but under 502 the status itself becomes
// the code. "Invalid response format" marks text that cannot be decoded or parsed, "Unexpected
// error" marks valid JSON of the wrong shape.
TEST_F(ApiClientTest, AnswersBadBodiesWithLocalCodes) {
    struct Case {
        const char* name;
        SimResponse response;
        int code;
        QString message;
    };
    // Two rows depend on exact bytes. In "invalid UTF-8", \xc3 opens a two-byte sequence but \x28
    // is no continuation byte, so decoding must fail rather than substitute a character. In the
    // Latin-1 row, \xfc is ü only under the declared charset and would be malformed as UTF-8, so
    // the row passes only if the Content-Type charset is honoured.
    const std::vector<Case> cases{
        {"HTML page", SimResponse::raw(200, "text/html", "<html><body>captive portal</body></html>"), 500,
         QStringLiteral("Invalid response format from server")},
        {"JSON array", SimResponse::raw(200, "application/json", "[{\"code\":0}]"), 500,
         QStringLiteral("Unexpected error: the response body is not a JSON object")},
        {"wrong type", SimResponse::raw(200, "application/json", R"({"code":"401"})"), 500,
         QStringLiteral("Unexpected error: \"code\" is not an integer")},
        {"invalid UTF-8", SimResponse::raw(200, "application/json", "{\"message\":\"\xc3\x28\"}"), 500,
         QStringLiteral("Invalid response format from server")},
        {"truncated JSON", SimResponse::raw(200, "application/json", R"({"code":0,"data":{"pla)"), 500,
         QStringLiteral("Invalid response format from server")},
        {"no code or message", SimResponse::raw(200, "application/json", R"({"data":{"a":1}})"), 0, QString()},
        {"Latin-1 by charset", SimResponse::raw(200, "application/json; charset=ISO-8859-1", "{\"message\":\"D\xfcsseldorf\"}"),
         0, QStringLiteral("Düsseldorf")},
        {"502 page", SimResponse::raw(502, "text/html", "<html>Bad gateway</html>"), 502,
         QStringLiteral("HTTP error 502")},
        {"500 without code", SimResponse::raw(500, "application/json", R"({"message":"boom"})"), 500,
         QStringLiteral("boom")},
        {"404 envelope", SimResponse::envelope(404, QStringLiteral("No such order"), std::nullopt, 404), 404,
         QStringLiteral("No such order")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/thing")), ScriptedAnswer::respond(c.response));
        const auto response = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/thing")));
        EXPECT_EQ(response.code, c.code);
        // QString compares null and empty as equal, so the row without a message accepts either
        // form.
        EXPECT_EQ(response.message, c.message);
    }
}

// The parser sees only the data member of the envelope. An exception it throws does not reach the
// caller: the text of what() goes behind "Unexpected error: ", the code becomes 500 in place of
// the service's 0, and data stays unset.
TEST_F(ApiClientTest, TheParserRunsOnlyOnDataAndItsFailureIsAnUnexpectedError) {
    std::function<int(const Json&)> parser = [](const Json& data) {
        if (!data.contains("n")) throw std::runtime_error("missing n");
        return data["n"].get<int>();
    };
    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/n")),
               ScriptedAnswer::envelope(0, "ok", Json::parse(R"({"n":42})")));
    auto parsed = await(client.sendApiRequest<int>(QStringLiteral("GET"), QStringLiteral("/n"), parser));
    EXPECT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.data, 42);

    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/n")),
               ScriptedAnswer::envelope(0, "ok", Json::parse(R"({"m":1})")));
    auto failed = await(client.sendApiRequest<int>(QStringLiteral("GET"), QStringLiteral("/n"), parser));
    EXPECT_EQ(failed.code, 500);
    EXPECT_EQ(failed.message, QStringLiteral("Unexpected error: missing n"));
    EXPECT_FALSE(failed.data);

    // This envelope has no data. Had the parser run on it, the missing "n" would have thrown and
    // turned the code into 500, so a code of 3 shows the parser was skipped and the service's own
    // code kept.
    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/n")), ScriptedAnswer::envelope(3, "no data"));
    auto empty = await(client.sendApiRequest<int>(QStringLiteral("GET"), QStringLiteral("/n"), parser));
    EXPECT_EQ(empty.code, 3);
    EXPECT_FALSE(empty.data);
}

// One set of options with a body goes through four methods. DELETE counts as a write and carries
// the body; GET drops it without an error and still returns code 0.
TEST_F(ApiClientTest, SendsBodiesForWritesOnly) {
    RequestOptions options;
    options.body = Json::parse(R"({"name":"Zoë","n":1})");
    for (const char* method : {"POST", "PUT", "DELETE", "GET"}) {
        SCOPED_TRACE(method);
        sim.script(QString::fromLatin1(method), Simulator::api(QStringLiteral("/echo")), ScriptedAnswer::envelope(0, "ok"));
        const auto response = await(client.sendApiRequest(QString::fromLatin1(method), QStringLiteral("/echo"), options));
        EXPECT_EQ(response.code, 0);
        const auto request = sim.lastRequest(QString::fromLatin1(method), Simulator::api(QStringLiteral("/echo")));
        // The optional must be checked before it is dereferenced below. For writes the parsed JSON
        // is compared, so key order and spacing do not matter, while the ë in the name shows that
        // non-ASCII text survives the trip.
        ASSERT_TRUE(request);
        if (QByteArray(method) == "GET")
            EXPECT_TRUE(request->body.isEmpty());
        else
            EXPECT_EQ(request->json(), options.body);
    }
}

// A parameter must stay one path segment whatever characters it holds, otherwise a serial could
// address a different resource. The slashes and the question mark are percent-encoded, so
// "a/../b?c" travels as "a%2F..%2Fb%3Fc", matches the single {serial} placeholder and comes back
// decoded.
TEST_F(ApiClientTest, PathParametersAreOneSegmentAndEmptyOnesAreRefused) {
    QString seen;
    // The handler writes to seen by reference while the await below runs, so seen has to outlive
    // the request.
    sim.apiRoute(QStringLiteral("DELETE"), QStringLiteral("/devices/{serial}"), [&](const SimRequest& request, Simulator&) {
        seen = request.params.value(QStringLiteral("serial"));
        return SimResponse::envelope(0, QStringLiteral("ok"));
    });
    std::function<Json(const Json&)> same = [](const Json& data) { return data; };
    const auto sent = await(client.sendApiRequest<Json>(QStringLiteral("DELETE"),
                                                        ApiPath(QStringLiteral("/devices")).param(QStringLiteral("a/../b?c")),
                                                        same));
    EXPECT_EQ(sent.code, 0);
    EXPECT_EQ(seen, QStringLiteral("a/../b?c"));
    // No path is given to the lookup, so the assertion checks the path as it was sent instead of
    // presupposing it.
    EXPECT_EQ(sim.lastRequest(QStringLiteral("DELETE"), {})->path,
              Simulator::api(QStringLiteral("/devices/a%2F..%2Fb%3Fc")));

    // Encoding cannot help with these three: an empty value adds no segment, and dot segments are
    // resolved away in URL paths, so the request would address something other than a device. They
    // are refused locally with 400, which is why the total below stays at the one valid request.
    for (const char* bad : {"", ".", ".."}) {
        SCOPED_TRACE(bad);
        const auto refused = await(client.sendApiRequest<Json>(
            QStringLiteral("DELETE"), ApiPath(QStringLiteral("/devices")).param(QString::fromLatin1(bad)), same));
        EXPECT_EQ(refused.code, 400);
        EXPECT_EQ(refused.message, QStringLiteral("Invalid path parameter"));
    }
    EXPECT_EQ(sim.hits(QStringLiteral("DELETE"), Simulator::api(QStringLiteral("/devices/a%2F..%2Fb%3Fc"))), 1);
    EXPECT_EQ(sim.totalHits(), 1);
}

// Separates two kinds of misuse. An unsupported method is reported as an ordinary response with
// code 500, and its name is upper-cased first, as "patch" shows. A missing or unusable endpoint
// throws ApiClientError instead, so callers must be ready for both.
TEST_F(ApiClientTest, UnsupportedMethodAndMissingEndpoint) {
    const auto patch = await(client.sendApiRequest(QStringLiteral("patch"), QStringLiteral("/member")));
    EXPECT_EQ(patch.code, 500);
    EXPECT_EQ(patch.message, QStringLiteral("Unexpected error: Unsupported HTTP method: PATCH"));
    EXPECT_EQ(sim.totalHits(), 0);

    endpoint->url.reset();
    // Written as try and catch because the message text is checked too. FAIL leaves the test if
    // nothing was thrown.
    try {
        await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member")));
        FAIL() << "no exception";
    } catch (const ApiClientError& error) {
        EXPECT_STREQ(error.what(),
                     "Nimbara client not initialized. Call initialize() first and ensure it completes successfully.");
    }
    EXPECT_THROW(client.baseUrl(), ApiClientError);

    // The space makes the host invalid. A URL that is set but cannot be parsed therefore throws
    // the same exception type as one that is absent, instead of becoming a network error with code
    // -1.
    endpoint->url = QStringLiteral("https://exa mple.invalid/v1");
    EXPECT_THROW(await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"))), ApiClientError);
}

TEST_F(ApiClientTest, TransportFailuresAreNetworkErrorsAndRecorded) {
    // Limits the routine to a single attempt, which keeps the test short and fixes the number in
    // "Request timeout after 1 attempts". Qt's own resends are not part of that number.
    RequestOptions once;
    once.retry = false;
    once.maxRetries = 0;

    // Resets after the request arrived (Qt sends it again a few times by itself
    // first): no OS error on our side.
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/reset")), ScriptedAnswer::reset(0));
    const auto reset = await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/reset"), once));
    EXPECT_EQ(reset.code, -1);
    EXPECT_TRUE(reset.message.startsWith(QStringLiteral("Network error: "))) << reset.message.toStdString();
    ASSERT_TRUE(endpoint->failure);
    EXPECT_EQ(endpoint->failure->reason, DiscoveryFailureReason::serverUnreachable);
    EXPECT_EQ(endpoint->failure->detail, QStringLiteral("Request timeout after 1 attempts"));

    // A body cut short after its headers is a transport failure, not a bad body.
    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/cut")), [] {
        // The envelope itself is valid and only its delivery is cut. If the routine judged the
        // partial body instead of the transport error, the result would be 500, as for the
        // truncated JSON among the bad bodies, and not -1.
        auto answer = ScriptedAnswer::envelope(0, QStringLiteral("a long enough message"), Json::parse(R"({"x":[1,2,3]})"));
        answer.action = ScriptedAnswer::Action::cutBody;
        return answer;
    }());
    const auto cut = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/cut"), once));
    EXPECT_EQ(cut.code, -1);

    // Nobody listening: refused, an OS error, recorded as no network with its text.
    QTcpServer closed;
    // Listening and closing again yields a local port that nobody serves. The port must be read
    // before close, because serverPort returns 0 once the server no longer listens.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    endpoint->url = QStringLiteral("https://127.0.0.1:%1/v1").arg(port);
    // Clears what the earlier requests recorded, so the checks below can only be met by the
    // refused connection.
    endpoint->failure.reset();
    const auto refused = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), once));
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(refused.message, QStringLiteral("Network error: Connection refused"));
    ASSERT_TRUE(endpoint->failure);
    EXPECT_EQ(endpoint->failure->reason, DiscoveryFailureReason::noNetwork);
    EXPECT_EQ(endpoint->failure->detail, QStringLiteral("Connection refused"));

    // Without recordFailure nothing is recorded.
    endpoint->failure.reset();
    // The endpoint still points at the closed port, so the request fails as before and only the
    // flag differs.
    once.recordFailure = false;
    await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), once));
    EXPECT_FALSE(endpoint->failure);
}

// The capture is shared between the options and the test, so it can be read after the request is
// over. It holds the HTTP status, 201, apart from the envelope's code 0, and the whole envelope
// rather than just its data.
TEST_F(ApiClientTest, CaptureHoldsStatusAndBody) {
    auto capture = std::make_shared<ResponseCapture>();
    RequestOptions options;
    options.capture = capture;
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/bootstrap")),
               ScriptedAnswer::respond(SimResponse::envelope(0, QStringLiteral("ok"), Json::object(), 201)));
    await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/bootstrap"), options));
    EXPECT_EQ(capture->status, 201);
    EXPECT_EQ(capture->body, Json::parse(R"({"code":0,"message":"ok","data":{}})"));
}

// Runs without the simulator because only the process-wide client and the settings are involved.
// It checks that a settings holder pushes the route mode into the shared client both when the
// value changes and when it is loaded.
TEST(ApiClientInstance, TakesTheRouteModeFromTheSettingsHolder) {
    QTemporaryDir dir;
    // Must come before the first SettingsProvider: the fresh directory holds no stored choice,
    // which is what makes the initial false predictable.
    Preferences::resetForTesting(dir.path() + QStringLiteral("/prefs"));
    ApiClient& shared = ApiClient::instance();
    EXPECT_EQ(&shared, &ApiClient::instance());
    {
        SettingsProvider settings;
        await(settings.ready());
        EXPECT_FALSE(shared.routeModeGlobal());
        await(settings.setRouteModeGlobal(true));
        EXPECT_TRUE(shared.routeModeGlobal());
    }
    // A later holder loads the stored choice and hands it on again.
    shared.setRouteModeGlobal(false);
    {
        // The client was just set back to false, so a true here can only come from the value the
        // first holder stored. Waiting for ready matters, since the stored choice is handed on
        // during loading.
        SettingsProvider settings;
        await(settings.ready());
        EXPECT_TRUE(shared.routeModeGlobal());
    }
    // Moves the preferences off the temporary directory before QTemporaryDir deletes it at the end
    // of the test.
    Preferences::resetForTesting({});
}

}  // namespace
}  // namespace nimbara::test
