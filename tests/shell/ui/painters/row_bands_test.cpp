/*
 * Checks that splitting a draw into horizontal bands covers the area exactly and leaves the same
 * pixels as a single draw. The first test records the bands handed to the callback; the second
 * draws a scaled image and a gradient both ways and compares the results bit for bit. It also
 * counts the process's threads around the banded draw, since keeping the work on the calling
 * thread is the point of the bands.
 */
#include "app/shell/ui/painters/row_bands.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbara;

namespace {

QImage canvas(QSize logical, double ratio) {
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// A picture with detail in every row and column, drawn scaled as the landing's hero is.
QImage picture() {
    QImage source(384, 384, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 255));
    return source;
}

// Linux lists one directory per thread of the process here, so the number of entries is the number
// of live threads.
int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

TEST(RowBands, CoverTheAreaOnceInBandsThePaintingThreadKeeps) {
    const struct {
        QRectF area;
        double ratio;
    } cases[] = {
        {QRectF(0, 0, 300, 900), 1},     {QRectF(10, 37.5, 300, 301.25), 1}, {QRectF(0, 0, 300, 900), 2},
        {QRectF(0, 0.5, 120, 500), 1.5}, {QRectF(0, 0, 50, 10), 1},          {QRectF(0, 0, 50, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        QImage image = canvas(QSize(400, 1000), c.ratio);
        QPainter p(&image);
        // Each band must start where the last one ended, which rules out both gaps and overlaps.
        // The final value is then compared with the bottom of the area.
        double next = c.area.top();
        forEachRowBand(p, c.area, [&](const QRectF& band) {
            EXPECT_DOUBLE_EQ(band.top(), next);
            EXPECT_EQ(band.left(), c.area.left());
            EXPECT_EQ(band.width(), c.area.width());
            EXPECT_GT(band.height(), 0);
            // The limit is in device rows, so a higher ratio gives shorter logical bands: at ratio
            // 2 a band is at most 32 logical units high.
            EXPECT_LE(band.height() * c.ratio, 64);
            // Bands meet on whole rows, so a clip to one keeps no row twice and none out.
            if (band.bottom() < c.area.bottom()) {
                EXPECT_EQ(band.bottom(), std::floor(band.bottom()));
            }
            next = band.bottom();
        });
        // An area of height 0 must give no band at all, as a band without height would fail the
        // check above, so next stays at the top.
        EXPECT_DOUBLE_EQ(next, c.area.height() > 0 ? c.area.bottom() : c.area.top());
    }
}

TEST(RowBands, PaintTheSameAsOneDrawWithoutStartingThreads) {
    const QImage source = picture();
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QRectF target(12.5, 7, 301, 301);
        // Counted afresh for each ratio and before the single draw, because that draw may start
        // threads of its own, which would then be present in the next round.
        const int threadsBefore = threadCount();
        QImage banded = canvas(QSize(330, 320), ratio);
        {
            QPainter p(&banded);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            drawImageInRowBands(p, target, source);
            QLinearGradient wash(0, 0, 330, 320);
            wash.setColorAt(0, QColor(0, 0, 255, 60));
            wash.setColorAt(1, QColor(255, 0, 0, 60));
            forEachRowBand(p, QRectF(0, 0, 330, 320), [&](const QRectF& band) { p.fillRect(band, wash); });
        }
        EXPECT_EQ(threadCount(), threadsBefore);

        QImage whole = canvas(QSize(330, 320), ratio);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, source);
            QLinearGradient wash(0, 0, 330, 320);
            wash.setColorAt(0, QColor(0, 0, 255, 60));
            wash.setColorAt(1, QColor(255, 0, 0, 60));
            p.fillRect(QRectF(0, 0, 330, 320), wash);
        }
        EXPECT_EQ(banded, whole);
    }
}
