// The dashboard in every connection state, with its sheets and rows, and the server
// picker.
#include "app/connection/home/home_screen.h"
#include "app/connection/home/service_log_panel.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/plugin_registry.h"
#include "tools/screens/scene.h"
#include "tools/screens/scenes/connection/dashboard_fixture.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

SceneState connectionState(const char* name, const char* status) {
    const QString reported = QString::fromLatin1(status);
    return {QString::fromLatin1(name), [reported](Stage& stage) {
                auto& dashboard = stage.fixture<DashboardFixture>();
                dashboard.show(stage);
                dashboard.connection().setStatus(reported);
            }};
}

const SceneRegistration dashboard{
    {QStringLiteral("dashboard"),
     {
         connectionState("disconnected", "STOPPED"),
         connectionState("connecting", "STARTING"),
         connectionState("connected", "STARTED"),
         connectionState("disconnecting", "STOPPING"),
         {QStringLiteral("route-mode-chooser"),
          [](Stage& stage) { stage.fixture<DashboardFixture>().show(stage).page->openRouteModeChooser(); }},
         // Over the monthly limit with Germany chosen: the usage row shows.
         {QStringLiteral("usage-warning"),
          [](Stage& stage) {
              stage.fixture<DashboardFixture>().show(stage, {.overQuota = true, .zone = QStringLiteral("DE")});
          }},
         {QStringLiteral("guest-banner"),
          [](Stage& stage) {
              HomeScreen* page = stage.fixture<DashboardFixture>().show(stage, {.guest = true, .overQuota = false, .zone = {}}).page;
              DashboardFixture::scrollTo(stage, page, true);
          }},
         // Five taps on the version line switch the service log on; its tile opens.
         {QStringLiteral("service-logs"),
          [](Stage& stage) {
              const auto shown = stage.fixture<DashboardFixture>().show(stage);
              for (int tap = 0; tap < 5; ++tap)
                  stage.await(shown.settings->countServiceLogTap(), QStringLiteral("a tap on the version"));
              stage.advance(50);
              if (ServiceLogPanel* logs = shown.page->serviceLogPanel()) logs->setExpanded(true);
              stage.advance(400);
              DashboardFixture::scrollTo(stage, shown.page, true);
          }},
         // A start that stays "STARTING" past 5 s.
         {QStringLiteral("slow-connect-hint"),
          [](Stage& stage) {
              auto& dashboard = stage.fixture<DashboardFixture>();
              dashboard.show(stage);
              emit plugin<AppLifecycle>().stateChanged(AppLifecycleState::resumed);
              dashboard.connection().setStatus(QStringLiteral("STARTING"));
              stage.advance(5'000);
          }},
     }}};

const SceneRegistration serverPicker{
    {QStringLiteral("server-picker"),
     {
         // Automatic selection, 2.5 s into the sweep: Japan is in (slow), Singapore
         // failed and Canada is still being tried.
         {QStringLiteral("auto"),
          [](Stage& stage) {
              stage.fixture<DashboardFixture>().show(stage).page->openServerPicker();
              stage.advance(2'500);
              stage.holdClock();
          }},
         // Over the monthly limit with Germany chosen: the countries outside the
         // plan are dimmed.
         {QStringLiteral("country"),
          [](Stage& stage) {
              auto shown =
                  stage.fixture<DashboardFixture>().show(stage, {.overQuota = true, .zone = QStringLiteral("DE")});
              shown.page->openServerPicker();
              stage.advance(5'000);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
