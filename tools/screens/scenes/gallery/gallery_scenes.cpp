/*
 * Turns each gallery page into a scene state that shows the built page and, where the page has an
 * open step, advances the stage by 50 before running that step on the stage's window.
 */
#include "tools/gallery/gallery_pages.h"
#include "tools/screens/scene.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

std::vector<SceneState> galleryStates() {
    std::vector<SceneState> states;
    for (const gallery::GalleryPage& page : gallery::galleryPages()) {
        // The page is captured by reference, so the list behind galleryPages() has to outlive
        // these states.
        states.push_back({page.name, [&page](Stage& stage) {
                              stage.show(page.build());
                              if (!page.open) return;
                              stage.advance(50);
                              page.open(stage.window());
                          }});
    }
    return states;
}

const SceneRegistration gallery{{QStringLiteral("gallery"), galleryStates(), true}};

}  // namespace

}  // namespace nimbara::screens
