#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace nimbara {

class ElidedLabel;
class IconView;

// The shared tappable row of the profile and its settings entries: the icon in a
// tinted rounded box, a one-line title cut with an ellipsis, and a trailing view
// (by default a chevron at 30 % opacity), on a card. A tap gives the tap feedback,
// then runs the row's action. A row with an action also takes the focus by Tab, and
// Space or Enter taps it.
class ActionRow : public QWidget {
    Q_OBJECT
public:
    ActionRow(IconGlyph icon, const QString& title, std::function<void()> onTap, QWidget* trailing = nullptr,
              std::optional<QColor> iconColor = std::nullopt, QWidget* parent = nullptr);

    ElidedLabel* titleLabel() const { return title_; }
    QWidget* trailing() const { return trailing_; }
    // Runs what a tap runs.
    void tap();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    std::function<void()> onTap_;
    std::optional<QColor> iconColor_;
    QWidget* iconBox_;
    IconView* icon_;
    ElidedLabel* title_;
    QWidget* trailing_;
    IconView* chevron_ = nullptr;
    bool pressed_ = false;
};

}  // namespace nimbara
