#pragma once

// Binary form of an EncodableValue, as it crosses the messenger.
//
//   QByteArray bytes = StandardMessageCodec::encode(value);
//   QString why;
//   std::optional<EncodableValue> back = StandardMessageCodec::decode(bytes, &why);
//   if (!back) qWarning() << "bad message:" << why;
//
// Format: one tag byte, then the payload.
//   0 null, 1 false, 2 true,
//   3 int32 (4 bytes LE), 4 int64 (8 bytes LE), 5 double (8 bytes LE, IEEE 754),
//   6 text (size, UTF-8), 7 bytes (size, raw),
//   8 list (count, values), 9 map (count, then per entry: size + UTF-8 key, value).
// Sizes and counts are minimal unsigned LEB128 of at most 2^31 - 1.
// Decoding checks everything (tags, sizes against what is left, strict UTF-8, duplicate
// map keys, nesting depth, trailing bytes) and answers nullopt instead of throwing.

#include "platform/toolkit/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace nimbara {

class StandardMessageCodec {
public:
    // Deeper nesting is refused when decoding (it would exhaust the stack).
    static constexpr int kMaxDepth = 128;

    static QByteArray encode(const EncodableValue& value);
    // nullopt for anything but exactly one well-formed value; `why` gets a short reason.
    static std::optional<EncodableValue> decode(const QByteArray& bytes, QString* why = nullptr);

    // Building blocks for envelopes (StandardMethodCodec).
    static void writeValue(QByteArray& out, const EncodableValue& value);

    class Reader {
    public:
        explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
        std::optional<EncodableValue> readValue();
        std::optional<std::uint8_t> readByte();
        bool atEnd() const { return pos_ == bytes_.size(); }
        // Fails unless everything was read.
        bool finish();
        const QString& error() const { return error_; }

    private:
        std::optional<EncodableValue> readValue(int depth);
        std::optional<std::uint32_t> readSize();
        std::optional<QString> readUtf8(std::uint32_t size);
        bool fail(const QString& why);
        qsizetype remaining() const { return bytes_.size() - pos_; }

        const QByteArray& bytes_;
        qsizetype pos_ = 0;
        QString error_;
    };
};

}  // namespace nimbara
