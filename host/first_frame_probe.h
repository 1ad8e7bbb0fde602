#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace nimbara {

// For the cold-start benchmark: when NIMBARA_BENCH_T0_NS is set, prints the
// nanoseconds from that instant (CLOCK_MONOTONIC, taken by the harness before exec)
// to the end of the window's first paint, then quits the application.
//
// With NIMBARA_BENCH_IDLE_MS also set it stays: once the window shows its idle page
// (the dashboard when NIMBARA_BENCH_IDLE_PAGE names its route, else the first frame
// itself) it waits that many milliseconds, prints the resident set size in KiB
// ("idle-rss-kb N"), and quits.
class FirstFrameProbe : public QObject {
public:
    static void installIfRequested(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrameProbe(qint64 t0, QWidget* window) : t0_(t0), window_(window) {}
    void waitForIdlePage();
    void reportIdle();

    qint64 t0_;
    QPointer<QWidget> window_;
    bool seen_ = false;
};

}  // namespace nimbara
