#pragma once

#include "app/shell/ui/painters/custom_painter.h"

#include <QColor>

namespace nimbara {

// The landing view's backdrop: a diagonal wash and five thin rings around a point
// left of centre.
class RingBackdropPainter : public CustomPainter {
public:
    static inline const QColor defaultAccent{0xE3, 0x2A, 0x77};

    RingBackdropPainter(QColor accent, bool darkMode) : accent_(accent), darkMode_(darkMode) {}

    QColor accent() const { return accent_; }
    bool darkMode() const { return darkMode_; }

    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const CustomPainter& previous) const override;

private:
    QColor accent_;
    bool darkMode_;
};

}  // namespace nimbara
