/*
 * Pairs a vector, which keeps the order, with a hash of positions in it. Entries are not removed,
 * so a stored position stays right.
 */
#include "app/connection/config/rule_set_url_map.h"

namespace nimbara {

void RuleSetUrlMap::set(const QString& name, const QString& url) {
    const auto found = index_.constFind(name);
    if (found != index_.cend()) {
        entries_[static_cast<size_t>(found.value())].second = url;
        return;
    }
    // Must precede the append: the old size is the new entry's position.
    index_.insert(name, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(name, url);
}

QString RuleSetUrlMap::value(const QString& name) const {
    const auto found = index_.constFind(name);
    // A name stored with an empty URL looks the same as an unknown one; contains() tells them
    // apart.
    return found == index_.cend() ? QString() : entries_[static_cast<size_t>(found.value())].second;
}

bool RuleSetUrlMap::contains(const QString& name) const { return index_.contains(name); }

}  // namespace nimbara
