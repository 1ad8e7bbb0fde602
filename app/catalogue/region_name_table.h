#pragma once

#include <QStringView>

#include <array>
#include <optional>

namespace nimbara {

namespace region_data {
struct Table;
}

// One CLDR territory record. The texts live in static tables, so the views never dangle.
struct RegionName {
    QStringView code;         // upper case: "001", "DE"
    QStringView name;         // CLDR standard display name
    QStringView shortName;    // CLDR alternative "short", null when there is none
    QStringView variantName;  // CLDR alternative "variant", null when there is none
};

// The constant territory-name table of one language (CLDR names for 294 codes, 295 in
// English, which alone has "CQ").
class RegionNameTable {
public:
    // The table of a catalogue language code ("de", "zh" is Traditional), or nullptr.
    static const RegionNameTable* forLanguage(QStringView languageCode);
    static const RegionNameTable& english();
    static const RegionNameTable& traditionalChinese();
    static const RegionNameTable& simplifiedChinese();

    // The record whose code equals `code` upper-cased, or nothing.
    std::optional<RegionName> lookup(QStringView code) const;

    QStringView language() const;

    // Whether `code` (upper case) is one of the 249 ISO 3166-1 alpha-2 codes.
    static bool isIsoCode(QStringView code);

private:
    explicit RegionNameTable(const region_data::Table* table) : table_(table) {}
    static int codeIndex(QStringView upperCode);
    static const std::array<RegionNameTable, 27>& all();

    const region_data::Table* table_;
};

}  // namespace nimbara
