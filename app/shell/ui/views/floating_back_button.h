#pragma once

#include <QAbstractButton>

#include <functional>

namespace nimbara {

// The back arrow on a translucent rounded square with a soft shadow. A tap plays the
// tap haptic and calls `onPressed`. Screens place it in their top-left corner.
class FloatingBackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FloatingBackButton(std::function<void()> onPressed, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    std::function<void()> onPressed_;
};

}  // namespace nimbara
