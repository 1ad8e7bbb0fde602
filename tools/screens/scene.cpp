/*
 * Collects the scenes that static SceneRegistration objects hand in, sorted by name, for lookup
 * once main() runs.
 */
#include "tools/screens/scene.h"

#include <algorithm>

namespace nimbara::screens {

namespace {
std::vector<Scene>& registry() {
    // A local static is built on first use, so registrations in other files can run in whatever
    // order.
    static std::vector<Scene> scenes;
    return scenes;
}
}  // namespace

const std::vector<Scene>& registeredScenes() { return registry(); }

const Scene* findScene(const QString& name) {
    for (const Scene& scene : registry())
        if (scene.name == name) return &scene;
    return nullptr;
}

SceneRegistration::SceneRegistration(Scene scene) {
    auto& scenes = registry();
    // Files register in link order; the runs go by name.
    const auto at = std::lower_bound(scenes.begin(), scenes.end(), scene.name,
                                     [](const Scene& s, const QString& name) { return s.name < name; });
    // Inserting may move the scenes, so pointers from findScene() hold only until the next
    // registration.
    scenes.insert(at, std::move(scene));
}

}  // namespace nimbara::screens
