#pragma once

#include "app/shell/ui/painters/custom_painter.h"

namespace nimbara {

// The backdrop under the home screen's connection view: one flat fill.
class ConnectionScenePainter : public CustomPainter {
public:
    explicit ConnectionScenePainter(bool darkMode) : darkMode_(darkMode) {}

    bool darkMode() const { return darkMode_; }

    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const CustomPainter& previous) const override;

private:
    bool darkMode_;
};

}  // namespace nimbara
