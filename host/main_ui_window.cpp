#include "host/main_ui_window.h"

#include "host/bundle.h"
#include "host/host_plugins.h"
#include "platform/seams/plugin_registry.h"
#include "platform/toolkit/binary_messenger.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace nimbara {

namespace {
QSize toSize(const QSizeF& s) { return QSize(int(s.width()), int(s.height())); }
constexpr int kFirstFrameFallbackMs = 2000;
}  // namespace

void AppDelegate::apply() {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

MainUiWindow::MainUiWindow(AppRunner runApp, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Nimbara"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    awake(runApp);
}

MainUiWindow::~MainUiWindow() {
    QObject::disconnect(screenChangeObserver_);
    if (brandingChannel_) brandingChannel_->setMethodCallHandler({});
}

void MainUiWindow::awake(const AppRunner& runApp) {
    uiEngine_ = std::make_unique<Engine>();
    BinaryMessenger& messenger = uiEngine_->hostMessenger();
    // The system's VPN services live in nimbara-netextd, started detached when none runs.
    const QString appId = Bundle::main().identifier().isEmpty() ? QStringLiteral("com.torvane.nimbara") : Bundle::main().identifier();
    netextClient_ = std::make_unique<netext::NetextClient>(appId);
    netextClient_->setDaemonProgram(netext::NetextClient::defaultDaemonProgram(), {QStringLiteral("--detach")});
    UiBridge::Options bridgeOptions;
    // Nothing reaches the VPN service (or starts it) before App's first frame.
    Engine* engine = uiEngine_.get();
    bridgeOptions.scheduleLaunchWork = [engine](std::function<void()> work) { engine->afterFirstFrame(std::move(work)); };
    uiBridge_ = std::make_unique<UiBridge>(Packaging::current(), *netextClient_, std::move(bridgeOptions));
    uiEngine_->expectFrames();
    uiBridge_->setup(messenger);
    storeKitBridge_ = std::make_unique<StoreKitBridge>(std::make_shared<storekit::Store>(storekit::Store::defaultDirectory()));
    storeKitBridge_->setup(messenger);
    // A window that is never painted (started hidden or minimised) must not keep
    // App's deferred work waiting for ever.
    QTimer::singleShot(kFirstFrameFallbackMs, this, [this] { uiEngine_->markFirstFrame(); });

    // App's root view becomes the window's content as soon as App hands it over.
    // The first frame is the first one that shows it: the window is painted empty
    // before App has its view ready, and work deferred past the first frame must
    // not run ahead of App's own.
    connect(uiEngine_.get(), &Engine::rootViewChanged, this, [this](QWidget* view) {
        auto* layout = this->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* old = item->widget()) old->deleteLater();
            delete item;
        }
        if (watchedRootView_) watchedRootView_->removeEventFilter(this);
        watchedRootView_ = view;
        if (!view) return;
        layout->addWidget(view);
        if (!appFramePainted_) view->installEventFilter(this);
    });
    if (runApp) runApp(*uiEngine_);

    applyPlacement();
    if (auto name = Bundle::main().infoText(QStringLiteral("CFBundleDisplayName"))) setWindowTitle(*name);

    brandingChannel_.emplace(messenger, QStringLiteral("torvane/branding"));
    QPointer<MainUiWindow> self(this);
    brandingChannel_->setMethodCallHandler([self](const MethodCall& call, MethodReply reply) {
        if (!self) {
            if (call.method == QLatin1String("setTitle")) return reply.success();
            return reply.notImplemented();
        }
        self->handleBranding(call, reply);
    });
    registerPlugins();
}

void MainUiWindow::handleBranding(const MethodCall& call, const MethodReply& reply) {
    if (call.method != QLatin1String("setTitle")) return reply.notImplemented();
    const std::optional<QString> title = call.arguments.asString();
    if (!title || title->isEmpty()) return reply.error(QStringLiteral("invalid_title"), QStringLiteral("A title is required"));
    setWindowTitle(*title);
    reply.success();
}

QScreen* MainUiWindow::screenOrPrimary() const {
    if (QScreen* s = screen()) return s;
    return QGuiApplication::primaryScreen();
}

std::optional<window_geometry::ScreenFrames> MainUiWindow::framesOf(const QScreen* screen) {
    if (!screen) return std::nullopt;
    return window_geometry::ScreenFrames{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

void MainUiWindow::applyPlacement() {
    const auto frames = framesOf(screenOrPrimary());
    const window_geometry::Placement p = window_geometry::initialPlacement(frames);
    if (p.constrained) {
        quarterScreenMinSizeEnabled_ = true;
        screenMinimum_ = toSize(*p.minimumSize);
        setMinimumSize(screenMinimum_);
        installScreenChangeObserver();
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
    resize(toSize(p.contentSize));
    if (p.origin) move(int(std::lround(p.origin->x())), int(std::lround(p.origin->y())));
}

void MainUiWindow::installScreenChangeObserver() {
    if (screenChangeObserver_) return;
    // The native window exists only once shown; follow screen changes from then on.
    QWindow* handle = windowHandle();
    if (!handle) {
        create();
        handle = windowHandle();
    }
    if (!handle) return;
    QPointer<MainUiWindow> self(this);
    screenChangeObserver_ = connect(handle, &QWindow::screenChanged, this, [self](QScreen* screen) {
        if (!self || !self->quarterScreenMinSizeEnabled_) return;
        const QScreen* target = screen ? screen : QGuiApplication::primaryScreen();
        self->setScreenMinimum(toSize(window_geometry::quarterScreenContentMinSize(framesOf(target))));
    });
}

void MainUiWindow::setScreenMinimum(QSize minimum) {
    screenMinimum_ = minimum;
    setMinimumSize(minimum.boundedTo(size()));
}

bool MainUiWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == watchedRootView_ && !appFramePainted_) {
        appFramePainted_ = true;
        watched->removeEventFilter(this);
        // The frame reaches the screen when this paint is flushed, on the next turn.
        QTimer::singleShot(0, this, [this] {
            appFrameShown_ = true;
            uiEngine_->markFirstFrame();
            emit appFrameShown();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void MainUiWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!quarterScreenMinSizeEnabled_) return;
    // A window smaller than its screen's minimum: the minimum rises with it, never above.
    if (minimumSize() != screenMinimum_ && screenMinimum_.isValid()) {
        const QSize raised = screenMinimum_.boundedTo(size()).expandedTo(minimumSize());
        if (raised != minimumSize()) setMinimumSize(raised);
    }
    if (!event->spontaneous()) return;
    // Keep the golden-ratio aspect when the user drags a border: follow the width.
    const int wanted = int(std::lround(width() / window_geometry::kPhi));
    if (std::abs(height() - wanted) > 1) {
        QPointer<MainUiWindow> self(this);
        QTimer::singleShot(0, this, [self, wanted] {
            if (self) self->resize(self->width(), std::max(wanted, self->minimumHeight()));
        });
    }
}

void MainUiWindow::registerPlugins() {
    // Connectivity, device information, gallery, package information, share sheet,
    // preferences and URL launcher: the platform seams App reaches through the registry.
    registerHostPlugins();
}

}  // namespace nimbara
