/*
 * Checks a dynamic value type, a binary codec for it, and a method-call codec whose calls and
 * envelopes are built from such values. The value tests come first, because the codec tests
 * compare decoded values with the same equality and type queries. Codec tests encode a value,
 * decode the bytes and compare, or feed hand-written hex to the decoder and expect a refusal with
 * a reason. One nested sample serves the round trip, the truncation and corruption test, and the
 * details of an error envelope, so a change to it reaches all three.
 */
#include "platform/toolkit/encodable_value.h"
#include "platform/toolkit/standard_message_codec.h"
#include "platform/toolkit/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace nimbara;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

EncodableValue nested() {
    // Bytes need an explicit length of 2, since a plain literal would end at its leading zero
    // byte. The map also holds an empty list, an empty map and a non-ASCII key and value, so their
    // encodings are covered inside a larger message too.
    return EncodableMap{
        {"type", "status"},
        {"data", EncodableList{1, EncodableValue::int64(2), 3.5, true, nullptr, QByteArray("\x00\xff", 2)}},
        {"inner", EncodableMap{{"z", EncodableList{}}, {"a", EncodableMap{}}, {"ü", "ß"}}},
    };
}

EncodableValue deepList(int depth) {
    // Wraps the number 0 in `depth` single-element lists: deepList(2) is [[0]]. The number itself
    // is not counted, which matters where the depth limit is tested exactly.
    EncodableValue value = 0;
    for (int i = 0; i < depth; ++i) value = EncodableList{value};
    return value;
}

}  // namespace

// ---- values ----

TEST(EncodableValue, BuildsTheIntendedTypes) {
    EXPECT_EQ(EncodableValue().type(), EncodableValue::Type::Null);
    EXPECT_EQ(EncodableValue(nullptr).type(), EncodableValue::Type::Null);
    EXPECT_EQ(EncodableValue(true).type(), EncodableValue::Type::Bool);
    EXPECT_EQ(EncodableValue(7).type(), EncodableValue::Type::Int32);
    EXPECT_EQ(EncodableValue(std::int16_t{7}).type(), EncodableValue::Type::Int32);
    EXPECT_EQ(EncodableValue(7u).type(), EncodableValue::Type::Int64);  // may not fit an int32
    EXPECT_EQ(EncodableValue(qint64{7}).type(), EncodableValue::Type::Int64);
    // The C++ type decides, not its width: long has 32 bits on some platforms and 64 on others,
    // and still has to give Int64 on both.
    EXPECT_EQ(EncodableValue(7L).type(), EncodableValue::Type::Int64);
    EXPECT_EQ(EncodableValue(1.5).type(), EncodableValue::Type::Double);
    // A literal is text, never a bool through pointer conversion.
    EXPECT_EQ(EncodableValue("x").type(), EncodableValue::Type::String);
    EXPECT_EQ(EncodableValue(std::string("x")).type(), EncodableValue::Type::String);
    EXPECT_EQ(EncodableValue(QByteArray("x")).type(), EncodableValue::Type::Bytes);
    EXPECT_EQ(EncodableValue(EncodableList{1, "a"}).type(), EncodableValue::Type::List);
    EXPECT_EQ(EncodableValue(EncodableMap{{"a", 1}}).type(), EncodableValue::Type::Map);
}

TEST(EncodableValue, TypedGettersAnswerOnlyTheirType) {
    const EncodableValue text = "STARTED";
    EXPECT_EQ(text.asString(), QStringLiteral("STARTED"));
    EXPECT_FALSE(text.asBool());
    EXPECT_FALSE(text.asInt());
    // Lists and maps are answered as pointers, so a wrong type gives a null pointer where the
    // scalar getters give an empty result.
    EXPECT_EQ(text.asList(), nullptr);
    EXPECT_EQ(text.asMap(), nullptr);

    // Both integer widths read as an integer; a double does not.
    EXPECT_EQ(EncodableValue(5).asInt(), 5);
    EXPECT_EQ(EncodableValue::int64(std::numeric_limits<std::int64_t>::max()).asInt(),
              std::numeric_limits<std::int64_t>::max());
    // The stored type counts, not the number: 5 would fit an int32, but a value held as int64 is
    // refused by the narrow getter.
    EXPECT_FALSE(EncodableValue::int64(5).asInt32());
    EXPECT_FALSE(EncodableValue(5.0).asInt());
    EXPECT_FALSE(EncodableValue(5).asDouble());
    EXPECT_FALSE(EncodableValue().asBool());
}

