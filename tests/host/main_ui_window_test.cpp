/*
 * Checks the host's main window together with the packaging and bridge classes behind it. The
 * window tests build a MainUiWindow, reach it through its engine's message channels or hand it a
 * root view, and run the event loop until the effect shows. The packaging and bridge tests work on
 * bundle folders made up in temporary directories. Environment variables set before main() keep
 * the service out of reach, and the plugin registry is shared by the whole process. One test
 * starts this same program again to get two screens of known size.
 */
#include "host/main_ui_window.h"
#include "host/packaging.h"
#include "host/ui_bridge.h"

#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/url_launcher.h"
#include "platform/toolkit/method_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/test_support.h"

// The windows of these tests must not reach or start a real VPN service.
static const bool kNoVpnService = [] {
    // This runs while the file's static objects are initialized, before any test can build a
    // window. The process started for the two-screen test inherits these values.
    qputenv("NIMBARA_NETEXTD", "none");
    qputenv("NIMBARA_NETEXT_SOCKET", "/nonexistent/nimbara-test/netextd.sock");
    qputenv("NIMBARA_STOREKIT_ROOT", "/nonexistent/nimbara-test/storekit");
    return true;
}();

using namespace nimbara;

namespace {
// Speaks from the app's side of the engine, so a request takes the same way to the host as one
// from the app, and waits until the answer has come back.
MethodResult call(Engine& engine, const QString& channel, const QString& method, EncodableValue args = {}) {
    const MethodChannel client(engine.appMessenger(), channel);
    return test::await(client.invokeMethod(method, std::move(args)));
}
}  // namespace

TEST(MainUiWindow, ServesTheCoreAndStorekitChannels) {
    // Null means that no app start-up is run, so the channels below are served by the window
    // itself and do not depend on an app view.
    MainUiWindow window(nullptr);
    EXPECT_TRUE(call(window.engine(), "com.torvane.nimbara/core", "getDistributionChannel").isSuccess());
    EXPECT_EQ(call(window.engine(), "com.torvane.nimbara/storekit", "isAvailable").value(), EncodableValue(true));
}

TEST(MainUiWindow, WindowTitleChannel) {
    MainUiWindow window(nullptr);
    Engine& engine = window.engine();
    const QString branding = QStringLiteral("torvane/branding");

    EXPECT_TRUE(call(engine, branding, "setTitle", QStringLiteral("  Nimbara VPN ")).isSuccess());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("  Nimbara VPN "));  // used unchanged

    struct Bad {
        const char* name;
        EncodableValue argument;
    };
    // Only a string that is not empty counts as a title. An empty one, a null, a map that merely
    // contains a title and a number get the same error, with no details.
    const Bad bad[] = {{"empty", QString()}, {"missing", nullptr}, {"map", EncodableMap{{"title", "x"}}}, {"number", 3}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const MethodResult r = call(engine, branding, "setTitle", b.argument);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.failure()->code, QStringLiteral("invalid_title"));
        EXPECT_EQ(r.failure()->message, QStringLiteral("A title is required"));
        EXPECT_TRUE(r.failure()->details.isNull());
    }
    // The title from the good call is still there, so the rejected calls changed nothing.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("  Nimbara VPN "));
    EXPECT_TRUE(call(engine, branding, "setIcon").isNotImplemented());
}

TEST(MainUiWindow, SizesFromTheScreenAndShowsTheRootView) {
    QWidget* shown = nullptr;
    MainUiWindow window([&](Engine& engine) {
        shown = new QLabel(QStringLiteral("root"));
        engine.setRootView(shown);
    });
    // Nothing has been shown or spun yet, so the callback must have run inside the constructor.
    // The parent check that follows also settles ownership: Qt deletes a child widget with its
    // window.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parentWidget(), &window);

    // The expected sizes are worked out from the screen the test happens to run on, so no fixed
    // screen size is assumed.
    const auto frames = MainUiWindow::framesOf(QGuiApplication::primaryScreen());
    const window_geometry::Placement p = window_geometry::initialPlacement(frames);
    EXPECT_EQ(window.size(), p.contentSize.toSize());
    // A placement can come without a minimum; when it has one, the quarter-screen rule is on and
    // the maximize button is gone.
    if (p.minimumSize) {
        EXPECT_EQ(window.minimumSize(), p.minimumSize->toSize());
        EXPECT_TRUE(window.quarterScreenMinSizeEnabled());
        EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    }
}

// Needs a window that has been shown, since windowHandle() is null before the native window
// exists. Moving alone may not change the screen the window is assigned to, so it is then set
// directly, and the result tells whether that worked.
static bool moveToScreen(QWidget& window, QScreen* screen) {
    window.move(screen->geometry().topLeft() + QPoint(40, 40));
    QCoreApplication::processEvents();
    if (window.windowHandle()->screen() != screen) window.windowHandle()->setScreen(screen);
    QCoreApplication::processEvents();
    return window.windowHandle()->screen() == screen;
}

