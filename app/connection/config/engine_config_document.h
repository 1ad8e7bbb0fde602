#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace nimbara {

// The engine configuration as App keeps it: standard Base64 (with padding) of the
// UTF-8 bytes of a JSON object. Keys keep their order through a decode and an
// encode; keys App does not know pass through untouched.
class EngineConfigDocument {
public:
    using Json = nlohmann::ordered_json;

    // Deeper nesting than any real configuration; refusing it keeps the recursive
    // steps (encoding, rule walks) off the end of the stack.
    static constexpr int kMaxDepth = 256;

    struct Decoded {
        std::optional<Json> document;  // a JSON object, or nothing
        // Why it failed, for the debug print: never holds any of the configuration's
        // text (it may carry credentials).
        QString error;
        explicit operator bool() const { return document.has_value(); }
    };

    // Base64, then strict UTF-8, then JSON; anything but an object is a failure.
    static Decoded decode(const QString& base64);
    static Decoded decode(QByteArrayView base64);
    // The JSON text alone (what crosses to the host): strict UTF-8, then JSON.
    static Decoded decodeJsonText(QByteArrayView utf8);

    // Compact JSON text in the document's key order, UTF-8, then Base64.
    static QString encode(const Json& document);
    // The compact JSON text itself.
    static QByteArray jsonText(const Json& document);

    // Standard alphabet, length a multiple of four, padding only at the end.
    static std::optional<QByteArray> decodeBase64(QByteArrayView base64);
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8(QByteArrayView bytes);
};

}  // namespace nimbara
