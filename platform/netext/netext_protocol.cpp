/*
 * Turns protocol messages into bytes and back. Outgoing JSON passes through encodeFrame to
 * encodeRawFrame, which puts the length header in front. Incoming bytes go into a FrameReader
 * through feed() and come out of next() as parsed objects; the reader keeps one buffer with a read
 * offset, and its first error is permanent. Error objects, the socket path and Base64 payloads
 * have their own small converters. Most failures are returned as an empty string or nullopt, so
 * callers must test the result.
 */
#include "platform/netext/netext_protocol.h"

#include "platform/json/json_nesting.h"

#include <array>
#include <cstdlib>

namespace nimbara::netext {

nlohmann::ordered_json Error::toJson() const {
    return nlohmann::ordered_json{{"domain", domain}, {"code", code}, {"message", message}};
}

// Domain and code are required, while a missing or non-string message just leaves the text empty.
std::optional<Error> Error::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto d = j.find("domain");
    const auto c = j.find("code");
    const auto m = j.find("message");
    if (d == j.end() || !d->is_string() || c == j.end() || !c->is_number_integer()) return std::nullopt;
    const auto code = c->get<std::int64_t>();
    // The code is read as 64 bits first so that the narrowing cast below cannot change it:
    // 3000000000 is rejected here instead of wrapping to a negative int.
    if (code < INT32_MIN || code > INT32_MAX) return std::nullopt;
    Error e{d->get<std::string>(), static_cast<int>(code), {}};
    if (m != j.end() && m->is_string()) e.message = m->get<std::string>();
    return e;
}

// A variable that is set but empty counts as unset, for the override and for the runtime directory
// alike.
std::string socketPath() {
    if (const char* explicitPath = std::getenv(kEnvSocket); explicitPath && *explicitPath) return explicitPath;
    // No guessable shared fallback: another user who made that folder first would keep
    // the service from starting.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    return std::string(runtime) + "/" + kSocketDirName + "/" + kSocketFileName;
}

// "/run/x/netextd.sock" gives "/run/x", "/a.sock" gives "/", and a bare "a.sock" gives ".", so the
// result is never empty for these forms.
std::string socketDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string encodeRawFrame(std::string_view body) {
    if (body.empty() || body.size() > kMaxFrameBytes) return {};
    // The size check above makes this cast lossless. A body of 258 bytes gets the header bytes 0,
    // 0, 1, 2.
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out;
    out.reserve(kFrameHeaderBytes + body.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out.append(body);
    return out;
}

// Writes compact JSON without escaping non-ASCII text. A message whose text exceeds kMaxFrameBytes
// comes back as an empty string, which the sender has to treat as a failure.
std::string encodeFrame(const nlohmann::ordered_json& message) {
    // Invalid UTF-8 in a text is replaced rather than thrown on.
    return encodeRawFrame(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// True only means that the stream is still well formed, not that a message is ready; call next()
// until it returns nullopt.
bool FrameReader::feed(const char* data, std::size_t size) {
    if (failed()) return false;
    // Drop what was consumed before growing the buffer.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        // Erasing only once at least half the buffer is consumed keeps the moving cheap: with 100
        // bytes held, an offset of 40 stays, while 50 moves the other 50 down.
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    if (size > 0) buffer_.append(data, size);
    checkHeader();
    return !failed();
}

// Checks the pending header at once, so an oversized frame fails before its body.
void FrameReader::checkHeader() {
    if (failed() || buffered() < kFrameHeaderBytes) return;
    // Read as unsigned bytes, because a plain char of 0x80 or more could be sign-extended and
    // spoil the shifts.
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
    const std::uint32_t n =
        (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    if (n == 0)
        error_ = "empty frame";
    else if (n > max_)
        error_ = "frame of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(max_);
}

// nullopt means either that more bytes are needed or that the reader has failed; failed() tells
// the two apart.
std::optional<nlohmann::ordered_json> FrameReader::next() {
    // feed() looked only at the frame then at the front. Once that one is taken, the following
    // header is first checked here, against the limit now in force.
    checkHeader();
    if (failed() || buffered() < kFrameHeaderBytes) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
    const std::uint32_t n =
        (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    // The subtraction cannot wrap, since at least a whole header is buffered at this point.
    if (buffered() - kFrameHeaderBytes < n) return std::nullopt;
    const char* body = buffer_.data() + offset_ + kFrameHeaderBytes;
    // Copying or printing a value recurses once per level: a deep one is refused unparsed.
    if (!jsonNestingWithin(std::string_view(body, n))) {
        error_ = "frame nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return std::nullopt;
    }
    // With exceptions turned off, bad JSON yields a discarded value, which is tested below.
    auto parsed = nlohmann::ordered_json::parse(body, body + n, nullptr, false);
    offset_ += kFrameHeaderBytes + n;
    if (parsed.is_discarded() || !parsed.is_object()) {
        error_ = "frame is not a JSON object";
        return std::nullopt;
    }
    // The next header is checked when it is asked for: what this message says (a
    // hello) may raise the limit for it.
    return parsed;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes. "Man"
    // becomes 0x4D616E, split into 19, 22, 5, 46, which gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Reverse lookup built once from kAlphabet; -1 marks characters outside it. The loop stops at
    // 64 so that the terminating NUL stays invalid.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int k = 0; k < 64; ++k) t[static_cast<unsigned char>(kAlphabet[k])] = k;
        return t;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only in the last group, only at its end.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                // A character after '=' within the group, as in "TQ=A", is refused.
                if (pad > 0) return std::nullopt;
                v[k] = table[static_cast<unsigned char>(c)];
                if (v[k] < 0) return std::nullopt;
            }
        }
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                                std::uint32_t(v[3]);
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        // Each '=' drops one output byte: "TQ==" yields 0x4D0000 with pad 2, so only 0x4D is kept.
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

}  // namespace nimbara::netext
