#pragma once

#include <QObject>

class QWidget;

namespace nimbara {

// For the cold-start benchmark: when NIMBARA_BENCH_T0_NS is set, prints the
// nanoseconds from that instant (CLOCK_MONOTONIC, taken by the harness before exec)
// to the end of the window's first paint, then quits the application.
class FirstFrameProbe : public QObject {
public:
    static void installIfRequested(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstFrameProbe(qint64 t0) : t0_(t0) {}
    qint64 t0_;
    bool seen_ = false;
};

}  // namespace nimbara
