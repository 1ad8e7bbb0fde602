#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <vector>

namespace nimbara {

// One country row of the picker: its code and how many servers it has.
struct PickerCountry {
    QString code;
    int servers = 0;

    // The "country" of a server entry; empty when missing or not text.
    static QString countryOf(const nlohmann::ordered_json& server);
    // Servers grouped by country in first-seen order (no group for an empty
    // country), sorted by the countries' names in `languageTag` (code-unit order).
    static std::vector<PickerCountry> fromServers(const nlohmann::ordered_json& servers, QStringView languageTag);
};

}  // namespace nimbara
