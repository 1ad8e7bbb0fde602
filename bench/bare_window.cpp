// The yardstick for the cold-start measurement: a bare Qt Widgets window, painted,
// at the size the host's window takes on the same screen.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "host/first_frame_probe.h"
#include "host/window_geometry.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("bare window"));
    std::optional<nimbara::window_geometry::ScreenFrames> frames;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frames = nimbara::window_geometry::ScreenFrames{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
    window.resize(nimbara::window_geometry::initialPlacement(frames).contentSize.toSize());
    nimbara::FirstFrameProbe::installIfRequested(&window);
    window.show();
    return app.exec();
}
