/*
 * Turns an EncodableValue into tagged bytes and back. Writing appends to one growing buffer and
 * recurses through lists and maps. Reading moves a single position forward through the input,
 * checks each length against the bytes left before using it, and stops at the first failure. That
 * failure is kept as text with its byte position, and empty optionals carry it up through the
 * recursion to decode(). The Reader holds a reference to the input, so the bytes must outlive it.
 */
#include "platform/toolkit/standard_message_codec.h"

#include <cstring>

namespace nimbara {

namespace {

// These numbers are the wire format: both directions share them, and changing one makes existing
// messages unreadable.
enum Tag : std::uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 5,
    kString = 6,
    kBytes = 7,
    kList = 8,
    kMap = 9,
};

// The largest signed 32-bit value. The writer asserts it and the reader refuses anything above it.
constexpr std::uint32_t kMaxSize = 0x7FFFFFFF;

// Writes seven bits per byte, lowest group first, with the top bit set while more bytes follow.
// For example 300 is 0b10'0101100: the first byte is 0x2C with the top bit added, 0xAC, and the
// second is 0x02.
void writeSize(QByteArray& out, std::size_t size) {
    // Larger values cannot be decoded; Qt containers never get near this anyway.
    Q_ASSERT(size <= kMaxSize);
    auto n = static_cast<std::uint32_t>(size);
    // The test comes last so that size 0 still produces one byte, 0x00.
    do {
        std::uint8_t byte = n & 0x7F;
        n >>= 7;
        if (n != 0) byte |= 0x80;
        out.append(static_cast<char>(byte));
    } while (n != 0);
}

template <typename T>
void writeLittleEndian(QByteArray& out, T value) {
    std::uint64_t bits = 0;
    // Copies the bit pattern instead of converting the number, so a double keeps its exact bits
    // and a negative integer its two's complement form.
    std::memcpy(&bits, &value, sizeof(T));
    // Emits the lowest byte first: the int32 value 258 becomes 02 01 00 00.
    for (std::size_t i = 0; i < sizeof(T); ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void writeUtf8(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The size counts UTF-8 bytes, not QString's UTF-16 units, so the text has to be converted
    // before its length is known. A single "é" is written with size 2.
    writeSize(out, static_cast<std::size_t>(utf8.size()));
    out.append(utf8);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* s, std::size_t n) {
    // Walks one sequence at a time. The lead byte gives the number of continuation bytes and the
    // smallest code point that needs this length; each continuation byte then adds six bits. For
    // E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC, which is above the minimum of 0x800 and
    // accepted.
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t cp;
        std::uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            // A lead byte here is either a stray continuation byte (0x80 to 0xBF) or 0xF8 and
            // above, which starts no valid sequence.
            return false;
        }
        // The lead byte plus its continuation bytes must fit. As i is below n the subtraction
        // cannot wrap, and the loop below never reads past the end.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Needs the complete code point. C0 80 decodes to 0, below its minimum of 0x80, and is
        // refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a surrogate.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// Appends to what is already in the buffer, which lets an envelope put several values one after
// another. Each value marks its own extent, so no separator is needed between them.
void StandardMessageCodec::writeValue(QByteArray& out, const EncodableValue& value) {
    using Type = EncodableValue::Type;
    switch (value.type()) {
        case Type::Null: out.append(static_cast<char>(kNull)); return;
        case Type::Bool: out.append(static_cast<char>(*value.asBool() ? kTrue : kFalse)); return;
        case Type::Int32:
            out.append(static_cast<char>(kInt32));
            writeLittleEndian(out, *value.asInt32());
            return;
        // The tag follows the value's type, not its magnitude: a small number held as Int64 still
        // takes eight bytes and comes back under the same tag.
        case Type::Int64:
            out.append(static_cast<char>(kInt64));
            writeLittleEndian(out, static_cast<std::int64_t>(*value.asInt()));
            return;
        case Type::Double:
            out.append(static_cast<char>(kDouble));
            writeLittleEndian(out, *value.asDouble());
            return;
        case Type::String:
            out.append(static_cast<char>(kString));
            writeUtf8(out, *value.asString());
            return;
        case Type::Bytes: {
            out.append(static_cast<char>(kBytes));
            const QByteArray bytes = *value.asBytes();
            writeSize(out, static_cast<std::size_t>(bytes.size()));
            out.append(bytes);
            return;
        }
        case Type::List:
            out.append(static_cast<char>(kList));
            writeSize(out, value.asList()->size());
            for (const auto& item : *value.asList()) writeValue(out, item);
            return;
        case Type::Map:
            out.append(static_cast<char>(kMap));
            writeSize(out, value.asMap()->size());
            for (const auto& [key, item] : *value.asMap()) {
                // Keys carry no tag, because a key is text in every entry; the item after it is a
                // full tagged value.
                writeUtf8(out, key);
                writeValue(out, item);
            }
            return;
    }
}

QByteArray StandardMessageCodec::encode(const EncodableValue& value) {
    QByteArray out;
    writeValue(out, value);
    return out;
}

std::optional<EncodableValue> StandardMessageCodec::decode(const QByteArray& bytes, QString* why) {
    Reader reader(bytes);
    std::optional<EncodableValue> value = reader.readValue();
    // A complete value followed by extra bytes is no success either, so the value already read is
    // dropped.
    if (value && !reader.finish()) value.reset();
    if (!value && why) *why = reader.error();
    return value;
}

bool StandardMessageCodec::Reader::fail(const QString& why) {
    // Only the first failure is recorded, so the cause closest to the bad byte survives later
    // calls. The constant false result lets finish() return the call directly.
    if (error_.isEmpty()) error_ = why + QStringLiteral(" at byte ") + QString::number(pos_);
    return false;
}

bool StandardMessageCodec::Reader::finish() {
    if (atEnd()) return true;
    return fail(QStringLiteral("trailing bytes"));
}

std::optional<std::uint8_t> StandardMessageCodec::Reader::readByte() {
    if (remaining() < 1) {
        fail(QStringLiteral("truncated"));
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(bytes_[pos_++]);
}

std::optional<std::uint32_t> StandardMessageCodec::Reader::readSize() {
    std::uint64_t value = 0;
    // Five groups of seven bits hold 35 bits, enough for the 31 bits allowed. The 64-bit
    // accumulator keeps the last shift, by 28, from losing high bits before the range check.
    for (int i = 0; i < 5; ++i) {
        auto byte = readByte();
        if (!byte) return std::nullopt;
        value |= static_cast<std::uint64_t>(*byte & 0x7F) << (7 * i);
        // A clear top bit ends the number. AC 02 gives 0x2C, then adds 2 << 7, which makes 300.
        // The bytes 80 00 would also mean 0, but are refused because a lone 00 is the minimal
        // form.
        if (!(*byte & 0x80)) {
            // A zero last byte after the first means padding: one value, one encoding.
            if (i > 0 && *byte == 0) {
                fail(QStringLiteral("non-minimal size"));
                return std::nullopt;
            }
            if (value > kMaxSize) {
                fail(QStringLiteral("size too large"));
                return std::nullopt;
            }
            return static_cast<std::uint32_t>(value);
        }
    }
    // Reached when the fifth byte still has its continuation bit set.
    fail(QStringLiteral("size too long"));
    return std::nullopt;
}

std::optional<QString> StandardMessageCodec::Reader::readUtf8(std::uint32_t size) {
    if (size > remaining()) {
        fail(QStringLiteral("length beyond end"));
        return std::nullopt;
    }
    const char* start = bytes_.constData() + pos_;
    // Checked before conversion because QString::fromUtf8 replaces malformed input with substitute
    // characters instead of reporting it.
    if (!validUtf8(reinterpret_cast<const unsigned char*>(start), size)) {
        fail(QStringLiteral("invalid UTF-8"));
        return std::nullopt;
    }
    pos_ += size;
    return QString::fromUtf8(start, static_cast<qsizetype>(size));
}

std::optional<EncodableValue> StandardMessageCodec::Reader::readValue() { return readValue(0); }

// The outermost value has depth 0 and each list or map adds one for its contents. A value at depth
// 128 is still read; one at depth 129 is refused before its tag is consumed.
std::optional<EncodableValue> StandardMessageCodec::Reader::readValue(int depth) {
    if (depth > kMaxDepth) {
        fail(QStringLiteral("nested too deeply"));
        return std::nullopt;
    }
    auto tag = readByte();
    if (!tag) return std::nullopt;
    // Claims a fixed-size payload: it either advances past all of it and returns its start, or
    // records the failure and leaves the position alone. The pointer refers into the input buffer.
    auto fixed = [&](qsizetype size) -> const char* {
        if (remaining() < size) {
            fail(QStringLiteral("truncated"));
            return nullptr;
        }
        const char* at = bytes_.constData() + pos_;
        pos_ += size;
        return at;
    };
    auto littleEndian = [](const char* p, std::size_t size) {
        std::uint64_t bits = 0;
        // Each byte goes through an unsigned type first; a negative char would otherwise be
        // sign-extended and set all the higher bits.
        for (std::size_t i = 0; i < size; ++i) bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(p[i])) << (8 * i);
        return bits;
    };

    switch (*tag) {
        case kNull: return EncodableValue();
        case kFalse: return EncodableValue(false);
        case kTrue: return EncodableValue(true);
        case kInt32: {
            const char* p = fixed(4);
            if (!p) return std::nullopt;
            // Narrowing to 32 unsigned bits before the signed cast restores the sign: FF FF FF FF
            // becomes -1, not 4294967295.
            return EncodableValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(p, 4))));
        }
        case kInt64: {
            const char* p = fixed(8);
            if (!p) return std::nullopt;
            return EncodableValue::int64(static_cast<std::int64_t>(littleEndian(p, 8)));
        }
        case kDouble: {
            const char* p = fixed(8);
            if (!p) return std::nullopt;
            const std::uint64_t bits = littleEndian(p, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return EncodableValue(d);
        }
        case kString: {
            auto size = readSize();
            if (!size) return std::nullopt;
            auto text = readUtf8(*size);
            if (!text) return std::nullopt;
            return EncodableValue(std::move(*text));
        }
        case kBytes: {
            auto size = readSize();
            if (!size) return std::nullopt;
            // This check has to come first, since mid() shortens a range that runs past the end
            // without any error.
            if (*size > remaining()) {
                fail(QStringLiteral("length beyond end"));
                return std::nullopt;
            }
            QByteArray raw = bytes_.mid(pos_, static_cast<qsizetype>(*size));
            pos_ += *size;
            return EncodableValue(std::move(raw));
        }
        case kList: {
            auto count = readSize();
            if (!count) return std::nullopt;
            // Every element takes at least one byte: refuse before reserving memory.
            if (*count > remaining()) {
                fail(QStringLiteral("length beyond end"));
                return std::nullopt;
            }
            EncodableList list;
            list.reserve(*count);
            for (std::uint32_t i = 0; i < *count; ++i) {
                auto item = readValue(depth + 1);
                // One bad element fails the whole list; the elements read so far are discarded and
                // the recorded reason stays that of the element.
                if (!item) return std::nullopt;
                list.push_back(std::move(*item));
            }
            return EncodableValue(std::move(list));
        }
        case kMap: {
            auto count = readSize();
            if (!count) return std::nullopt;
            // Every entry takes at least two bytes (key size, value tag).
            if (*count > remaining() / 2) {
                fail(QStringLiteral("length beyond end"));
                return std::nullopt;
            }
            EncodableMap map;
            for (std::uint32_t i = 0; i < *count; ++i) {
                auto keySize = readSize();
                if (!keySize) return std::nullopt;
                auto key = readUtf8(*keySize);
                if (!key) return std::nullopt;
                // Tested before the item is read, so a repeated key is refused instead of one
                // entry silently replacing the other.
                if (map.contains(*key)) {
                    fail(QStringLiteral("duplicate map key"));
                    return std::nullopt;
                }
                auto item = readValue(depth + 1);
                if (!item) return std::nullopt;
                map.set(*key, std::move(*item));
            }
            return EncodableValue(std::move(map));
        }
        default: break;
    }
    // The tag was already consumed; stepping back makes the message name the position of the tag
    // itself. An unknown first byte is reported at byte 0.
    --pos_;
    fail(QStringLiteral("unknown tag ") + QString::number(*tag));
    return std::nullopt;
}

}  // namespace nimbara
