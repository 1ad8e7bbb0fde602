#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace nimbara {

class LoadingSpinner;

// The full-width primary action. While `busy` it shows only a spinner, dims to half
// and ignores taps; otherwise a tap plays the button haptic and calls `onPressed`.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kDefaultHeight = 52;

    PrimaryButton(const QString& label, std::function<void()> onPressed, bool busy = false,
                  std::optional<IconGlyph> icon = std::nullopt, double height = kDefaultHeight,
                  QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QString label() const { return text(); }
    LoadingSpinner* spinner() const { return spinner_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();
    void activate();

    std::function<void()> onPressed_;
    bool busy_;
    std::optional<IconGlyph> icon_;
    double height_;
    LoadingSpinner* spinner_;
};

}  // namespace nimbara
