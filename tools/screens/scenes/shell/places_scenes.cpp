// The whole app in the host's window: the landing view, every place the router shows
// (the ones not built yet show their title), the dashboard following the desktop's
// theme, and the session-expired dialog.
#include "app/root/view/app_root.h"
#include "tools/screens/scene.h"
#include "tools/screens/scenes/shell/hosted_app.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

std::vector<SceneState> placeStates() {
    std::vector<SceneState> states{
        {QStringLiteral("landing"), [](Stage& stage) { stage.fixture<HostedApp>().showLanding(stage); }},
    };
    const std::pair<const char*, const char*> places[] = {
        {"dashboard", "/dashboard"}, {"shop", "/shop"},         {"profile", "/profile"}, {"login", "/login"},
        {"register", "/register"},   {"wallet", "/wallet"},     {"order", "/order"},     {"device", "/device"},
        {"referral", "/referral"},   {"notices", "/notices"},   {"support", "/support"}, {"user", "/user"},
        {"not-found", "/no-such-place"},
    };
    for (const auto& [name, location] : places) {
        const QString at = QString::fromLatin1(location);
        states.push_back({QString::fromLatin1(name), [at](Stage& stage) { stage.fixture<HostedApp>().go(stage, at); }});
    }
    states.push_back({QStringLiteral("dashboard-system-theme"),
                      [](Stage& stage) { stage.fixture<HostedApp>().followDesktop(stage); }});
    states.push_back({QStringLiteral("session-expired"), [](Stage& stage) {
                          HostedApp& app = stage.fixture<HostedApp>();
                          app.go(stage, QStringLiteral("/dashboard"));
                          app.root().onAuthRequired();
                      }});
    return states;
}

const SceneRegistration places{{QStringLiteral("places"), placeStates()}};

}  // namespace

}  // namespace nimbara::screens
