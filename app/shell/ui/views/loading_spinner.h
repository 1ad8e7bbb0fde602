#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace nimbara {

class ViewAnimation;

// A centred circular progress indicator of `size` x `size` (colour: primary unless
// given). It turns only while shown.
class LoadingSpinner : public QWidget {
    Q_OBJECT
public:
    explicit LoadingSpinner(double size = 24, std::optional<QColor> color = std::nullopt, double strokeWidth = 4,
                            QWidget* parent = nullptr);

    void setColor(std::optional<QColor> color);
    void setIndicatorSize(double size);
    double indicatorSize() const { return size_; }
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    std::optional<QColor> color_;
    double stroke_;
    ViewAnimation* spin_;
};

}  // namespace nimbara
