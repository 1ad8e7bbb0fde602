/*
 * Frames method calls and replies around the message codec. A call is two consecutive values; a
 * reply starts with a raw kind byte that decides how many values follow. Both decoders run one
 * Reader over the whole buffer, so every read continues where the last one stopped, and they
 * accept the result only once the Reader has reached the end. Failures come back as nullopt, with
 * the reason taken from the Reader or, for problems it cannot know about, from a fixed text.
 */
#include "platform/toolkit/standard_method_codec.h"

#include "platform/toolkit/standard_message_codec.h"

namespace nimbara {

namespace {
// Written as a bare byte ahead of the values. These numbers are separate from the value tags: 1
// here means error, while inside a value it means false.
enum Envelope : std::uint8_t { kSuccess = 0, kError = 1, kNotImplemented = 2 };

// Sets the optional reason and gives the empty result in one expression. The caller must name T,
// as nothing in the arguments allows it to be deduced.
template <typename T>
std::optional<T> failed(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}
}  // namespace

// The order is fixed, since nothing in the bytes labels the two values. A call to "ping" with null
// arguments becomes 06 04 70 69 6E 67 00.
QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    StandardMessageCodec::writeValue(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray& bytes, QString* why) {
    StandardMessageCodec::Reader reader(bytes);
    auto method = reader.readValue();
    if (!method) return failed<MethodCall>(why, reader.error());
    // Any well-formed value passes the read above, a number or a list included, so the type needs
    // its own check before asString() is dereferenced.
    if (method->type() != EncodableValue::Type::String)
        return failed<MethodCall>(why, QStringLiteral("method name is not text"));
    auto arguments = reader.readValue();
    // finish() runs only if the arguments were read. In both cases the Reader has recorded the
    // reason by the time error() is asked for it.
    if (!arguments || !reader.finish()) return failed<MethodCall>(why, reader.error());
    return MethodCall{*method->asString(), std::move(*arguments)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    // One byte of the given value, not text. Success with true encodes as 00 02: the envelope
    // kind, then the tag for true.
    QByteArray out(1, static_cast<char>(kSuccess));
    StandardMessageCodec::writeValue(out, value);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const EncodableValue& details) {
    QByteArray out(1, static_cast<char>(kError));
    StandardMessageCodec::writeValue(out, code);
    StandardMessageCodec::writeValue(out, message);
    StandardMessageCodec::writeValue(out, details);
    return out;
}

QByteArray StandardMethodCodec::encodeNotImplementedEnvelope() { return QByteArray(1, static_cast<char>(kNotImplemented)); }

std::optional<MethodResult> StandardMethodCodec::decodeEnvelope(const QByteArray& bytes, QString* why) {
    StandardMessageCodec::Reader reader(bytes);
    auto kind = reader.readByte();
    // Replaces the Reader's own "truncated" message, so a reply of no bytes can be told apart from
    // one cut off later.
    if (!kind) return failed<MethodResult>(why, QStringLiteral("empty envelope"));
    switch (*kind) {
        case kSuccess: {
            auto value = reader.readValue();
            if (!value || !reader.finish()) return failed<MethodResult>(why, reader.error());
            return MethodResult::success(std::move(*value));
        }
        case kError: {
            auto code = reader.readValue();
            if (!code) return failed<MethodResult>(why, reader.error());
            auto message = reader.readValue();
            if (!message) return failed<MethodResult>(why, reader.error());
            auto details = reader.readValue();
            if (!details || !reader.finish()) return failed<MethodResult>(why, reader.error());
            // The types are checked after all three values and the end have been read, so damaged
            // bytes are reported ahead of a wrongly typed code or message. Details may be of any
            // type.
            if (!code->asString() || !message->asString())
                return failed<MethodResult>(why, QStringLiteral("error code or message is not text"));
            return MethodResult::error(*code->asString(), *message->asString(), std::move(*details));
        }
        case kNotImplemented:
            // This kind has no payload, so even one further byte makes the reply malformed.
            if (!reader.finish()) return failed<MethodResult>(why, reader.error());
            return MethodResult::notImplemented();
        default: return failed<MethodResult>(why, QStringLiteral("unknown envelope ") + QString::number(*kind));
    }
}

}  // namespace nimbara