TEST(EncodableValue, AtReadsMapMembersAndAnswersNullOtherwise) {
    const EncodableValue event = EncodableMap{{"type", "status"}, {"data", "STOPPED"}};
    EXPECT_EQ(event.at("type").asString(), QStringLiteral("status"));
    EXPECT_TRUE(event.at("missing").isNull());
    EXPECT_TRUE(EncodableValue("text").at("type").isNull());
    // A chain of lookups needs no checks in between: at("type") gives text, and asking text for a
    // member gives null again.
    EXPECT_TRUE(event.at("type").at("deeper").isNull());
}

TEST(EncodableMap, KeepsInsertionOrderAndReplacesInPlace) {
    EncodableMap map{{"b", 1}, {"a", 2}, {"c", 3}};
    // Setting an existing key changes its value and leaves its position; a new key goes to the
    // end. So "a" stays second and "d" becomes fourth.
    map.set("a", "two");
    map.set("d", 4);
    QStringList keys;
    for (const auto& [key, value] : map) keys << key;
    EXPECT_EQ(keys, (QStringList{"b", "a", "c", "d"}));
    EXPECT_EQ(map.find("a")->asString(), QStringLiteral("two"));

    // Removing the first entry moves "c" from index 2 to 1 and "d" from 3 to 2. Any stored
    // positions have to follow, or the two lookups below find the wrong entry.
    EXPECT_TRUE(map.remove("b"));
    EXPECT_FALSE(map.remove("b"));
    EXPECT_EQ(map.find("c")->asInt(), 3);  // lookups still right after the shift
    EXPECT_EQ(map.find("d")->asInt(), 4);
    EXPECT_EQ(map.size(), 3u);

    // Order is part of equality.
    EXPECT_NE((EncodableMap{{"a", 1}, {"b", 2}}), (EncodableMap{{"b", 2}, {"a", 1}}));
}

// ---- message codec ----

TEST(StandardMessageCodec, RoundTripsEveryTypeExactly) {
    // The last character is U+1F680. It takes two UTF-16 units in a QString but one four-byte
    // sequence in UTF-8, so the codec has to join the surrogate pair and split it again.
    const QString nonAscii = QStringLiteral("Grüße, 中文, ") + QString::fromUtf8("\xF0\x9F\x9A\x80");
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
    const std::vector<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        EncodableValue::int64(0),  // stays int64 though it would fit
        EncodableValue::int64(std::numeric_limits<std::int64_t>::min()),
        EncodableValue::int64(std::numeric_limits<std::int64_t>::max()),
        EncodableValue::int64(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1),
        0.0,
        -0.0,
        1.5,
        -1e308,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        "",
        "ascii",
        nonAscii,
        QString(QChar(0)),  // embedded NUL
        QByteArray(),
        allBytes,
        EncodableList{},
        EncodableMap{},
        EncodableMap{{"", "empty key"}},
        nested(),
        deepList(StandardMessageCodec::kMaxDepth),
    };
    for (const auto& value : values) {
        const QByteArray bytes = StandardMessageCodec::encode(value);
        QString why;
        auto back = StandardMessageCodec::decode(bytes, &why);
        // Stops before the result is dereferenced. The printed value is cut to 200 characters
        // because the deep list and the 256-byte array would flood the output.
        ASSERT_TRUE(back) << value.toDebugString().left(200).toStdString() << ": " << why.toStdString();
        EXPECT_EQ(*back, value);
        // Checked apart from equality, so an int64 0 that came back as an int32 0 fails here
        // whatever the comparison says.
        EXPECT_EQ(back->type(), value.type());
    }
}

// As doubles, NaN is unequal to itself and -0.0 equals 0.0, so comparing numbers would reject a
// good NaN and miss a lost sign. The test asks for NaN-ness and the sign bit instead.
TEST(StandardMessageCodec, NaNAndNegativeZeroKeepTheirBits) {
    for (double d : {std::numeric_limits<double>::quiet_NaN(), -0.0}) {
        auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(d));
        ASSERT_TRUE(back && back->asDouble());
        EXPECT_EQ(std::isnan(*back->asDouble()), std::isnan(d));
        EXPECT_EQ(std::signbit(*back->asDouble()), std::signbit(d));
    }
}

