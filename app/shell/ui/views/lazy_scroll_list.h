#pragma once

#include "app/shell/ui/views/app_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QMargins>

#include <functional>
#include <optional>
#include <vector>

namespace nimbara {

// A vertical scrolling list whose items are built on demand, from the top, as they
// come within reach of the viewport. Built items are kept. Its scroll position is the
// vertical scroll bar (the controller).
class LazyScrollList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget*(int index)>;
    static constexpr int kCacheExtent = 250;  // px built beyond the bottom edge

    LazyScrollList(ItemBuilder itemBuilder, int itemCount, QMargins padding = {},
                   std::optional<ScrollPhysics> physics = std::nullopt, QWidget* parent = nullptr);

    int itemCount() const { return count_; }
    // Drops every built item and builds again for `count` items.
    void setItemCount(int count);
    int builtCount() const { return static_cast<int>(built_.size()); }
    QWidget* itemWidget(int index) const;  // none while not built

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    int itemHeight(QWidget* item, int width) const;

    ItemBuilder builder_;
    int count_;
    QMargins padding_;
    std::vector<QWidget*> built_;
    bool inLayout_ = false;
};

}  // namespace nimbara
