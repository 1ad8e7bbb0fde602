#include "app/connection/config/engine_config_document.h"

#include <cstring>

namespace nimbara {

namespace {

using Json = EngineConfigDocument::Json;

// Index of the first byte that breaks strict UTF-8, or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a configuration is ASCII.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;       // overlong
            else if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;        // overlong
            else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return i;
        }
        if (i + length > n) return i;
        if (p[i + 1] < low || p[i + 1] > high) return i;
        for (int k = 2; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
        }
        i += length;
    }
    return -1;
}

// Deepest nesting of objects and arrays outside strings; stops counting once past
// `limit`. Assumes nothing about validity: the parser judges that.
int nestingDepth(QByteArrayView text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    const char* p = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '{':
            case '[':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) return deepest;
                }
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

EngineConfigDocument::Decoded failure(QString why) {
    EngineConfigDocument::Decoded out;
    out.error = std::move(why);
    return out;
}

}  // namespace

std::optional<QByteArray> EngineConfigDocument::decodeBase64(QByteArrayView base64) {
    if (base64.size() % 4 != 0) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(base64.toByteArray(),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    return std::move(result.decoded);
}

bool EngineConfigDocument::isValidUtf8(QByteArrayView bytes) { return firstInvalidUtf8(bytes) < 0; }

EngineConfigDocument::Decoded EngineConfigDocument::decode(const QString& base64) {
    // Anything outside Latin-1 is not Base64 either; it fails below.
    for (const QChar ch : base64) {
        if (ch.unicode() > 0x7F) return failure(QStringLiteral("not valid Base64"));
    }
    return decode(QByteArrayView(base64.toLatin1()));
}

EngineConfigDocument::Decoded EngineConfigDocument::decode(QByteArrayView base64) {
    const auto bytes = decodeBase64(base64);
    if (!bytes) return failure(QStringLiteral("not valid Base64"));
    return decodeJsonText(*bytes);
}

EngineConfigDocument::Decoded EngineConfigDocument::decodeJsonText(QByteArrayView utf8) {
    if (const qsizetype bad = firstInvalidUtf8(utf8); bad >= 0)
        return failure(QStringLiteral("not valid UTF-8 (byte %1)").arg(bad));
    if (nestingDepth(utf8, kMaxDepth) > kMaxDepth)
        return failure(QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth));
    Decoded out;
    try {
        Json parsed = Json::parse(utf8.begin(), utf8.end());
        if (!parsed.is_object())
            return failure(QStringLiteral("not a JSON object (%1)").arg(QString::fromLatin1(parsed.type_name())));
        out.document.emplace(std::move(parsed));
    } catch (const Json::parse_error& e) {
        // The exception's own text quotes the input around the fault; only the
        // position is safe to print.
        return failure(QStringLiteral("not valid JSON (byte %1)").arg(e.byte));
    } catch (const std::exception&) {
        return failure(QStringLiteral("not valid JSON"));
    }
    return out;
}

QByteArray EngineConfigDocument::jsonText(const Json& document) {
    // Decoded text is valid UTF-8; "replace" only keeps a bad string App itself put
    // in from throwing here.
    const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString EngineConfigDocument::encode(const Json& document) {
    return QString::fromLatin1(jsonText(document).toBase64(QByteArray::Base64Encoding));
}

}  // namespace nimbara
