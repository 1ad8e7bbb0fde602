#pragma once

#include <QAbstractButton>
#include <QColor>

namespace nimbara {

// A text button of one line whose text, when it is wider than the button, is drawn
// in a smaller size that fits (never larger than its font): a short label beside
// others in a narrow row, in languages whose words run long.
class FittedTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FittedTextButton(const QString& text = {}, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    // The font the text is drawn in at the current width.
    QFont fittedFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
};

}  // namespace nimbara
