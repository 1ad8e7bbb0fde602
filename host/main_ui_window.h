#pragma once

#include "host/store_kit_bridge.h"
#include "host/ui_bridge.h"
#include "host/window_geometry.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace nimbara {

// The one window: it creates the engine that runs App, the bridges that serve App's
// channels, shows App's root view, sizes itself from the screen and serves the
// window-title channel.
class MainUiWindow : public QWidget {
    Q_OBJECT
public:
    // Starts App through `runApp` (the host loads libnimbara-app.so there).
    using AppRunner = std::function<void(Engine&)>;
    explicit MainUiWindow(AppRunner runApp, QWidget* parent = nullptr);
    ~MainUiWindow() override;

    Engine& engine() { return *uiEngine_; }
    // Whether App's root view has been on screen (painted and flushed).
    bool isAppFrameShown() const { return appFrameShown_; }
    bool quarterScreenMinSizeEnabled() const { return quarterScreenMinSizeEnabled_; }

    static std::optional<window_geometry::ScreenFrames> framesOf(const QScreen* screen);

signals:
    // App's first frame: its root view painted for the first time and flushed. The
    // engine's first frame is marked at the same moment.
    void appFrameShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void awake(const AppRunner& runApp);
    void applyPlacement();
    void installScreenChangeObserver();
    // The screen's minimum, without touching the window's size: a widget's minimum above
    // its size would grow it, so the minimum holds the current size until the user
    // enlarges the window, then follows up to the screen's.
    void setScreenMinimum(QSize minimum);
    void registerPlugins();
    void handleBranding(const MethodCall& call, const MethodReply& reply);
    QScreen* screenOrPrimary() const;

    std::optional<MethodChannel> brandingChannel_;
    std::unique_ptr<Engine> uiEngine_;
    std::unique_ptr<netext::NetextClient> netextClient_;
    std::unique_ptr<UiBridge> uiBridge_;
    std::unique_ptr<StoreKitBridge> storeKitBridge_;
    bool quarterScreenMinSizeEnabled_ = false;
    QSize screenMinimum_;  // what the window's screen asks for; the minimum follows it up to the size
    QPointer<QWidget> watchedRootView_;
    bool appFramePainted_ = false;
    bool appFrameShown_ = false;
    QMetaObject::Connection screenChangeObserver_;
};

// Quits the application when its last window closes.
class AppDelegate {
public:
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    static void apply();
};

}  // namespace nimbara
