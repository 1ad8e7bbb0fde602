/*
 * Turns one HTTP answer into a code, a message and optional data. The content type picks the
 * charset, the bytes are parsed as JSON, and problems of status or shape become local failures
 * before any envelope field is read. Only an object that passes this stage has its fields
 * type-checked. envelopeFromHttp runs the whole chain and turns exceptions into a 500 response,
 * while readEnvelope lets them through to its caller.
 */
#include "app/backend/envelope/api_response.h"

#include <QStringList>

#include <limits>

namespace nimbara {

namespace {

// Gives the first charset parameter, unquoted and in lower case, or an empty string. The media
// type before the first semicolon is skipped: `text/html; Charset="UTF-8"` gives "utf-8".
QString charsetParameter(const QString& contentType) {
    const QStringList parts = contentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0 || part.left(equals).trimmed().compare(QStringLiteral("charset"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(equals + 1).trimmed();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

bool isUtf8Name(const QString& charset) { return charset == QStringLiteral("utf-8") || charset == QStringLiteral("utf8"); }

bool isLatin1Name(const QString& charset) {
    return charset == QStringLiteral("iso-8859-1") || charset == QStringLiteral("iso_8859-1") ||
           charset == QStringLiteral("latin1") || charset == QStringLiteral("l1");
}

bool isAsciiName(const QString& charset) {
    return charset == QStringLiteral("us-ascii") || charset == QStringLiteral("ascii");
}

std::optional<Json> parseJson(const char* begin, const char* end) {
    // Depth is checked on the raw text, so a body nested too deeply is refused before the parser
    // builds anything from it.
    if (!jsonNestingWithin(std::string_view(begin, static_cast<std::size_t>(end - begin)))) return std::nullopt;
    Json parsed = Json::parse(begin, end, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

BodyCharset bodyCharsetFor(const QString& contentType) {
    const QString mediaType = contentType.section(u';', 0, 0).trimmed().toLower();
    const QString charset = charsetParameter(contentType);
    if (charset.isEmpty()) return mediaType == QStringLiteral("application/json") ? BodyCharset::utf8 : BodyCharset::latin1;
    if (isUtf8Name(charset)) return BodyCharset::utf8;
    if (isAsciiName(charset)) return BodyCharset::ascii;
    if (isLatin1Name(charset)) return BodyCharset::latin1;
    // An unknown charset name is no failure: ISO-8859-1 maps every byte to a character, so
    // decoding goes on and the JSON parser judges the text.
    return BodyCharset::latin1;
}

std::optional<Json> decodeJsonBody(const QByteArray& bytes, const QString& contentType) {
    switch (bodyCharsetFor(contentType)) {
        case BodyCharset::utf8:
            // The JSON reader rejects ill-formed UTF-8 itself.
            return parseJson(bytes.constData(), bytes.constData() + bytes.size());
        case BodyCharset::ascii:
            for (char c : bytes)
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            return parseJson(bytes.constData(), bytes.constData() + bytes.size());
        case BodyCharset::latin1: {
            // The parser takes UTF-8, so bytes from 0x80 up must be re-encoded first: 0xE9 becomes
            // 0xC3 0xA9.
            const QByteArray utf8 = QString::fromLatin1(bytes).toUtf8();
            return parseJson(utf8.constData(), utf8.constData() + utf8.size());
        }
    }
    return std::nullopt;
}

AnswerBody readAnswerBody(int status, const QString& contentType, const QByteArray& bytes) {
    AnswerBody answer;
    std::optional<Json> json = decodeJsonBody(bytes, contentType);
    const bool decoded = json.has_value();
    const bool isObject = decoded && json->is_object();
    if (isObject) answer.object = std::move(json);

    if (status < 200 || status > 299) {
        // An integer "code" in the body outranks the HTTP status: a 403 carrying {"code": 7} goes
        // on as an ordinary envelope with code 7. Without one, a 429 with {"message": "slow down"}
        // fails as 429 "slow down", and a 502 with an HTML page as "HTTP error 502".
        const bool integerCode = isObject && answer.object->contains("code") && (*answer.object)["code"].is_number_integer();
        if (!integerCode) {
            QString message = QStringLiteral("HTTP error %1").arg(status);
            if (isObject) {
                const auto found = answer.object->find("message");
                if (found != answer.object->end() && found->is_string())
                    message = QString::fromStdString(found->get<std::string>());
            }
            answer.failure = ApiStatus{status, message};
            return answer;
        }
    }
    // Only a 2xx answer can fail here, since any other status gets this far only with an object.
    if (!decoded) {
        answer.failure = ApiStatus{500, kInvalidResponseFormatText};
    } else if (!isObject) {
        answer.failure = ApiStatus{500, kUnexpectedErrorPrefix + QStringLiteral("the response body is not a JSON object")};
    }
    return answer;
}

namespace {
// One body serves both overloads: `Body` is const or mutable Json, and `onData` receives "data"
// with the same constness.
template <typename Body, typename OnData>
ApiStatus readEnvelopeOf(Body& body, const OnData& onData) {
    if (!body.is_object()) throw EnvelopeError("the response body is not a JSON object");
    ApiStatus status;
    // Present but null is no integer and no text: only absent fields take the defaults.
    if (const auto code = body.find("code"); code != body.end()) {
        if (!code->is_number_integer()) throw EnvelopeError("\"code\" is not an integer");
        // Unsigned values are compared as unsigned, because one above the signed 64-bit range
        // would wrap: 18446744073709551615 would read as -1. The range check also stops 4294967296
        // from being narrowed to 0, which means success.
        const bool fits = code->is_number_unsigned()
                              ? code->template get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                              : code->template get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                    code->template get<std::int64_t>() <= std::numeric_limits<int>::max();
        if (!fits) throw EnvelopeError("\"code\" is out of range");
        status.code = static_cast<int>(code->template get<std::int64_t>());
    }
    if (const auto message = body.find("message"); message != body.end()) {
        if (!message->is_string()) throw EnvelopeError("\"message\" is not text");
        status.message = QString::fromStdString(message->template get<std::string>());
    }
    // Comes last, so a wrongly typed code or message throws before the callback can move anything
    // out. Null data counts as absent, and an empty callback is skipped.
    if (const auto data = body.find("data"); data != body.end() && !data->is_null() && onData) onData(*data);
    return status;
}
}  // namespace

ApiStatus readEnvelope(const Json& body, const std::function<void(const Json&)>& onData) {
    return readEnvelopeOf(body, onData);
}

ApiStatus readEnvelope(Json& body, const std::function<void(Json&)>& onData) { return readEnvelopeOf(body, onData); }

ApiResponse<Json> envelopeFromHttp(int status, const QString& contentType, const QByteArray& bytes) {
    ApiResponse<Json> response;
    try {
        AnswerBody answer = readAnswerBody(status, contentType, bytes);
        if (answer.failure) {
            response.code = answer.failure->code;
            response.message = answer.failure->message;
            return response;
        }
        std::optional<Json> data;
        // The body is not needed afterwards, so "data" is moved out instead of copied. It is kept
        // whatever the code says, so an error envelope can carry data too.
        const ApiStatus envelope = readEnvelope(*answer.object, [&data](Json& value) { data = std::move(value); });
        response.code = envelope.code;
        response.message = envelope.message;
        response.data = std::move(data);
    } catch (const std::exception& error) {
        response = ApiResponse<Json>{500, kUnexpectedErrorPrefix + QString::fromUtf8(error.what()), std::nullopt};
    }
    return response;
}

}  // namespace nimbara
