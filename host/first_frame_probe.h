#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace nimbara {

// For the cold-start benchmark: when NIMBARA_BENCH_T0_NS is set, prints the
// nanoseconds from that instant (CLOCK_MONOTONIC, taken by the harness before exec)
// to the first frame on screen ("first-frame-ns N"), then quits the application.
// The first frame is the window's own first paint (installIfRequested), or the moment
// the caller reports with frameShown() (createIfRequested: a window whose content
// arrives after it is first painted).
//
// With NIMBARA_BENCH_IDLE_MS also set it stays: once the window shows its idle page
// (the dashboard when NIMBARA_BENCH_IDLE_PAGE names its route, else the first frame
// itself) it waits that many milliseconds, prints the resident set size in KiB
// ("idle-rss-kb N"), and quits.
class FirstFrameProbe : public QObject {
public:
    static void installIfRequested(QWidget* window);
    // Null when no measurement was asked for.
    static FirstFrameProbe* createIfRequested(QWidget* window);
    // The first frame is on screen; later calls are ignored.
    void frameShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrameProbe(qint64 t0, QWidget* window) : t0_(t0), window_(window) {}
    void waitForIdlePage();
    void reportIdle();

    qint64 t0_;
    QPointer<QWidget> window_;
    bool painted_ = false;
    bool seen_ = false;
};

}  // namespace nimbara
