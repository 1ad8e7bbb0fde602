#pragma once

#include <QAbstractButton>

#include <functional>

namespace nimbara {

class LoadingSpinner;

// A button of the checkout's action bar: filled in the primary colour with a bold
// label, or outlined (the quieter one). A disabled button is dimmed and takes no tap;
// a busy one shows a small spinner instead of its label.
class FooterButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined };
    static constexpr double kHeight = 52;

    FooterButton(Kind kind, std::function<void()> onPressed, double height = kHeight, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void placeSpinner();

    Kind kind_;
    double height_;
    std::function<void()> onPressed_;
    bool busy_ = false;
    LoadingSpinner* spinner_;
};

}  // namespace nimbara
