#pragma once

#include <string_view>

namespace nimbara {

// Copying, comparing and printing JSON values recurse once per level, so a text
// nested deeper than any real document could overflow the stack later on: readers
// of outside input refuse it before parsing.
inline constexpr int kMaxJsonNesting = 512;

// Whether arrays and objects in `text` nest at most `limit` deep (brackets inside
// strings do not count; the text need not be valid JSON).
bool jsonNestingWithin(std::string_view text, int limit = kMaxJsonNesting);

}  // namespace nimbara
