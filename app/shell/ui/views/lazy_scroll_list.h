#pragma once

#include "app/shell/ui/views/app_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QMargins>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace nimbara {

// A vertical scrolling list whose items are built on demand as they come within
// reach of the viewport and released again once they are far out of it (built
// again from the builder when they come back). Heights of items seen are kept, so a
// scroll step places only the items within reach: its work does not grow with the
// list or the position. Its scroll position is the vertical scroll bar (the
// controller).
class LazyScrollList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget*(int index)>;
    static constexpr int kCacheExtent = 250;  // px built beyond each edge of the viewport

    LazyScrollList(ItemBuilder itemBuilder, int itemCount, QMargins padding = {},
                   std::optional<ScrollPhysics> physics = std::nullopt, QWidget* parent = nullptr);

    int itemCount() const { return count_; }
    // Drops every built item and builds again for `count` items.
    void setItemCount(int count);
    // Builds the items within reach again (their content changed), keeping the
    // count, the heights measured so far and the scroll position.
    void rebuildItems();
    // How many items are built now (alive, within reach or kept for focus).
    int builtCount() const { return static_cast<int>(built_.size()); }
    QWidget* itemWidget(int index) const;  // none while not built

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Item heights as a Fenwick tree: an item not measured yet counts as `estimate_`.
    void addHeight(int index, int delta);
    int offsetOf(int index) const;  // sum of the heights before `index`
    int indexAt(int offset) const;  // the item covering `offset` (count_ past the end)
    int heightOf(int index) const;

    void rebuildTree();
    void setHeight(int index, int height);

    void relayout();
    // `item` (none: every built item) is measured again in the next layout.
    void requestRelayout(QWidget* item);
    int measure(QWidget* item, int width) const;
    QWidget* build(int index);
    void release(QWidget* item);
    void ensureFocusVisible();

    ItemBuilder builder_;
    int count_;
    QMargins padding_;
    std::map<int, QPointer<QWidget>> built_;
    std::vector<int> heights_;  // measured height per item, -1 while not measured
    std::vector<int> tree_;     // Fenwick tree over the effective heights
    int estimate_ = 0;          // 0 until the first items are measured
    int width_ = -1;            // the width the heights were measured at
    int viewHeight_ = -1;       // the view's height they were measured at
    bool remeasure_ = false;    // every built item is measured again
    std::set<int> stale_;       // items measured again in the next layout
    // The height limits each built item had when measured: a change of them is told
    // only to the viewport.
    std::map<int, std::pair<int, int>> limits_;
    bool inLayout_ = false;
};

}  // namespace nimbara
