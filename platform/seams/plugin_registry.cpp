/*
 * Keeps one type-erased service per type for the process; the typed templates in the header cast
 * it back.
 */
#include "platform/seams/plugin_registry.h"

#include <unordered_map>

namespace nimbara {

namespace {
std::unordered_map<std::type_index, std::shared_ptr<void>>& table() {
    static std::unordered_map<std::type_index, std::shared_ptr<void>> plugins;
    return plugins;
}
}  // namespace

// A second registration for a type replaces the first; shared handles already given out keep the
// old service alive.
void PluginRegistry::add(std::type_index type, std::shared_ptr<void> plugin) { table()[type] = std::move(plugin); }

std::shared_ptr<void> PluginRegistry::find(std::type_index type) {
    auto it = table().find(type);
    return it == table().end() ? nullptr : it->second;
}

void PluginRegistry::clear() { table().clear(); }

}  // namespace nimbara
