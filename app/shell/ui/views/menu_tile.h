#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QWidget>

#include <functional>

namespace nimbara {

class ElidedLabel;
class IconView;
class ViewAnimation;

// An expandable section tile: icon, one-line title and a chevron that turns half a
// turn when open; while open it shows `expandedChild` below (and `trailing`, when
// given, in place of the chevron). Border, turn and size changes animate over 200 ms.
// The whole tile is tappable and calls `onTap`; the owner flips `expanded`. With an
// `onTap` it also takes the focus by Tab, and Space or Enter taps it.
class MenuTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 200;

    struct Options {
        QWidget* trailing = nullptr;
        bool boxedIcon = false;
        QString iconBoxKey;  // object name of the icon box (a view key), optional
    };

    MenuTile(IconGlyph icon, const QString& title, bool expanded, std::function<void()> onTap,
             QWidget* expandedChild, const Options& options, QWidget* parent = nullptr);
    MenuTile(IconGlyph icon, const QString& title, bool expanded, std::function<void()> onTap,
             QWidget* expandedChild, QWidget* parent = nullptr)
        : MenuTile(icon, title, expanded, std::move(onTap), expandedChild, Options{}, parent) {}
    ~MenuTile() override;

    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

    ElidedLabel* titleLabel() const { return title_; }
    IconView* chevron() const { return chevron_; }
    QWidget* trailing() const { return trailing_; }
    QWidget* iconBox() const { return iconBox_; }  // none unless boxed
    QWidget* expandedChild() const { return expandedChild_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ExpandArea;
    void restyle();
    void applyState();

    bool expanded_;
    std::function<void()> onTap_;
    QWidget* row_;
    QWidget* iconBox_ = nullptr;
    IconView* icon_;
    ElidedLabel* title_;
    QWidget* trailing_;
    IconView* chevron_;
    QWidget* expandedChild_;
    ExpandArea* area_;
    ViewAnimation* progress_;  // 0 closed .. 1 open: border colour and chevron turn
    bool pressed_ = false;
};

}  // namespace nimbara