// Moving the window to another screen changes only its minimum size: a window smaller
// than the new screen's minimum keeps its size, and the minimum follows it up as the
// user enlarges it. Runs again in a process of its own on two offscreen screens.
TEST(MainUiWindow, MovingToAnotherScreenChangesOnlyTheMinimumSize) {
    constexpr const char* kInside = "NIMBARA_TEST_TWO_SCREENS";
    // The variable tells the two runs apart. The outer one writes the screen file, starts this
    // program again and judges its output; the inner one finds the variable set and goes on to the
    // real checks.
    if (qEnvironmentVariableIsEmpty(kInside)) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.path() + "/screens.json";
        {
            // The inner braces close the file, and so write it out, before the other process reads
            // it.
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"screens": [
                {"name": "small", "x": 0, "y": 0, "width": 1456, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                {"name": "large", "x": 1456, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kInside, "1");
        // Qt picks its platform when the application object is created, so the screens can only be
        // chosen for a new process.
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        QProcess inner;
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=MainUiWindow.MovingToAnotherScreenChangesOnlyTheMinimumSize"});
        ASSERT_TRUE(inner.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(inner.readAll());
        // This must come before the exit code is looked at: a skipped test also exits with 0 and
        // would pass for a success.
        if (output.contains("[  SKIPPED ]")) GTEST_SKIP() << output.toStdString();
        EXPECT_TRUE(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0) << output.toStdString();
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) GTEST_SKIP() << "the offscreen platform gave " << screens.size() << " screen(s)";
    MainUiWindow window(nullptr);
    window.show();
    ASSERT_TRUE(window.windowHandle());
    QScreen* small = nullptr;
    QScreen* large = nullptr;
    // The small screen is known by its width of 1456, and a screen of another width is taken as
    // the large one. The checks below make sure that both were found.
    for (QScreen* s : screens) (s->geometry().width() == 1456 ? small : large) = s;
    ASSERT_TRUE(small && large);
    ASSERT_EQ(large->geometry().size(), QSize(2560, 1600));
    ASSERT_TRUE(moveToScreen(window, small));

    // Half of 1456 by half of 900, a quarter of the screen's area.
    EXPECT_EQ(window.minimumSize(), QSize(728, 450));
    window.resize(728, 450);  // the user shrank it to the small screen's minimum
    ASSERT_TRUE(test::spinUntil([&] { return window.size() == QSize(728, 450); }));

    ASSERT_TRUE(moveToScreen(window, large));
    EXPECT_EQ(window.size(), QSize(728, 450));
    // The large screen's own minimum is 1294 by 800, as seen below. Applied at once it would force
    // the window to grow, so it is held at the current size.
    EXPECT_EQ(window.minimumSize(), QSize(728, 450));
    // Enlarged by the user: the minimum rises with it, up to the large screen's.
    window.resize(1000, 618);
    ASSERT_TRUE(test::spinUntil([&] { return window.size() == QSize(1000, 618); }));
    // Both sides are still below 1294 by 800, so the minimum equals the new size and the user
    // cannot shrink the window back.
    EXPECT_EQ(window.minimumSize(), QSize(1000, 618));
    window.resize(1600, 989);
    ASSERT_TRUE(test::spinUntil([&] { return window.size() == QSize(1600, 989); }));
    // Now both sides are past the large screen's minimum, which caps the rise. The height is half
    // of 1600; the width is not half of 2560, but close to 800 × 728 / 450.
    EXPECT_EQ(window.minimumSize(), QSize(1294, 800));

    // Back on the small screen: its minimum again, the size left alone.
    ASSERT_TRUE(moveToScreen(window, small));
    EXPECT_EQ(window.minimumSize(), QSize(728, 450));
    // 1600 by 989 is larger than this 1456 by 900 screen, and the window is still not shrunk to
    // fit.
    EXPECT_EQ(window.size(), QSize(1600, 989));
}

TEST(MainUiWindow, RegistersThePlatformPlugins) {
    // The registry may hold plugins from earlier tests; emptied first, it can only contain what
    // this window registers.
    PluginRegistry::clear();
    MainUiWindow window(nullptr);
    EXPECT_TRUE(PluginRegistry::find(typeid(Connectivity)));
    EXPECT_TRUE(PluginRegistry::find(typeid(UrlLauncher)));
}

TEST(Packaging, DistributionFollowsTheExtensionInsideTheBundle) {
    QTemporaryDir tmp;
    const QString app = tmp.path() + "/Nimbara.app";
    QDir().mkpath(app + "/Contents/MacOS");
    {
        QFile info(app + "/Contents/Info.json");
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(R"({"CFBundleIdentifier": "com.torvane.nimbara.direct", "CFBundleDisplayName": "Nimbara"})");
    }
    // The executable itself is never created: the bundle is worked out from the path and from the
    // Info.json written above.
    const Bundle bundle = Bundle::forExecutable(app + "/Contents/MacOS/nimbara");
    EXPECT_EQ(bundle.path(), QDir::cleanPath(app));
    EXPECT_EQ(bundle.infoText("CFBundleDisplayName"), QStringLiteral("Nimbara"));

    Packaging appStore(bundle);
    EXPECT_EQ(appStore.sysexProviderBundleId(), QStringLiteral("com.torvane.nimbara.direct.hollowgate"));
    EXPECT_EQ(appStore.distributionChannel(), QStringLiteral("appstore"));

    // The folder's name is the provider identifier checked above plus ".systemextension". Its
    // presence alone turns the channel from "appstore" to "direct".
    QDir().mkpath(app + "/Contents/Library/SystemExtensions/com.torvane.nimbara.direct.hollowgate.systemextension");
    // A second object is made after the folder was added. The first one has already given its
    // answer, and an answer once given is kept.
    Packaging direct(bundle);
    EXPECT_EQ(direct.distributionChannel(), QStringLiteral("direct"));
    // Decided once per process: a later change of the bundle does not flip it.
    QDir(app + "/Contents/Library").removeRecursively();
    EXPECT_EQ(direct.distributionChannel(), QStringLiteral("direct"));

    // Outside a bundle, the executable's folder is the bundle and has no identifier.
    Packaging bare(Bundle::forExecutable(tmp.path() + "/nimbara"));
    EXPECT_EQ(bare.sysexProviderBundleId(), QStringLiteral("com.torvane.nimbara.hollowgate"));
}

TEST(UiBridge, AnswersTheDistributionChannelAndNothingElseYet) {
    QTemporaryDir tmp;
    // This bundle has no Info.json, so the folder must carry the default identifier for the
    // channel to come out as "direct".
    QDir().mkpath(tmp.path() + "/Contents/Library/SystemExtensions/com.torvane.nimbara.hollowgate.systemextension");
    Packaging direct(Bundle::at(tmp.path()));
    Engine engine;
    netext::NetextClient client(QStringLiteral("com.torvane.nimbara"));
    // Nothing listens at this path and no daemon program is set, so both calls below have to be
    // answered without a service.
    client.setSocketPath((tmp.path() + "/no-service.sock").toStdString());
    client.setDaemonProgram({});
    UiBridge bridge(direct, client);
    bridge.setup(engine.hostMessenger());
    const QString core = QStringLiteral("com.torvane.nimbara/core");
    EXPECT_EQ(call(engine, core, "getDistributionChannel").value().asString(), QStringLiteral("direct"));
    EXPECT_TRUE(call(engine, core, "selectOutbound").isNotImplemented());
}

TEST(MainUiWindow, AppWorkDeferredToTheFirstFrameRunsOnlyAfterThePaint) {
    bool ran = false;
    MainUiWindow window([&](Engine& engine) {
        engine.afterFirstFrame([&] { ran = true; });
        engine.setRootView(new QLabel(QStringLiteral("App")));
    });
    // Events run, but a window that is not shown gets no paint, so the deferred work must still be
    // waiting.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);  // nothing painted yet
    window.show();
    EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    EXPECT_TRUE(window.engine().firstFrameDone());
    EXPECT_TRUE(window.isAppFrameShown());
}

namespace {
// Counts the window's paints from outside. Returning false lets the event go on to the window,
// which would otherwise not be painted.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

TEST(MainUiWindow, TheFirstFrameIsTheFirstThatShowsAppsViewNotTheEmptyWindow) {
    // App hands its view over only after awaiting its start-up steps, so the window
    // is painted once without it; deferred work must wait for App's own frame.
    Engine* appEngine = nullptr;
    bool ran = false;
    MainUiWindow window([&](Engine& engine) {
        // Kept so that the view can be handed over later, outside the callback. The pointer is
        // good for as long as the window lives.
        appEngine = &engine;
        engine.afterFirstFrame([&] { ran = true; });
    });
    int shown = 0;
    QObject::connect(&window, &MainUiWindow::appFrameShown, [&] { ++shown; });
    PaintCounter counter;
    window.installEventFilter(&counter);
    window.show();
    // A first paint without a view has to happen before the negative checks mean anything. The
    // filter sees the event before the window does, so the events run next let the paint's
    // consequences follow.
    ASSERT_TRUE(test::spinUntil([&] { return counter.paints > 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(window.engine().firstFrameDone());
    EXPECT_FALSE(window.isAppFrameShown());

    appEngine->setRootView(new QLabel(QStringLiteral("App")));
    EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    EXPECT_TRUE(window.isAppFrameShown());
    // Later frames and later views are not first frames.
    appEngine->setRootView(new QLabel(QStringLiteral("App again")));
    // repaint() paints at once, and the rounds of events after it give a wrongly repeated signal
    // time to arrive before the count is checked.
    window.repaint();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
}
