/*
 * Feeds raw HTTP answers to envelopeFromHttp and checks the code, message and data that come out.
 * The content type picks a charset, the bytes are read with it, and the text is parsed as JSON
 * whatever the type says. A valid integer code in the body wins over the HTTP status; otherwise an
 * error status becomes the code, and an unreadable answer with status 200 becomes a local 500. The
 * last test builds envelopes directly and checks their text form, their map form and the
 * rate-limit and sign-in readings.
 */
#include "app/backend/envelope/api_response.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

// One HTTP answer and the envelope expected from it. An empty data means that the envelope carries
// none, which is also how a JSON null is read.
struct EnvelopeCase {
    const char* name;
    int status;
    const char* contentType;
    QByteArray body;
    int code;
    QString message;
    std::optional<Json> data;
};

// Error statuses are kinder to a bad body than 200 is. A 503 without a code keeps the body's
// message and takes 503 as its code, while a 429 with an array falls back to "HTTP error 429". A
// body with code 0 under status 500 still reads as success.
TEST(EnvelopeFromHttp, AnswersEveryBodyWithAnEnvelopeOrALocalFailure) {
    const QString invalid = kInvalidResponseFormatText;
    // A missing key and a null one differ here: without a code the answer is 0, but a null code is
    // a wrong kind and gives 500. The same holds for the message, while null data counts as
    // absent. The code 99999999999 is an integer but too large for an int, so it has its own text.
    const std::vector<EnvelopeCase> cases{
        {"full envelope", 200, "application/json", R"({"code":0,"message":"ok","data":{"a":1}})", 0, "ok",
         Json::parse(R"({"a":1})")},
        {"service failure code", 200, "application/json", R"({"code":1003,"message":"Plan sold out"})", 1003,
         "Plan sold out", std::nullopt},
        {"no code, no message", 200, "application/json", "{}", 0, "", std::nullopt},
        {"null code", 200, "application/json", R"({"code":null,"message":"ok"})", 500,
         R"(Unexpected error: "code" is not an integer)", std::nullopt},
        {"null message", 200, "application/json", R"({"code":0,"message":null})", 500,
         R"(Unexpected error: "message" is not text)", std::nullopt},
        {"null data reads as absent", 200, "application/json", R"({"code":0,"message":"ok","data":null})", 0, "ok",
         std::nullopt},
        {"HTML", 200, "text/html", "<html><body>Welcome</body></html>", 500, invalid, std::nullopt},
        {"JSON array", 200, "application/json", "[1,2,3]", 500,
         "Unexpected error: the response body is not a JSON object", std::nullopt},
        {"JSON text", 200, "application/json", R"("ok")", 500,
         "Unexpected error: the response body is not a JSON object", std::nullopt},
        {"code as text", 200, "application/json", R"({"code":"0"})", 500, R"(Unexpected error: "code" is not an integer)",
         std::nullopt},
        {"fractional code", 200, "application/json", R"({"code":1.5})", 500,
         R"(Unexpected error: "code" is not an integer)", std::nullopt},
        {"code out of range", 200, "application/json", R"({"code":99999999999})", 500,
         R"(Unexpected error: "code" is out of range)", std::nullopt},
        {"message as number", 200, "application/json", R"({"code":0,"message":5})", 500,
         R"(Unexpected error: "message" is not text)", std::nullopt},
        {"invalid UTF-8", 200, "application/json", QByteArray("{\"message\":\"\xff\xfe\"}"), 500, invalid,
         std::nullopt},
        {"truncated", 200, "application/json", R"({"code":0,"mess)", 500, invalid, std::nullopt},
        {"empty body", 200, "application/json", "", 500, invalid, std::nullopt},
        {"error status, HTML (F2)", 502, "text/html", "<html>Bad gateway</html>", 502, "HTTP error 502", std::nullopt},
        {"error status, no code (F2)", 503, "application/json", R"({"message":"Down for maintenance"})", 503,
         "Down for maintenance", std::nullopt},
        {"error status, array (F2)", 429, "application/json", "[]", 429, "HTTP error 429", std::nullopt},
        {"error status, code as text (F2)", 500, "application/json", R"({"code":"E1"})", 500, "HTTP error 500",
         std::nullopt},
        {"error status with an envelope", 404, "application/json", R"({"code":404,"message":"Not Found"})", 404,
         "Not Found", std::nullopt},
        {"error status, envelope says success", 500, "application/json", R"({"code":0,"message":"ok"})", 0, "ok",
         std::nullopt},
        {"redirect status without a body (F2)", 302, "", "", 302, "HTTP error 302", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResponse<Json> response = envelopeFromHttp(c.status, QString::fromLatin1(c.contentType), c.body);
        EXPECT_EQ(response.code, c.code);
        EXPECT_EQ(response.message, c.message);
        EXPECT_EQ(response.data, c.data);
    }
}

TEST(EnvelopeFromHttp, HugeAndDeepBodiesAreRead) {
    // The text is 8,388,608 characters long; comparing the size afterwards shows that nothing was
    // cut off.
    const std::string big(8 * 1024 * 1024, 'x');
    const QByteArray huge = QByteArray::fromStdString(R"({"code":0,"data":")" + big + R"("})");
    const auto bigResponse = envelopeFromHttp(200, QStringLiteral("application/json"), huge);
    EXPECT_EQ(bigResponse.code, 0);
    // This must stop the test on failure, since the next line reads through the optional.
    ASSERT_TRUE(bigResponse.data);
    EXPECT_EQ(bigResponse.data->get<std::string>().size(), big.size());

    // Deep nesting: values deeper than the limit are refused before anything copies
    // them (copies recurse per level); a body at the limit reads fine.
    auto nested = [](int depth) {
        // The enclosing object is one level, so the arrays make up the other depth - 1. For depth
        // 3 this gives {"code":0,"data":[[]]}.
        return QByteArray(R"({"code":0,"data":)") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    const auto atLimit = envelopeFromHttp(200, QStringLiteral("application/json"), nested(kMaxJsonNesting));
    EXPECT_EQ(atLimit.code, 0);
    EXPECT_TRUE(atLimit.data);
    // The first depth pins the exact edge of the limit, the second goes far beyond it. Both have
    // to come back as an ordinary failure envelope.
    for (int depth : {kMaxJsonNesting + 1, 200'000}) {
        EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json"), nested(depth)).message,
                  kInvalidResponseFormatText);
    }
    // Brackets inside strings do not count.
    const QByteArray inText = R"({"code":0,"message":")" + QByteArray(10'000, '[') + R"(\"{"})";
    // The text ends in an escaped quote and a brace. A scan that took the escaped quote for the
    // end of the string would count that brace as nesting.
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json"), inText).code, 0);
}

