#pragma once

#include <functional>
#include <vector>

// The toolkit engine that App runs in: the two ends of the channel messenger, the root
// view slot and access to the plugin registry. The host creates one per process.
//
// Host:
//   Engine engine;                                      // Engine::current() is now &engine
//   UiBridge bridge; bridge.setup(engine.hostMessenger());
//   QObject::connect(&engine, &Engine::rootViewChanged, &window, [&](QWidget* view) {
//       window.setCentralWidget(view);                   // the window takes the view over
//   });
//   engine.registerPlugin<Clipboard>(std::make_shared<LinuxClipboard>());
// App:
//   Engine* engine = Engine::current();
//   MethodChannel core(engine->appMessenger(), "com.torvane.nimbara/core");
//   engine->setRootView(new AppRoot);
//
// A root view that has no parent widget belongs to the engine (deleted with it, or when
// it is replaced); once the host puts it into a window, the window owns it.
// Plugins go to the one process-wide registry (platform/seams/plugin_registry.h).

#include "platform/seams/plugin_registry.h"
#include "platform/toolkit/binary_messenger.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace nimbara {

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // The engine App runs in: the one created last and not yet destroyed.
    static Engine* current();

    // The host serves its channels on this end...
    BinaryMessenger& hostMessenger() { return *hostMessenger_; }
    // ...and App calls and listens on this one.
    BinaryMessenger& appMessenger() { return *appMessenger_; }

    void setRootView(QWidget* view);
    QWidget* rootView() const { return rootView_; }

    // First frame. A host that shows a window calls expectFrames() before it runs
    // App and markFirstFrame() once the window's first frame is on screen. Work
    // that must not hold up that frame goes through afterFirstFrame(): it runs later
    // on the event loop, after the first frame (at once, still queued, when no
    // window is expected).
    void expectFrames() { expectsFrames_ = true; }
    void markFirstFrame();
    bool firstFrameDone() const { return firstFrameDone_; }
    void afterFirstFrame(std::function<void()> work);

    template <typename T>
    void registerPlugin(std::shared_ptr<T> plugin) {
        nimbara::registerPlugin<T>(std::move(plugin));
    }

signals:
    void rootViewChanged(QWidget* view);

private:
    std::unique_ptr<BinaryMessenger> hostMessenger_;
    std::unique_ptr<BinaryMessenger> appMessenger_;
    QPointer<QWidget> rootView_;
    bool expectsFrames_ = false;
    bool firstFrameDone_ = false;
    std::vector<std::function<void()>> afterFirstFrame_;
};

}  // namespace nimbara
