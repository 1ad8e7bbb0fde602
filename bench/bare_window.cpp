// The yardstick for the cold-start measurement: a bare Qt Widgets window.
#include <QApplication>
#include <QLabel>

#include "host/first_frame_probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("bare window"));
    window.resize(836, 517);
    nimbara::FirstFrameProbe::installIfRequested(&window);
    window.show();
    return app.exec();
}
