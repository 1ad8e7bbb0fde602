#pragma once

#include <string>
#include <string_view>

namespace nimbara {

// Cleans a log message in one pass over its code points, in time linear in its
// length: removes, trying these at each position in this order, a terminal escape
// sequence (ESC "[" digits and ";" then one ASCII letter), a colour code without its
// escape ("[" digits "m", "[38;5;" digits "m") and any bracketed text up to the first
// "]" on the same line; then makes each run of white space one blank and trims both
// ends. Invalid UTF-8 becomes U+FFFD. The same result as the usual regular
// expression for these tags, without its rescans from every "[" of a line that
// never closes.
class LogLineCleaner {
public:
    static std::string clean(std::string_view message);
};

}  // namespace nimbara
