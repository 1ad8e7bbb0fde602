#include "app/connection/config/rule_set_url_map.h"

#include <algorithm>

namespace nimbara {

void RuleSetUrlMap::set(const QString& name, const QString& url) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == name; });
    if (it != entries_.end())
        it->second = url;
    else
        entries_.emplace_back(name, url);
}

QString RuleSetUrlMap::value(const QString& name) const {
    for (const auto& [n, url] : entries_) {
        if (n == name) return url;
    }
    return {};
}

bool RuleSetUrlMap::contains(const QString& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == name; });
}

}  // namespace nimbara
