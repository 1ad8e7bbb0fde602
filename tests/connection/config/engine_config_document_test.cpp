/*
 * Checks the codec between the Base64 text of an engine configuration and its JSON document.
 * Decoding demands strict Base64, strict UTF-8, JSON of bounded depth and an object at the top,
 * and the tests tell refusals apart by how the error text begins. Encoding must give back the same
 * bytes, so key order and unescaped text belong to the contract. The UTF-8 check and the
 * plain-text decoder are also driven directly.
 */
#include "app/connection/config/engine_config_document.h"

#include "connection/qt_printers.h"

#include <gtest/gtest.h>

using namespace nimbara;
using Json = EngineConfigDocument::Json;

namespace {

QString b64(const QByteArray& text) { return QString::fromLatin1(text.toBase64()); }

}  // namespace

TEST(EngineConfigDocument, KeyOrderAndUnknownKeysSurviveAChange) {
    // Compact text in an order no sorted writer would give.
    const QByteArray before =
        R"({"outbounds":[{"type":"selector","tag":"Proxy","outbounds":["auto","JP_Auto"],"default":"auto","zz":1,"aa":[true,null]},)"
        R"({"tag":"direct-out","type":"direct"}],"route":{"rules":[],"final":"Proxy"},"log":{"level":"info"},)"
        R"("unknown":{"b":2.5,"a":"x"},"experimental":{"cache_file":{"path":"cache.db","enabled":true}}})";
    const auto decoded = EngineConfigDocument::decode(b64(before));
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    Json doc = *decoded.document;
    // The edit goes to a copy, so the decoded original is still untouched for the round trip at
    // the end.
    doc["outbounds"][0]["default"] = "JP_Auto";

    const QString encoded = EngineConfigDocument::encode(doc);
    const QByteArray after = QByteArray::fromBase64(encoded.toLatin1());
    QByteArray expected = before;
    expected.replace(R"("default":"auto")", R"("default":"JP_Auto")");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(encoded.size() % 4, 0);

    // Unchanged documents come back byte for byte.
    EXPECT_EQ(EngineConfigDocument::encode(*decoded.document), b64(before));
}

TEST(EngineConfigDocument, NonAsciiTextStaysUtf8) {
    const QByteArray text = QStringLiteral(R"({"tag":"東京-1","note":"é"})").toUtf8();
    const auto decoded = EngineConfigDocument::decode(b64(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(EngineConfigDocument::jsonText(*decoded.document), text);
}

TEST(EngineConfigDocument, RefusesWhatDoesNotDecode) {
    struct Case {
        const char* name;
        QByteArray base64;  // as App holds it
        const char* why;    // start of the reason
    };
    // With the object around it this nests 301 levels, and every bracket is closed, so only the
    // depth is wrong.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    // Each Base64 case is close to valid input: "e30=" is {} in Base64, so "e30" lacks just the
    // padding, while "-_8=" has the right length but the URL alphabet. Empty input is valid Base64
    // and valid UTF-8, so the JSON step has to refuse it.
    const Case cases[] = {
        {"unpadded", "e30", "not valid Base64"},
        {"url alphabet", "-_8=", "not valid Base64"},
        {"white space", "e30 ", "not valid Base64"},
        {"padding inside", "e30=e30=", "not valid Base64"},
        {"stray character", "e3*9", "not valid Base64"},
        {"overlong utf-8", QByteArray("{\"a\":\"\xC0\xAF\"}").toBase64(), "not valid UTF-8"},
        {"surrogate", QByteArray("{\"a\":\"\xED\xA0\x80\"}").toBase64(), "not valid UTF-8"},
        {"cut utf-8", QByteArray("{\"a\":\"\xE2\x82\"}").toBase64(), "not valid UTF-8"},
        {"latin-1", QByteArray("{\"a\":\"\xE9\"}").toBase64(), "not valid UTF-8"},
        {"array", QByteArray("[1,2]").toBase64(), "not a JSON object"},
        {"text", QByteArray("\"x\"").toBase64(), "not a JSON object"},
        {"empty", QByteArray(), "not valid JSON"},
        {"truncated", QByteArray(R"({"outbounds":[)").toBase64(), "not valid JSON"},
        {"trailing", QByteArray(R"({} {})").toBase64(), "not valid JSON"},
        {"too deep", ("{\"a\":" + deep + "}").toBase64(), "nested deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = EngineConfigDocument::decode(QByteArrayView(c.base64));
        EXPECT_FALSE(decoded);
        EXPECT_TRUE(decoded.error.startsWith(QLatin1String(c.why))) << decoded.error.toStdString();
    }
    // A non-ASCII character in the Base64 text itself.
    EXPECT_FALSE(EngineConfigDocument::decode(QStringLiteral("e30é")));
}

// The syntax error sits right behind the password value, where a parser message that quotes its
// last input would leak it. Neither that value nor the stray word may reach the error text.
TEST(EngineConfigDocument, ReasonNeverQuotesTheConfiguration) {
    const QByteArray broken = R"({"outbounds":[{"password":"hunter2-secret" oops}]})";
    const auto decoded = EngineConfigDocument::decode(b64(broken));
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error.contains(QLatin1String("hunter2"))) << decoded.error.toStdString();
    EXPECT_FALSE(decoded.error.contains(QLatin1String("oops")));
}

TEST(EngineConfigDocument, StrictUtf8) {
    // The cases sit close to the limits: F4 8F BF BF is the last code point, F4 90 80 80 would be
    // U+110000. E0 80 AF and F0 80 80 AF both spell 2F, the slash, in more bytes than it needs.
    struct Case {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"plain ascii", true},
        {"\xC3\xA9", true},              // é
        {"\xE2\x82\xAC", true},          // €
        {"\xF0\x9D\x84\x9E", true},      // U+1D11E
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xE0\x80\xAF", false},         // overlong
        {"\xF0\x80\x80\xAF", false},     // overlong
        {"\xED\xBF\xBF", false},         // surrogate
        {"\x80", false},                 // lone continuation
        {"\xC3", false},                 // cut
        {"abcdefgh\xC3", false},         // cut after an ASCII run
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineConfigDocument::isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}

TEST(EngineConfigDocument, DepthLimitCountsOnlyStructure) {
    // Brackets inside strings (also after escaped quotes) are not nesting.
    const QByteArray text = "{\"a\":\"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"}";
    // A scan that took the escaped quote for the end of the string would count the 1000 braces
    // after it as nesting.
    EXPECT_TRUE(EngineConfigDocument::decodeJsonText(text));
    // The object is one level and the arrays add kMaxDepth - 1, so the total is exactly kMaxDepth,
    // which is still accepted.
    const QByteArray atLimit = "{\"a\":" + QByteArray(EngineConfigDocument::kMaxDepth - 1, '[') +
                               QByteArray(EngineConfigDocument::kMaxDepth - 1, ']') + "}";
    EXPECT_TRUE(EngineConfigDocument::decodeJsonText(atLimit));
}
