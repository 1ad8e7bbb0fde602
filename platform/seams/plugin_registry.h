#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace nimbara {

// Platform services by type. The host registers its implementations at start-up;
// tests register fakes. `plugin<T>()` falls back to T::createDefault() when nothing
// was registered, so App code always gets a working service; a service without a
// default (one that needs widgets) must have been registered.
class PluginRegistry {
public:
    static void add(std::type_index type, std::shared_ptr<void> plugin);
    static std::shared_ptr<void> find(std::type_index type);
    static void clear();  // tests
};

template <typename T>
void registerPlugin(std::shared_ptr<T> plugin) {
    PluginRegistry::add(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(plugin)));
}

// The service as a shared handle, for work that may outlive whoever started it.
template <typename T>
std::shared_ptr<T> sharedPlugin() {
    auto found = PluginRegistry::find(std::type_index(typeid(T)));
    if constexpr (requires { T::createDefault(); }) {
        if (!found) {
            std::shared_ptr<T> made = T::createDefault();
            registerPlugin<T>(made);
            return made;
        }
    } else {
        if (!found) throw std::logic_error(std::string("no ") + typeid(T).name() + " registered");
    }
    return std::static_pointer_cast<T>(std::move(found));
}

template <typename T>
T& plugin() {
    return *sharedPlugin<T>();
}

}  // namespace nimbara