TEST(BodyCharset, FollowsTheContentType) {
    // A named charset decides, whatever its case or quotes; without one, JSON is UTF-8 and other
    // types are Latin-1. A name outside the supported ones, such as windows-1252, also falls back
    // to Latin-1.
    const std::vector<std::pair<const char*, BodyCharset>> cases{
        {"application/json", BodyCharset::utf8},
        {"APPLICATION/JSON", BodyCharset::utf8},
        {"application/json; charset=UTF-8", BodyCharset::utf8},
        {"application/json; charset=\"utf-8\"", BodyCharset::utf8},
        {"text/plain; charset=utf-8", BodyCharset::utf8},
        {"application/json; charset=iso-8859-1", BodyCharset::latin1},
        {"application/json; charset=us-ascii", BodyCharset::ascii},
        {"application/json; charset=windows-1252", BodyCharset::latin1},
        {"text/html", BodyCharset::latin1},
        {"text/plain", BodyCharset::latin1},
        {"", BodyCharset::latin1},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(bodyCharsetFor(QString::fromLatin1(type)), expected);
    }
}

TEST(BodyCharset, DecidesHowTheBytesReadAsText) {
    // The same word in two encodings: the é is the single byte E9 in Latin-1 and the pair C3 A9 in
    // UTF-8. E9 followed by a quote is not valid UTF-8, so the first body is refused when read as
    // plain JSON.
    const QByteArray latin1 = "{\"message\":\"caf\xe9\"}";
    const QByteArray utf8 = "{\"message\":\"caf\xc3\xa9\"}";
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json; charset=iso-8859-1"), latin1).message,
              QStringLiteral("café"));
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json"), latin1).message, kInvalidResponseFormatText);
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json"), utf8).message, QStringLiteral("café"));
    // Without a charset anything but JSON is read as ISO-8859-1, bytes for characters.
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("text/plain"), utf8).message, QStringLiteral("cafÃ©"));
    // ASCII ends at 7F, so the bytes C3 and A9 fail the decoding instead of being replaced.
    EXPECT_EQ(envelopeFromHttp(200, QStringLiteral("application/json; charset=us-ascii"), utf8).message,
              kInvalidResponseFormatText);
}

TEST(ApiResponse, TextFormAndReadings) {
    ApiResponse<Json> withData{0, QStringLiteral("ok"), Json::parse(R"({"n":1})")};
    EXPECT_EQ(withData.toString(), QStringLiteral(R"(ApiResponse(code: 0, message: ok, data: {"n":1}))"));
    ApiResponse<QString> without{408, kRequestTimeoutText, std::nullopt};
    EXPECT_EQ(without.toString(), QStringLiteral("ApiResponse(code: 408, message: Request timeout, data: null)"));

    // The extra brackets keep the macro from splitting its argument at the commas inside the
    // braces. Either the code 429 or the words "rate limit" in the message, in whatever case, is
    // enough; "limit" alone is not.
    EXPECT_TRUE((ApiResponse<Json>{429, QString(), std::nullopt}.isRateLimited()));
    EXPECT_TRUE((ApiResponse<Json>{1, QStringLiteral("Rate Limit exceeded"), std::nullopt}.isRateLimited()));
    EXPECT_FALSE((ApiResponse<Json>{1, QStringLiteral("limit"), std::nullopt}.isRateLimited()));
    EXPECT_TRUE((ApiResponse<Json>{401, QString(), std::nullopt}.isUnauthorized()));

    EXPECT_EQ(withData.toMap(), Json::parse(R"({"code":0,"message":"ok","data":{"n":1}})"));
    // The converter is handed the optional itself, so it also decides what absent data turns into,
    // here "none".
    EXPECT_EQ(without.toMap([](const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json("none"); }),
              Json::parse(R"({"code":408,"message":"Request timeout","data":"none"})"));
}

}  // namespace
}  // namespace nimbara