TEST(StandardMessageCodec, LargeValuesRoundTrip) {
    const QString bigText(3 * 1000 * 1000, QChar(u'é'));  // multi-byte, over 2^21 bytes: 4-byte sizes
    // A count of 100,000 lies between 2^14 and 2^21, so both containers need three-byte sizes. The
    // map also sends 100,000 distinct keys through the decoder's refusal of duplicates.
    EncodableList bigList;
    EncodableMap bigMap;
    for (int i = 0; i < 100000; ++i) {
        bigList.push_back(i);
        bigMap.set(QString::number(i), i);
    }
    for (const EncodableValue& value : {EncodableValue(bigText), EncodableValue(bigList), EncodableValue(bigMap)}) {
        auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
        ASSERT_TRUE(back);
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both values,
        // millions of characters each.
        EXPECT_TRUE(*back == value);
    }
}

TEST(StandardMessageCodec, WireFormatIsLittleEndianWithMinimalSizes) {
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue()), hex("00"));
    // Tag 03 marks an int32, and its four bytes follow with the lowest first: 04 03 02 01.
    EXPECT_EQ(StandardMessageCodec::encode(0x01020304), hex("0304030201"));
    // Tag 06 is text, and the size counts UTF-8 bytes, not characters: one letter, size 2, then c3
    // a9.
    EXPECT_EQ(StandardMessageCodec::encode("é"), hex("0602c3a9"));
    // Sizes carry seven bits per byte, low bits first, with the top bit set while more follow. 200
    // is 1 * 128 + 72, so the first byte is 72 + 128 = c8 and the second is 01.
    EXPECT_EQ(StandardMessageCodec::encode(QString(200, QChar(u'a'))).left(3), hex("06c801"));
    // Tag 09, one entry, then the key as size 01 and byte 6b, and last 02 for true. Keys carry no
    // tag of their own, unlike values.
    EXPECT_EQ(StandardMessageCodec::encode(EncodableMap{{"k", true}}), hex("0901016b02"));
}

TEST(StandardMessageCodec, MalformedInputFailsCleanly) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each input breaks one rule. In 06810061 the size 81 00 means 1 and the text "a" is there, so
    // only the padding is wrong. ffffffff0f spells 2^32 - 1. 0802000b promises two elements, gives
    // a null and then an unknown tag. f4908080 would be U+110000, one past the last code point. A
    // count or length larger than the bytes left must be refused too.
    const std::vector<Case> cases = {
        {"empty", hex("")},
        {"unknown tag", hex("0a")},
        {"tag 255", hex("ff")},
        {"truncated int32", hex("03010203")},
        {"truncated int64", hex("0401020304050607")},
        {"truncated double", hex("05000000")},
        {"string length beyond end", hex("060561")},
        {"bytes length beyond end", hex("07ff01")},
        {"size without its last byte", hex("0680")},
        {"size padded with a zero byte", hex("06810061")},
        {"size over 2^31 - 1", hex("06ffffffff0f")},
        {"size of six bytes", hex("068080808080")},
        {"list count beyond end", hex("080500")},
        {"list with a bad element", hex("0802000b")},
        {"map count beyond end", hex("0903")},
        {"map key truncated", hex("0901056b")},
        {"map entry without value", hex("0901016b")},
        {"duplicate map key", hex("0902016b00016b00")},
        {"invalid UTF-8: lone continuation byte", hex("060180")},
        {"invalid UTF-8: overlong slash", hex("0602c0af")},
        {"invalid UTF-8: overlong three-byte", hex("0603e08080")},
        {"invalid UTF-8: surrogate", hex("0603eda080")},
        {"invalid UTF-8: above U+10FFFF", hex("0604f4908080")},
        {"invalid UTF-8: cut multi-byte", hex("0602e282")},
        {"invalid UTF-8: byte 0xff", hex("0601ff")},
        {"invalid UTF-8 in a map key", hex("090101ff00")},
        {"trailing byte", hex("0000")},
        {"trailing garbage after a list", hex("080100ffff")},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes, &why)) << c.name;
        // A refusal without a reason is a failure as well; callers get the cause only through this
        // string.
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
}

