// One frame of each decorative painter at 1440x900, painted into an image as the
// raster paint engine does for a window.
#include "app/shell/ui/painters/arc_halo_painter.h"
#include "app/shell/ui/painters/connection_scene_painter.h"
#include "app/shell/ui/painters/ring_backdrop_painter.h"
#include "app/shell/ui/motion/view_animation.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace nimbara;

const QSize kFrame(1440, 900);

// The image is allocated once, outside the timed loop, so an iteration covers opening the
// QPainter, painting and ending it, but not the allocation.
void paintFrame(benchmark::State& state, const CustomPainter& painter) {
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(kFrame));
        // Ends painting before the pixels are read below; the destructor would run only at the
        // closing brace.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // One item is one frame, so the reported items per second read as frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_ConnectionScenePainter(benchmark::State& state) {
    // Arg(0) passes false and Arg(1) true, giving two separately reported results.
    paintFrame(state, ConnectionScenePainter(state.range(0) != 0));
}
BENCHMARK(BM_ConnectionScenePainter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RingBackdropPainter(benchmark::State& state) {
    paintFrame(state, RingBackdropPainter(RingBackdropPainter::defaultAccent, state.range(0) != 0));
}
BENCHMARK(BM_RingBackdropPainter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ArcHaloPainter(benchmark::State& state) {
    ViewAnimation phase(1000);
    // Set once before timing, so each iteration paints the same phase; `phase` is passed by
    // address and must outlive the painter.
    phase.setValue(0.3);
    paintFrame(state, ArcHaloPainter(&phase));
}
BENCHMARK(BM_ArcHaloPainter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin while being constructed. A
    // non-empty value from the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
