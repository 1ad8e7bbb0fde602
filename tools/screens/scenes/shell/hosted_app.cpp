/*
 * Runs the whole app in its host window against a simulator in the same process, and brings it to
 * a given place for a picture. The constructor points the process-wide build settings and the
 * brightness plug-in at its own objects, starts the app and waits until the first landing begins
 * to leave; the destructor puts both back. In between, each public step clears what the state
 * before left over, then routes and moves the stage's clock past the transition. One app serves
 * several states, so the theme last set is remembered between them.
 */
#include "tools/screens/scenes/shell/hosted_app.h"

#include "app/root/view/app_main.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/root/view/landing_branding.h"
#include "app/root/view/landing_screen.h"
#include "app/root/view/router_view.h"
#include "app/root/view/session_expired_dialog.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "host/main_ui_window.h"
#include "platform/seams/platform_brightness.h"
#include "platform/seams/plugin_registry.h"
#include "platform/toolkit/engine.h"
#include "simulator/discovery_sources.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QApplication>
#include <QPointer>

#include <typeindex>

namespace nimbara::screens {

// The desktop's appearance, switched by the scene.
class HostedApp::Desktop final : public PlatformBrightness {
public:
    // Changing this tells nobody; the window has to be sent a theme change event afterwards.
    bool dark = false;
    bool isDark() override { return dark; }
};

// The settings, the brightness plug-in and the list of top-level windows are taken here, before
// the body changes or adds to them, because the destructor restores and compares against them.
HostedApp::HostedApp(Stage& stage)
    : saved_(BuildSettings::current()),
      savedBrightness_(PluginRegistry::find(std::type_index(typeid(PlatformBrightness)))),
      desktop_(std::make_shared<Desktop>()),
      windowsBefore_(QApplication::topLevelWidgets()),
      simulator_(std::make_unique<sim::Simulator>()) {
    registerPlugin<PlatformBrightness>(desktop_);
    simulator_->start();
    // No unseen notices: their popup would cover every place (the bell scene shows it).
    simulator_->state<sim::ServiceState>().notices.clear();
    // A reference to the shared settings, not a copy. They have to be filled in before the window
    // below runs appMain, so that discovery starts out with the simulator's addresses.
    BuildSettings& s = BuildSettings::current();
    s.apiEndpointOverride = simulator_->baseUrl();
    s.extraCaFile = simulator_->caFile();
    s.initialEndpoint = simulator_->apiBaseUrl();
    s.seedUrlTemplate = sim::discovery_urls::seedUrlTemplate(*simulator_);
    s.traceUrl = sim::discovery_urls::trace(*simulator_);
    s.shortLinkUrl = sim::discovery_urls::shortLink(*simulator_);
    s.codeHostRawUrl = sim::discovery_urls::rawHost(*simulator_);
    s.jsDelivrUrl = sim::discovery_urls::jsDelivr(*simulator_);
    s.proxyMirrors.clear();
    // The list is emptied first, so only the simulator's mirrors 1 to 5 are left in it.
    for (int k = 1; k <= 5; ++k) s.proxyMirrors << sim::discovery_urls::mirror(*simulator_, k);
    s.dnsCheckHost = QStringLiteral("localhost");
    s.webSite = QStringLiteral("https://example.com");

    window_ = std::make_unique<MainUiWindow>([](Engine& engine) { appMain(engine); });
    window_->resize(1440, 900);
    window_->show();
    AppRouter& r = AppRouter::instance();
    stage.waitUntil([&r] { return r.currentName() == QLatin1String("landing"); }, QStringLiteral("the landing view"));
    // Without a root view the settings stay null as well, so the one check below covers both.
    root_ = window_->findChild<AppRoot*>();
    settings_ = root_ ? lookupSettingsProvider<SettingsProvider>(root_) : nullptr;
    if (!settings_) throw SceneFailure(QStringLiteral("App shows no root view"));
    // The first landing makes the guest account.
    stage.waitUntil(
        [&r] {
            // The current page is read anew on each try; while it is not a landing view the wait
            // goes on.
            auto* landing = qobject_cast<LandingScreen*>(r.currentPage());
            return landing && landing->isLeaving();
        },
        QStringLiteral("the first landing's checks"));
}

HostedApp::~HostedApp() {
    // The window goes first, while the simulator and the changed settings are still there for
    // whatever closes with it.
    window_.reset();
    // The router keeps its view (and the pages in it) past the root view; App's views
    // go with App, before the holders they read are gone for good.
    QList<QPointer<QWidget>> left;
    // Windows that were open before the constructor ran belong to others and are left alone.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!windowsBefore_.contains(top)) left << top;
    // Deleting one window can take another in the list with it; the QPointer is then null and the
    // delete does nothing.
    for (const QPointer<QWidget>& top : left) delete top.data();
    simulator_.reset();
    BuildSettings::current() = saved_;
    PluginRegistry::add(std::type_index(typeid(PlatformBrightness)), savedBrightness_);
}

AppRouter& HostedApp::router() { return AppRouter::instance(); }

// The order matters: the dialog and a landing on its way out are dealt with before the theme and
// the window are set for the picture.
void HostedApp::prepare(Stage& stage) {
    if (SessionExpiredDialog* dialog = SessionExpiredDialog::visibleDialog(root_)) dialog->dismiss();
    finishLanding(stage);
    const int theme = stage.isDark() ? 1 : 0;
    // Nothing is saved when the theme already fits. The initial -1 equals neither 0 nor 1, so the
    // first call sets it in either case.
    if (theme != themeShown_) {
        stage.await(settings_->setThemeMode(stage.isDark() ? ThemeMode::dark : ThemeMode::light),
                    QStringLiteral("the theme"));
        themeShown_ = theme;
    }
    prepareWindow(stage);
}

void HostedApp::prepareWindow(Stage& stage) {
    // The host keeps a quarter of the screen as its least size; the design sizes go
    // below it.
    window_->setMinimumSize(0, 0);
    stage.useWindow(window_.get());
    stage.advance(400);
}

// Returns at once when another page is current, so it can be called before every state.
void HostedApp::finishLanding(Stage& stage) {
    auto* landing = qobject_cast<LandingScreen*>(router().currentPage());
    if (!landing) return;
    QPointer<LandingScreen> guard(landing);
    // The view may be deleted during the wait; a view that is gone counts as having left.
    stage.waitUntil([guard] { return !guard || guard->isLeaving(); }, QStringLiteral("the landing's leave"));
    stage.advance(LandingScreen::kExitMs + 200);
}

void HostedApp::showLanding(Stage& stage) {
    prepare(stage);
    // The clock moves only for the fade-in and the badges, so the leave (a zero-delay
    // timer once the account steps end) has not begun when the picture is taken.
    router().go(QStringLiteral("/"));
    stage.clock().advance(RouterView::kTransitionMs + 20);
    QPointer<LandingScreen> landing = qobject_cast<LandingScreen*>(router().currentPage());
    if (!landing) throw SceneFailure(QStringLiteral("/ shows no landing view"));
    // Also ends when the view is gone, so that the wait does not hang on a deleted page.
    stage.waitUntil([landing] { return !landing || landing->doneChecks().contains(QStringLiteral("simulation")); },
                    QStringLiteral("the landing's first checks"));
    stage.clock().advance(LandingBranding::kBadgeAnimationMs + 40);
    stage.holdClock();
}

void HostedApp::go(Stage& stage, const QString& location) {
    prepare(stage);
    router().go(location);
    stage.advance(RouterView::kTransitionMs + 100);
}

// Does the work of prepare() without calling it, since that would set a fixed light or dark theme
// in place of the system one.
void HostedApp::followDesktop(Stage& stage) {
    if (SessionExpiredDialog* dialog = SessionExpiredDialog::visibleDialog(root_)) dialog->dismiss();
    finishLanding(stage);
    desktop_->dark = false;
    stage.await(settings_->setThemeMode(ThemeMode::system), QStringLiteral("the system theme"));
    // The shown theme now depends on the desktop, so the next prepare() is made to set its own
    // again.
    themeShown_ = -1;
    prepareWindow(stage);
    router().go(QStringLiteral("/dashboard"));
    stage.advance(RouterView::kTransitionMs + 100);
    // The light picture is complete here; the dark one goes on to switch the desktop under the
    // open dashboard.
    if (!stage.isDark()) return;
    // Qt tells the window that the desktop's theme changed.
    desktop_->dark = true;
    QEvent themeChange(QEvent::ThemeChange);
    // Sent, not posted: the handlers have run by the time this returns, and they read the flag set
    // above.
    QCoreApplication::sendEvent(window_.get(), &themeChange);
}

}  // namespace nimbara::screens
