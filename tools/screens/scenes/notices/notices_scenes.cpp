// The notice bell in the dashboard's header and the popup of unseen notices.
#include "app/connection/home/home_screen.h"
#include "app/notices/bell/notice_popup.h"
#include "app/shell/ui/views/page_header.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/scenes/notices/bell_fixture.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

// Crops the picture to the dashboard's header with a margin of 12. A missing header ends the scene
// with an error instead of leaving an uncropped picture.
void cropToHeader(Stage& stage, HomeScreen* page) {
    auto* header = page->findChild<PageHeader*>();
    if (!header) throw SceneFailure(QStringLiteral("the dashboard has no header"));
    stage.cropTo(header, 12);
}

// The popup of the newest unseen notice: "4 more unread".
HomeScreen* showPopup(Stage& stage) {
    // Passing false saves an empty seen set, so all five notices are new to the popup. The page is
    // returned so that "popup-header" can crop to its header after the popup is up.
    HomeScreen* page = stage.fixture<BellFixture>().show(stage, 5, false);
    QWidget* window = stage.window();
    stage.advanceUntil([window] { return NoticePopup::visiblePopup(window) != nullptr; },
                       QStringLiteral("the notice popup"));
    return page;
}

std::vector<SceneState> bellStates() {
    std::vector<SceneState> states;
    // Each count gives two states, such as "unread-5" and "unread-5-header". The notices are
    // marked seen only for the popup: show() clears the account's read marks, so they remain
    // unread for the service.
    for (const int count : {0, 5, 120}) {
        const QString name = QStringLiteral("unread-%1").arg(count);
        states.push_back({name, [count](Stage& stage) { stage.fixture<BellFixture>().show(stage, count, true); }});
        states.push_back({name + QStringLiteral("-header"), [count](Stage& stage) {
                              cropToHeader(stage, stage.fixture<BellFixture>().show(stage, count, true));
                          }});
    }
    states.push_back({QStringLiteral("popup"), [](Stage& stage) { showPopup(stage); }});
    states.push_back({QStringLiteral("popup-header"), [](Stage& stage) { cropToHeader(stage, showPopup(stage)); }});
    return states;
}

const SceneRegistration bell{{QStringLiteral("bell"), bellStates()}};

}  // namespace

}  // namespace nimbara::screens
