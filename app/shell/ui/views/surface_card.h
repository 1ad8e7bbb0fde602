#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

namespace nimbara {

// A rounded surface card with a faint primary border and shadow. With `onTap` the
// whole card is tappable: the tap haptic plays, then `onTap` runs. It then also takes
// the focus by Tab and Space or Enter taps it.
class SurfaceCard : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceCard(QWidget* child, std::function<void()> onTap = {},
                         std::optional<QMargins> margin = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // The card's box inside the widget (the widget minus the margin).
    QRect boxRect() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();
    void tap();

    QWidget* child_;
    std::function<void()> onTap_;
    std::optional<QMargins> margin_;
    bool pressed_ = false;
};

}  // namespace nimbara
