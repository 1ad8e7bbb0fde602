#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QWidget>

namespace nimbara {

// One icon glyph in a square box of the icon's size, optionally turned.
class IconView : public QWidget {
    Q_OBJECT
public:
    explicit IconView(IconGlyph glyph, double size = 24, QWidget* parent = nullptr);

    void setGlyph(IconGlyph glyph);
    IconGlyph glyph() const { return glyph_; }
    void setIconSize(double size);
    double iconSize() const { return size_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // Clockwise turn in turns (0.5 = upside down).
    void setTurns(double turns);
    double turns() const { return turns_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconGlyph glyph_;
    double size_;
    QColor color_;
    double turns_ = 0;
};

}  // namespace nimbara
