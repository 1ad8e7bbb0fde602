// Nimbara: the host program. Creates the window, which creates the engine and loads App.
#include "host/first_frame_probe.h"
#include "host/font_warmup.h"
#include "host/main_ui_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMain, "nimbara.host")

namespace {

// Installed next to the host in the bundle; in the build tree at its build path.
QString appLibraryPath() {
    const QString bundled = QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/libnimbara-app.so");
    if (QFileInfo::exists(bundled)) return QDir::cleanPath(bundled);
    return QStringLiteral(NIMBARA_APP_LIBRARY_PATH);
}

void runApp(nimbara::Engine& engine) {
    static QLibrary library;  // stays loaded for the life of the process
    library.setFileName(appLibraryPath());
    using Entry = void (*)(nimbara::Engine*);
    auto entry = reinterpret_cast<Entry>(library.resolve("nimbara_app_main"));
    if (!entry) {
        qCCritical(lcMain).noquote() << "cannot start App:" << library.errorString();
        return;
    }
    entry(&engine);
}

}  // namespace

int main(int argc, char** argv) {
    nimbara::FontWarmup fontWarmup;
    QApplication app(argc, argv);
    fontWarmup.applicationReady();
    QApplication::setApplicationName(QStringLiteral("Nimbara"));
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    nimbara::AppDelegate::apply();

    nimbara::MainUiWindow window(runApp);
    // Measured to App's first frame, not to the empty window painted before it.
    if (nimbara::FirstFrameProbe* probe = nimbara::FirstFrameProbe::createIfRequested(&window))
        QObject::connect(&window, &nimbara::MainUiWindow::appFrameShown, probe, &nimbara::FirstFrameProbe::frameShown);
    window.show();
    const int code = app.exec();
    fontWarmup.finish();
    return code;
}
