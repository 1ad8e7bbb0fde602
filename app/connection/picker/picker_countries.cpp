/*
 * Reduces a JSON server list to one counted entry per country and orders the entries by localized
 * name. Servers without a usable country are skipped, so the counts can add up to less than the
 * list's length.
 */
#include "app/connection/picker/picker_countries.h"

#include "app/catalogue/country_names.h"

#include <QHash>

#include <algorithm>

namespace nimbara {

QString PickerCountry::countryOf(const nlohmann::ordered_json& server) {
    if (!server.is_object()) return {};
    const auto found = server.find("country");
    if (found == server.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

std::vector<PickerCountry> PickerCountry::fromServers(const nlohmann::ordered_json& servers, QStringView languageTag) {
    std::vector<PickerCountry> groups;
    if (!servers.is_array()) return groups;
    // Holds indexes into groups rather than pointers, because push_back can move the elements.
    QHash<QString, size_t> groupOf;
    for (const auto& server : servers) {
        const QString code = countryOf(server);
        if (code.isEmpty()) continue;
        const auto found = groupOf.constFind(code);
        if (found == groupOf.cend()) {
            groupOf.insert(code, groups.size());
            groups.push_back({code, 1});
        } else {
            ++groups[*found].servers;
        }
    }
    std::vector<std::pair<QString, PickerCountry>> named;
    named.reserve(groups.size());
    // Names are looked up once here, not in each comparison of the sort. The stable sort keeps
    // countries with equal names in first-seen order.
    for (const auto& g : groups) named.emplace_back(localizedCountryName(g.code, languageTag), g);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PickerCountry> sorted;
    sorted.reserve(named.size());
    for (auto& n : named) sorted.push_back(std::move(n.second));
    return sorted;
}

}  // namespace nimbara
