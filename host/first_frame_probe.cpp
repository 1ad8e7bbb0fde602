/*
 * Measures startup against an instant given in the environment and prints each result to stdout on
 * a line of its own. Control comes to frameShown(), from the paint filter or from the caller, and
 * then either quits or goes on through waitForIdlePage() to reportIdle(), which quits. The waiting
 * is done with timers, so the event loop keeps running and the window can go on loading.
 */
#include "host/first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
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

// VmRSS of this process, in KiB; -1 when it cannot be read.
long long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line "VmRSS:  51200 kB" loses its six-character tag and the padding, and the part before
    // the next space gives 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Several widgets may carry the name; one that exists but is hidden does not count.
bool showsPage(const QWidget* window, const QString& name) {
    for (const QWidget* w : window->findChildren<QWidget*>(name))
        if (w->isVisible()) return true;
    return false;
}
}  // namespace

FirstFrameProbe* FirstFrameProbe::createIfRequested(QWidget* window) {
    bool ok = false;
    // An unset variable and one that is no integer both clear `ok`, so neither starts a
    // measurement.
    const qint64 t0 = qEnvironmentVariable("NIMBARA_BENCH_T0_NS").toLongLong(&ok);
    if (!ok) return nullptr;
    return new FirstFrameProbe(t0, window);
}

void FirstFrameProbe::installIfRequested(QWidget* window) {
    if (FirstFrameProbe* probe = createIfRequested(window)) window->installEventFilter(probe);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The frame is on screen once this paint has been flushed: the next turn of the loop.
        QTimer::singleShot(0, this, [this] { frameShown(); });
    }
    return QObject::eventFilter(watched, event);
}

void FirstFrameProbe::frameShown() {
    if (seen_) return;
    seen_ = true;
    std::printf("first-frame-ns %lld\n", static_cast<long long>(monotonicNs() - t0_));
    // Output to a pipe is buffered in blocks; flushing lets a reader see the line now.
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("NIMBARA_BENCH_IDLE_MS"))
        waitForIdlePage();
    else
        QCoreApplication::exit(0);
}

void FirstFrameProbe::waitForIdlePage() {
    const QString page = qEnvironmentVariable("NIMBARA_BENCH_IDLE_PAGE");
    if (page.isEmpty() || (window_ && showsPage(window_, page))) {
        if (!page.isEmpty()) {
            std::printf("idle-page-ns %lld\n", static_cast<long long>(monotonicNs() - t0_));
            std::fflush(stdout);
        }
        QTimer::singleShot(qEnvironmentVariableIntValue("NIMBARA_BENCH_IDLE_MS"), this, [this] { reportIdle(); });
        return;
    }
    // Checks by polling, so the idle-page time can be about 50 ms late.
    QTimer::singleShot(50, this, [this] { waitForIdlePage(); });
}

void FirstFrameProbe::reportIdle() {
    std::printf("idle-rss-kb %lld\n", residentKiB());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}  // namespace nimbara
