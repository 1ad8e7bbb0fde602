#pragma once

#include <cstdint>
#include <string_view>

// Compact CLDR territory-name tables (see region_name_data.cpp, generated). Each table
// is one UTF-16 text with 16-bit slots per code, so the data needs no relocations or
// start-up work.
namespace nimbara::region_data {

struct Slot {
    std::uint16_t offset;
    std::uint16_t length;  // 0: the table has no such name
};

struct Table {
    std::u16string_view key;  // language code; "zh" is Traditional, "zh_Hans" Simplified
    const char16_t* text;
    const Slot (*names)[3];   // per code: name, short name, variant name
};

inline constexpr int kCodeCount = 295;
inline constexpr int kTableCount = 27;

extern const std::u16string_view kCodes[kCodeCount];  // sorted, upper case
extern const bool kIsoCode[kCodeCount];               // ISO 3166-1 alpha-2
extern const Table kTables[kTableCount];

}  // namespace nimbara::region_data
