#pragma once

#include "app/shell/ui/painters/custom_painter.h"

#include <QMetaObject>
#include <QWidget>

#include <memory>

namespace nimbara {

// Shows a CustomPainter over the widget's whole area. Replacing the painter repaints
// only when the new one says so; an animated painter repaints on every tick.
class PaintedView : public QWidget {
    Q_OBJECT
public:
    explicit PaintedView(std::unique_ptr<CustomPainter> painter, QWidget* parent = nullptr);

    void setPainter(std::unique_ptr<CustomPainter> painter);
    const CustomPainter* painter() const { return painter_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void listen();

    std::unique_ptr<CustomPainter> painter_;
    QMetaObject::Connection tick_;
};

}  // namespace nimbara
