/*
 * Renders a window onto a paint device whose engine stores each text run and discards the other
 * primitives. While the window renders, an event filter on the application notes the widget about
 * to paint, and the engine stamps that widget on the texts that follow. The hit test at the end
 * stands apart: it tells whether an unrelated view covers the centre of a text.
 */
#include "tools/screens/drawn_texts.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

namespace nimbara::screens {

namespace {

class TextRecordingEngine final : public QPaintEngine {
public:
    // Claims every feature so that QPainter passes its calls on and does not emulate a missing
    // one.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // The transform is flagged only when it changes, so it is kept for the texts that follow.
        if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    }
    void drawTextItem(const QPointF& point, const QTextItem& item) override {
        // `point` lies on the baseline: at y 20 with ascent 12 and descent 4 the box runs from 8
        // to 24.
        const QRectF local(point.x(), point.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.push_back({transform_.mapRect(local), item.text(), item.font(), painting});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

    std::vector<DrawnText> texts;
    QPointer<QWidget> painting;

private:
    QTransform transform_;
};

// Tells the engine which view paints: the one whose paint event is being sent.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(TextRecordingEngine& engine) : engine_(engine) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the widget gets its event, so the view is known by the time it
        // draws. Returning true below would swallow the event and the view would not paint.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) engine_.painting = static_cast<QWidget*>(watched);
        return false;
    }

private:
    TextRecordingEngine& engine_;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    TextRecordingDevice(QSize size, int dpi) : size_(size), dpi_(dpi) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    TextRecordingEngine& engine() const { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // 25.4 mm to the inch in whole numbers: 960 px at 96 dpi give 254 mm.
        case PdmWidthMM: return size_.width() * 254 / (dpi_ * 10);
        case PdmHeightMM: return size_.height() * 254 / (dpi_ * 10);
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return dpi_;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    int dpi_;
    mutable TextRecordingEngine engine_;
};

}  // namespace

std::vector<DrawnText> recordDrawnTexts(QWidget* window) {
    TextRecordingDevice device(window->size(), window->logicalDpiX());
    {
        // When the block ends the painter goes first, then the filter, both before the texts are
        // moved out.
        PaintWatch watch(device.engine());
        // As the picture's painter lays text out: in the window's writing direction
        // (a painter on a device of our own would leave it to each text).
        QPainter painter(&device);
        painter.setLayoutDirection(window->layoutDirection());
        // No offset, so the device's coordinates are the window's own.
        window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return std::move(device.engine().texts);
}

bool shownInWindow(QWidget* window, const QWidget* painter, const QRect& where) {
    QWidget* at = window->childAt(where.center());
    if (!at) at = window;
    // A view and its ancestors do not cover each other: a text centred on a child of its painter
    // counts as shown, one centred on a sibling sheet does not. With no known painter it counts as
    // shown.
    return !painter || at == painter || painter->isAncestorOf(at) || at->isAncestorOf(painter);
}

}  // namespace nimbara::screens
