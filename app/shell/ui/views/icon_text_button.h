#pragma once

#include <QPushButton>

class QPainter;

namespace nimbara {

// A push button with an icon beside its text that keeps the two together in a
// right-to-left layout. The common style asks for a right-aligned text there, which a
// right-to-left painter mirrors once more: the text lands at the far left and the icon
// alone in the middle. Here the style draws the panel (style sheets included) and the
// text in a box of its own width, the icon leading it, the pair centred.
class IconTextButton : public QPushButton {
    Q_OBJECT
public:
    explicit IconTextButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintFocusRing(QPainter& painter);
};

}  // namespace nimbara
