/*
 * Turns a raw message into plain log text in one pass over its code points. At each position
 * colour codes are tried first, then bracketed text; whatever matches is skipped, and the rest is
 * re-encoded as UTF-8. White space is only remembered and written before the next visible
 * character, which collapses runs and trims both ends at once.
 */
#include "extension/logging/log_line_cleaner.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <vector>

namespace nimbara {

namespace {

bool isAsciiDigit(UChar32 c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Any decimal digit, as a regular expression's \d takes it.
bool isDigit(UChar32 c) { return u_isdigit(c) != 0; }
// Where bracketed text stops: what "." does not match.
bool isLineEnd(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Expects a valid code point, which holds because ICU's decoding has already replaced malformed
// input by U+FFFD. For example U+00E9 takes the two-byte branch and gives C3 A9.
void appendUtf8(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The end of digits+ "m" starting at `from`, or 0.
std::size_t digitsThenM(const std::vector<UChar32>& s, std::size_t from) {
    std::size_t j = from;
    while (j < s.size() && isDigit(s[j])) ++j;
    // At least one digit is required, so "[m" is no colour code. Zero can mean "no match" because
    // a real end lies beyond `from`.
    return j > from && j < s.size() && s[j] == 'm' ? j + 1 : 0;
}

}  // namespace

std::string LogLineCleaner::clean(std::string_view message) {
    const icu::UnicodeString utf16 =
        icu::UnicodeString::fromUTF8(icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
    std::vector<UChar32> s;
    s.reserve(static_cast<std::size_t>(utf16.length()));
    for (int32_t i = 0; i < utf16.length();) {
        UChar32 c;
        U16_NEXT(utf16.getBuffer(), i, utf16.length(), c);
        s.push_back(c);
    }

    std::string out;
    out.reserve(message.size());
    bool blankPending = false;
    // Bracketed text opened before this position does not close on its line: found
    // once by the scan from the first such "[", so later ones are not scanned again.
    std::size_t unclosedBefore = 0;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const UChar32 c = s[i];
        // Drops ESC "[", digits and semicolons, and one closing letter: ESC "[1;31mHi" leaves
        // "Hi". If no letter follows, the ESC is kept as text and the "[" is examined on the next
        // round.
        if (c == 0x1B && i + 1 < n && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < n && (isAsciiDigit(s[j]) || s[j] == ';')) ++j;
            if (j < n && isAsciiLetter(s[j])) {
                i = j + 1;
                continue;
            }
        }
        if (c == '[') {
            // Also catches codes that have lost their ESC, such as "[31m". This must precede the
            // bracket scan, which looks for "]" and could swallow the text up to a later one.
            if (const std::size_t end = digitsThenM(s, i + 1)) {
                i = end;
                continue;
            }
            static constexpr UChar32 k256[] = {'3', '8', ';', '5', ';'};
            // The bound covers the five compared positions, i + 1 to i + 5. "[38;5;196m" needs
            // this separate test because digitsThenM stops at the first semicolon.
            bool is256 = i + 5 < n;
            for (std::size_t k = 0; is256 && k < 5; ++k) is256 = s[i + 1 + k] == k256[k];
            if (const std::size_t end = is256 ? digitsThenM(s, i + 6) : 0) {
                i = end;
                continue;
            }
            if (i >= unclosedBefore) {
                std::size_t j = i + 1;
                while (j < n && s[j] != ']' && !isLineEnd(s[j])) ++j;
                // The first "]" closes, without nesting: "[a[b]c]" leaves "c]".
                if (j < n && s[j] == ']') {
                    i = j + 1;
                    continue;
                }
                // In "[a [b [c" the first scan runs to the end, so the other two brackets skip
                // theirs; without this, many unclosed brackets would cost quadratic time. The "["
                // itself is kept as text.
                unclosedBefore = j;
            }
        }
        if (u_isUWhiteSpace(c)) {
            blankPending = true;
        } else {
            // Removed parts leave the pending blank alone, so "a [x] b" becomes "a b" and "a[x]b"
            // becomes "ab". Leading blanks vanish because out is still empty, trailing ones
            // because nothing follows.
            if (blankPending && !out.empty()) out += ' ';
            blankPending = false;
            appendUtf8(out, c);
        }
        ++i;
    }
    return out;
}

}  // namespace nimbara
