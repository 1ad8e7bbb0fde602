#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace nimbara::screens {

class Stage;

// One state of a page: `enter` builds the page on the stage and puts it into the
// state. The program settles it and takes the picture once `enter` returns.
struct SceneState {
    QString name;
    std::function<void(Stage&)> enter;
};

// A page, or a few pages that share their set-up, with every state worth a picture.
// Names are lower case letters, digits and hyphens: they become file names.
struct Scene {
    QString name;
    std::vector<SceneState> states;
    // Photographed only when named on the command line (views of the kit, not the
    // app): left out of the default run and its contact sheets.
    bool onRequest = false;
};

// Every registered scene, by name.
const std::vector<Scene>& registeredScenes();
const Scene* findScene(const QString& name);

// Registers a scene before main() runs. A scenes file holds one per scene:
//   const SceneRegistration devices{{"devices", {{"empty", [](Stage& stage) {...}}}}};
class SceneRegistration {
public:
    explicit SceneRegistration(Scene scene);
};

}  // namespace nimbara::screens
