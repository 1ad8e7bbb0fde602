#pragma once

#include <QColor>
#include <QWidget>

namespace nimbara {

// A dialog drawn inside the window: a tinted barrier over all of it with a card in
// the middle. A tap on the barrier (pressed and released outside the card), Escape
// or Back dismisses it; it follows the window's size.
class BarrierOverlay : public QWidget {
    Q_OBJECT
public:
    virtual QWidget* card() const = 0;
    virtual void dismiss() = 0;

protected:
    BarrierOverlay(QWidget* window, QColor barrier);
    // Call at the end of the subclass's constructor, once the card exists.
    void followWindow();
    // Places the card for the overlay's current size.
    virtual void relayout() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor barrier_;
    bool barrierPressed_ = false;
};

}  // namespace nimbara
