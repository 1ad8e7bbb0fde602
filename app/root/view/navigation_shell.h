#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QPointer>
#include <QWidget>

#include <array>

namespace nimbara {

class AppRouter;
class ElidedLabel;

// The frame of the three main places (dashboard, shop, profile). A window at least
// 820 px wide gets a top bar with the logo, the brand word and the three
// destinations; a narrower one a bottom navigation bar. The selection follows the
// router's location on every change.
class NavigationShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMinWidth = 820;
    static constexpr int kTopBarHeight = 64;
    static constexpr int kBottomBarHeight = 68;

    struct Destination {
        QString path;
        IconGlyph icon;
    };
    static const std::array<Destination, 3>& destinations();
    // 1 for a path starting with "/shop", else 2 for one starting with "/profile", else 0.
    static int indexForPath(const QString& path);

    NavigationShell(QWidget* page, AppRouter& router, QWidget* parent = nullptr);

    // Swaps the page inside the shell (the old one is deleted).
    void setPage(QWidget* page);
    QWidget* page() const { return page_; }

    bool isWide() const;
    int currentIndex() const;
    // Selecting destination `index`: nothing when it is the current one, else a tap
    // haptic and a go to its path.
    void select(int index);
    QWidget* topBar() const;
    QWidget* bottomBar() const;
    QWidget* destinationButton(int index, bool wide) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TopBar;
    class BottomBar;
    class DestinationButton;
    class BottomItem;

    void relayout();
    void retext();

    AppRouter* router_;
    QPointer<QWidget> page_;
    TopBar* topBar_;
    BottomBar* bottomBar_;
};

}  // namespace nimbara
