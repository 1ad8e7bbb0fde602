#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace nimbara {

class FocusTrap;

// A dialog drawn inside the window: a tinted barrier over all of it with a card in
// the middle. A tap on the barrier (pressed and released outside the card), Escape
// or Back dismisses it; it follows the window's size. The card's drop shadow is
// painted by the overlay from a blurred image made once per card size: a graphics
// effect on the card would render the whole card again and blur it on every frame
// of anything animating beneath it. While shown on top it keeps the keyboard: Tab
// cycles through the card's controls, and the focus goes back where it was when it
// is hidden.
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

    struct CardShadow {
        double blurRadius = 0;
        QPointF offset;
        QColor color;
        double cornerRadius = 0;
    };
    void setCardShadow(const CardShadow& shadow);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    const QImage& shadowImage(const QSize& cardSize, double dpr);

    QColor barrier_;
    FocusTrap* trap_;
    bool barrierPressed_ = false;
    std::optional<CardShadow> shadow_;
    QImage shadowImage_;
    QSize shadowCardSize_;
    double shadowDpr_ = 0;
};

}  // namespace nimbara
