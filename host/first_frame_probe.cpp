#include "host/first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace nimbara {

namespace {
qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

void FirstFrameProbe::installIfRequested(QWidget* window) {
    bool ok = false;
    const qint64 t0 = qEnvironmentVariable("NIMBARA_BENCH_T0_NS").toLongLong(&ok);
    if (!ok) return;
    window->installEventFilter(new FirstFrameProbe(t0));
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !seen_) {
        seen_ = true;
        // The frame is on screen once this paint has been flushed: the next turn of the loop.
        QTimer::singleShot(0, this, [this] {
            std::printf("first-frame-ns %lld\n", static_cast<long long>(monotonicNs() - t0_));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nimbara