TEST(StandardMessageCodec, RefusesNestingBeyondTheLimit) {
    // The limit is inclusive: exactly kMaxDepth lists around a number decode, and one more does
    // not.
    EXPECT_TRUE(StandardMessageCodec::decode(StandardMessageCodec::encode(deepList(StandardMessageCodec::kMaxDepth))));
    EXPECT_FALSE(StandardMessageCodec::decode(StandardMessageCodec::encode(deepList(StandardMessageCodec::kMaxDepth + 1))));
    // Hostile depth: a million list headers must not exhaust the stack.
    QByteArray hostile;
    // 08 01 is the header of a list with one element. The closing zero byte is a null, so the
    // message is complete and its depth alone is the reason to refuse it.
    for (int i = 0; i < 1000000; ++i) hostile.append("\x08\x01", 2);
    hostile.append('\0');
    EXPECT_FALSE(StandardMessageCodec::decode(hostile));
}

TEST(StandardMessageCodec, EveryTruncationAndMutationOfAValidMessageIsSafe) {
    const QByteArray bytes = StandardMessageCodec::encode(nested());
    // The outer map states its entry count up front, so no shorter prefix can be a whole message;
    // n = 0 is the empty input.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(StandardMessageCodec::decode(bytes.left(n))) << "prefix of " << n << " bytes";

    // Random corruption: any outcome is fine as long as decoding answers.
    std::mt19937 random(1234);
    // The generator has a fixed seed, so each run makes the same corruptions and a failure can be
    // repeated.
    int decoded = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray mutated = bytes;
        // One to four bytes are overwritten. A write may hit the same place twice or store the
        // byte already there, so some rounds can leave the message valid.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
            mutated[static_cast<qsizetype>(random() % static_cast<unsigned>(mutated.size()))] = static_cast<char>(random());
        if (StandardMessageCodec::decode(mutated)) ++decoded;
    }
    // At least one of the rounds has to be refused; otherwise the decoder would be accepting
    // whatever it is given.
    EXPECT_LT(decoded, 5000);
}

// ---- method codec ----

TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip) {
    const MethodCall call{"startZiz", EncodableMap{{"config", "{\"a\":1}"}}};
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call)), call);
    // Empty braces make a null value, so a call without arguments still travels with a null in
    // their place.
    const MethodCall bare{"getZizStatus", {}};
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(bare)), bare);

    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope("direct")),
              MethodResult::success("direct"));
    // A success without a value and a success holding null are the same result after decoding.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope({})),
              MethodResult::success());
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(
                  StandardMethodCodec::encodeErrorEnvelope("NO_MANAGER", "Service manager not initialized", nested())),
              MethodResult::error("NO_MANAGER", "Service manager not initialized", nested()));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeNotImplementedEnvelope()),
              MethodResult::notImplemented());
}

TEST(StandardMethodCodec, MalformedCallsAndEnvelopesFail) {
    // A call is two encoded values in a row, the name and the arguments. The cases below build
    // that layout by hand, with a wrong type, a missing half, or one byte too many or too few.
    const QByteArray call = StandardMethodCodec::encodeMethodCall({"m", 1});
    const std::vector<std::pair<const char*, QByteArray>> calls = {
        {"empty", QByteArray()},
        {"name is not text", StandardMessageCodec::encode(1) + StandardMessageCodec::encode(1)},
        {"no arguments", StandardMessageCodec::encode("m")},
        {"trailing byte", call + '\0'},
        {"truncated", call.chopped(1)},
    };
    for (const auto& [name, bytes] : calls) EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bytes)) << name;

    // Null details take a single 00 byte at the end, so chopping one byte removes the details
    // entirely and leaves code and message whole.
    const QByteArray error = StandardMethodCodec::encodeErrorEnvelope("c", "m", {});
    // The first byte picks the kind: 00 success, 01 error, 02 not implemented; 03 is unknown.
    // Success needs exactly one value after it, error needs text, text and details, and not
    // implemented needs nothing.
    const std::vector<std::pair<const char*, QByteArray>> envelopes = {
        {"empty", QByteArray()},
        {"unknown envelope", hex("03")},
        {"success without value", hex("00")},
        {"success with trailing byte", StandardMethodCodec::encodeSuccessEnvelope(1) + '\0'},
        {"error code not text", hex("01") + StandardMessageCodec::encode(5) + StandardMessageCodec::encode("m") +
                                    StandardMessageCodec::encode({})},
        {"error message not text", hex("01") + StandardMessageCodec::encode("c") + StandardMessageCodec::encode(5) +
                                       StandardMessageCodec::encode({})},
        {"error without details", error.chopped(1)},
        {"not implemented with payload", hex("0200")},
    };
    for (const auto& [name, bytes] : envelopes) {
        QString why;
        EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(bytes, &why)) << name;
        EXPECT_FALSE(why.isEmpty()) << name;
    }
}
