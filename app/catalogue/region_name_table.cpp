/*
 * Finds a region's names in one language by binary search over a single code list that serves
 * every language table. The position found there picks a row in the language's own slots, and each
 * slot's offset and length cut a view out of that table's text block, so nothing is copied. The
 * table objects are built once, and the static getters hand out pointers or references into that
 * one array.
 */
#include "app/catalogue/region_name_table.h"

#include "app/catalogue/cldr/region_name_data.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nimbara {

namespace {

QStringView viewOf(std::u16string_view s) {
    return QStringView(s.data(), qsizetype(s.size()));
}

// Upper-cases ASCII letters only: codes are ASCII, and anything else matches nothing.
bool asciiUpper(QStringView code, std::array<char16_t, 4>& out, qsizetype& length) {
    // Refuses an empty code or one longer than four UTF-16 units before anything is written; "de"
    // becomes "DE" with length 2.
    if (code.isEmpty() || code.size() > qsizetype(out.size())) return false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        char16_t c = code[i].unicode();
        if (c >= u'a' && c <= u'z') c = char16_t(c - (u'a' - u'A'));
        out[size_t(i)] = c;
    }
    length = code.size();
    return true;
}

}  // namespace

// The header spells 27 out in the return type of all(), having only a forward declaration of the
// data; this stops the build when the two counts part.
static_assert(region_data::kTableCount == 27);

// Returns the position in kCodes, or -1. The binary search needs kCodes in ascending order, and
// the comparison is exact, so callers pass upper case.
int RegionNameTable::codeIndex(QStringView upperCode) {
    const auto* begin = std::begin(region_data::kCodes);
    const auto* end = std::end(region_data::kCodes);
    const std::u16string_view key(reinterpret_cast<const char16_t*>(upperCode.utf16()), size_t(upperCode.size()));
    const auto* it = std::lower_bound(begin, end, key);
    if (it == end || *it != key) return -1;
    return int(it - begin);
}

std::optional<RegionName> RegionNameTable::lookup(QStringView code) const {
    std::array<char16_t, 4> upper{};
    qsizetype length = 0;
    if (!asciiUpper(code, upper, length)) return std::nullopt;
    const int index = codeIndex(QStringView(upper.data(), length));
    if (index < 0) return std::nullopt;
    // Rows stand in the same order as kCodes, so one index serves both.
    const region_data::Slot* names = table_->names[index];
    if (names[0].length == 0) return std::nullopt;  // "CQ" outside English
    // An absent name must come out as a null view, not as an empty view into the text block.
    auto text = [&](const region_data::Slot& s) {
        return s.length == 0 ? QStringView() : QStringView(table_->text + s.offset, s.length);
    };
    return RegionName{viewOf(region_data::kCodes[index]), text(names[0]), text(names[1]), text(names[2])};
}

QStringView RegionNameTable::language() const {
    return viewOf(table_->key);
}

// Does no upper-casing of its own, unlike lookup: the code goes to the search as given.
bool RegionNameTable::isIsoCode(QStringView code) {
    const int index = codeIndex(code);
    return index >= 0 && region_data::kIsoCode[index];
}

const RegionNameTable* RegionNameTable::forLanguage(QStringView languageCode) {
    if (languageCode == u"zh_Hans") return nullptr;  // internal key of the Simplified table
    for (const RegionNameTable& t : all())
        if (t.language() == languageCode) return &t;
    return nullptr;
}

const RegionNameTable& RegionNameTable::english() {
    // Searched for on the first call only. The data must hold a table keyed "en", since the result
    // is dereferenced at once.
    static const RegionNameTable& t = *forLanguage(u"en");
    return t;
}

const RegionNameTable& RegionNameTable::traditionalChinese() {
    static const RegionNameTable& t = *forLanguage(u"zh");
    return t;
}

const RegionNameTable& RegionNameTable::simplifiedChinese() {
    // Taken by position, because forLanguage refuses this table's key: the Simplified table must
    // stay last in kTables.
    static const RegionNameTable& t = all()[region_data::kTableCount - 1];
    return t;
}

const std::array<RegionNameTable, region_data::kTableCount>& RegionNameTable::all() {
    // Created on first use and kept for the process; the names themselves are constants.
    static const auto tables = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<RegionNameTable, sizeof...(I)>{RegionNameTable(&region_data::kTables[I])...};
    }(std::make_index_sequence<region_data::kTableCount>());
    return tables;
}

}  // namespace nimbara
