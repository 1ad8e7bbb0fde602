#pragma once

#include "platform/seams/build_settings.h"

#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace nimbara {
class AppRoot;
class AppRouter;
class MainUiWindow;
class SettingsProvider;
namespace sim {
class Simulator;
}
}  // namespace nimbara

namespace nimbara::screens {

class Stage;

// The whole app as a user starts it: the host's window with App in it, against an
// in-process simulator that discovery finds through its seed sources. Made once per
// scene: the first landing makes a guest account, and every place is open after it.
class HostedApp {
public:
    explicit HostedApp(Stage& stage);
    ~HostedApp();
    HostedApp(const HostedApp&) = delete;
    HostedApp& operator=(const HostedApp&) = delete;

    AppRouter& router();
    AppRoot& root() { return *root_; }
    sim::Simulator& simulator() { return *simulator_; }

    // The host's window in the stage's theme and size, with nothing left over from
    // the state before (the landing's exit run, a dialog), photographed.
    void prepare(Stage& stage);
    // The landing view as its first checks turn ready: the clock is held before its
    // leave begins.
    void showLanding(Stage& stage);
    // The place at `location`, its transition done.
    void go(Stage& stage, const QString& location);
    // The dashboard in the "System" theme: in the light picture as the desktop is
    // light, in the dark one after the desktop turned dark while it showed.
    void followDesktop(Stage& stage);

private:
    class Desktop;
    void prepareWindow(Stage& stage);
    void finishLanding(Stage& stage);

    BuildSettings saved_;
    std::shared_ptr<void> savedBrightness_;
    std::shared_ptr<Desktop> desktop_;
    QList<QWidget*> windowsBefore_;
    std::unique_ptr<sim::Simulator> simulator_;
    std::unique_ptr<MainUiWindow> window_;
    AppRoot* root_ = nullptr;
    SettingsProvider* settings_ = nullptr;
    int themeShown_ = -1;  // 0 light, 1 dark
};

}  // namespace nimbara::screens
