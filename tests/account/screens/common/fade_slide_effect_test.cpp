// The fade-and-slide effect looks as the whole view drawn at its opacity and offset,
// whatever part of it a frame shows, and a frame redraws only the children in that part.
#include "app/account/screens/common/fade_slide_effect.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbara {
namespace {

// A child with antialiased edges in a colour that changes between frames.
class Swatch : public QWidget {
public:
    Swatch(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {}
    void setColour(QColor colour) {
        colour_ = colour;
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), colour_.lighter(140));
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }

private:
    QColor colour_;
};

// The plain way: Qt's pixmap of the whole view on every frame, drawn at the opacity
// and offset.
class WholeViewEffect : public QGraphicsEffect {
public:
    WholeViewEffect(double opacity, QPointF offset) : opacity_(opacity), offset_(offset) {}
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.united(rect.translated(offset_)); }

protected:
    void draw(QPainter* painter) override {
        QPoint origin;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, NoPad);
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_);
        painter->drawPixmap(QPointF(origin) + offset_, pixmap);
        painter->restore();
    }

private:
    double opacity_;
    QPointF offset_;
};

// A window with a background and a view of 4 x 3 swatches (40 px each) at (20, 30).
struct Scene {
    QWidget window;
    QWidget* view = nullptr;
    std::vector<Swatch*> swatches;

    Scene() {
        window.resize(240, 200);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(250, 240, 200));
        window.setPalette(palette);
        view = new QWidget(&window);
        view->setGeometry(20, 30, 160, 120);
        for (int i = 0; i < 12; ++i) {
            auto* swatch = new Swatch(view, QColor::fromHsv(i * 30, 200, 200));
            swatch->setGeometry((i % 4) * 40, (i / 4) * 40, 40, 40);
            swatches.push_back(swatch);
        }
        window.show();
    }
    void recolour(int shift) {
        for (int i = 0; i < int(swatches.size()); ++i)
            swatches[i]->setColour(QColor::fromHsv((i * 30 + shift) % 360, 180, 160));
    }
    // The window's `part` as a frame paints it, at `ratio` device pixels per pixel.
    QImage shot(QRect part, qreal ratio) {
        QImage image(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        window.render(&image, QPoint(), QRegion(part));
        return image;
    }
};

struct Frame {
    const char* name;
    double opacity;
    QPointF offset;
    QRect part;  // of the window; the whole of it when empty
    qreal ratio;
};

TEST(FadeSlideEffect, LooksAsTheWholeViewDrawnAtItsOpacityAndOffsetWhateverPartAFrameShows) {
    const Frame frames[] = {
        {"whole, fading in place", 0.45, {0, 0}, {}, 1},
        {"whole, rising from a fractional offset", 0.3, {0, 23.6}, {}, 1},
        {"a part, sliding in from the right", 0.7, {41.3, 0}, {50, 40, 70, 50}, 1},
        {"a part below the view's place, where only the slide brings it", 0.6, {0, 37.5}, {60, 150, 90, 30}, 1},
        {"a part at twice the device pixels", 0.5, {0, 12.5}, {25, 35, 90, 60}, 2},
        {"a part beside the view", 0.8, {0, 10}, {190, 0, 50, 200}, 1},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        const QRect part = frame.part.isEmpty() ? QRect(0, 0, 240, 200) : frame.part;
        Scene faded;
        auto* effect = FadeSlideEffect::install(faded.view);
        effect->set(frame.opacity, frame.offset);
        faded.shot(QRect(0, 0, 240, 200), frame.ratio);  // what an earlier frame kept
        faded.recolour(100);
        const QImage actual = faded.shot(part, frame.ratio);

        Scene plain;
        plain.view->setGraphicsEffect(new WholeViewEffect(frame.opacity, frame.offset));
        plain.recolour(100);
        const QImage expected = plain.shot(part, frame.ratio);

        ASSERT_EQ(actual.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                if (actual.pixel(x, y) != expected.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST(FadeSlideEffect, AFrameRedrawsOnlyTheChildrenInThePartItShows) {
    Scene scene;
    auto* effect = FadeSlideEffect::install(scene.view);
    effect->set(0.5, QPointF(0, 8));
    for (Swatch* swatch : scene.swatches) swatch->paints = 0;
    // The view's top-left swatch moved down by the offset: window (20, 38) to (60, 78).
    scene.shot(QRect(25, 45, 20, 20), 1);
    EXPECT_GT(scene.swatches[0]->paints, 0);
    for (int i : {2, 3, 6, 7, 10, 11}) EXPECT_EQ(scene.swatches[i]->paints, 0) << "swatch " << i;
}

}  // namespace
}  // namespace nimbara
