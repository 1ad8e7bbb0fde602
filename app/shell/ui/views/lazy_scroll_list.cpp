#include "app/shell/ui/views/lazy_scroll_list.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace nimbara {

namespace {
constexpr int kEstimatedItemHeight = 56;  // until the first items are measured
// Built items are kept this far beyond the reach, so small steps back and forth do
// not build the same items again.
constexpr int kReleaseExtent = 2 * LazyScrollList::kCacheExtent;
// Margin kept around a widget that focus moved to, as a scroll area does.
constexpr int kFocusMargin = 50;
}  // namespace

LazyScrollList::LazyScrollList(ItemBuilder itemBuilder, int itemCount, QMargins padding,
                               std::optional<ScrollPhysics> physics, QWidget* parent)
    : QAbstractScrollArea(parent), builder_(std::move(itemBuilder)), count_(std::max(0, itemCount)), padding_(padding) {
    viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(this, physics);
    verticalScrollBar()->setSingleStep(24);
    heights_.assign(static_cast<size_t>(count_), -1);
    rebuildTree();
}

void LazyScrollList::setItemCount(int count) {
    for (auto& [index, item] : built_)
        if (item) release(item);
    built_.clear();
    limits_.clear();
    stale_.clear();
    count_ = std::max(0, count);
    heights_.assign(static_cast<size_t>(count_), -1);
    estimate_ = 0;
    rebuildTree();
    verticalScrollBar()->setValue(0);
    relayout();
}

void LazyScrollList::rebuildItems() {
    for (auto& [index, item] : built_)
        if (item) release(item);
    built_.clear();
    limits_.clear();
    stale_.clear();
    // Rebuilt items are measured again as they are built: a change above the view
    // moves the position with it.
    relayout();
}

QWidget* LazyScrollList::itemWidget(int index) const {
    const auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second.data();
}

// --- heights -------------------------------------------------------------------

int LazyScrollList::heightOf(int index) const {
    const int h = heights_[static_cast<size_t>(index)];
    if (h >= 0) return h;
    return estimate_ > 0 ? estimate_ : kEstimatedItemHeight;
}

void LazyScrollList::rebuildTree() {
    // Linear construction: each node passes its sum on to its parent.
    tree_.assign(static_cast<size_t>(count_) + 1, 0);
    for (int i = 1; i <= count_; ++i) {
        tree_[static_cast<size_t>(i)] += heightOf(i - 1);
        const int parent = i + (i & -i);
        if (parent <= count_) tree_[static_cast<size_t>(parent)] += tree_[static_cast<size_t>(i)];
    }
}

void LazyScrollList::addHeight(int index, int delta) {
    for (int i = index + 1; i <= count_; i += i & -i) tree_[static_cast<size_t>(i)] += delta;
}

void LazyScrollList::setHeight(int index, int height) {
    const int delta = height - heightOf(index);
    heights_[static_cast<size_t>(index)] = height;
    if (delta != 0) addHeight(index, delta);
}

int LazyScrollList::offsetOf(int index) const {
    int sum = 0;
    for (int i = std::min(index, count_); i > 0; i -= i & -i) sum += tree_[static_cast<size_t>(i)];
    return sum;
}

int LazyScrollList::indexAt(int offset) const {
    int pos = 0;
    int step = 1;
    while (step * 2 <= count_) step *= 2;
    for (; step > 0; step /= 2) {
        const int next = pos + step;
        if (next <= count_ && tree_[static_cast<size_t>(next)] <= offset) {
            pos = next;
            offset -= tree_[static_cast<size_t>(next)];
        }
    }
    return pos;
}

int LazyScrollList::measure(QWidget* item, int width) const {
    if (item->isHidden()) return 0;
    int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    // An item with no size of its own to tell keeps the height it was given or gave itself.
    if (h < 0 && item->testAttribute(Qt::WA_Resized)) h = item->height();
    return std::clamp(h, item->minimumHeight(), item->maximumHeight());
}

// --- items ---------------------------------------------------------------------

QWidget* LazyScrollList::build(int index) {
    QWidget* item = builder_(index);
    if (!item) item = new QWidget;
    item->setParent(viewport());
    item->installEventFilter(this);
    item->show();
    built_[index] = item;
    return item;
}

void LazyScrollList::release(QWidget* item) {
    item->removeEventFilter(this);
    item->hide();
    // Later: the item may be the one whose handler led here.
    item->deleteLater();
}

void LazyScrollList::requestRelayout(QWidget* item) {
    if (!item) {
        remeasure_ = true;
    } else {
        for (const auto& [index, built] : built_)
            if (built == item) stale_.insert(index);
    }
    QCoreApplication::postEvent(viewport(), new QEvent(QEvent::LayoutRequest));
}

void LazyScrollList::relayout() {
    if (inLayout_) return;
    inLayout_ = true;
    const int width = std::max(0, viewport()->width() - padding_.left() - padding_.right());
    bool remeasure = std::exchange(remeasure_, false);
    const std::set<int> stale = std::exchange(stale_, {});
    if (width != width_) {
        // Heights measured at another width tell nothing about this one.
        width_ = width;
        std::fill(heights_.begin(), heights_.end(), -1);
        estimate_ = 0;
        rebuildTree();
        remeasure = true;
    }
    QScrollBar* bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    if (viewHeight != viewHeight_) {
        // An item may size itself by the view (one that fills it): what is built is
        // measured again when the view's height changes (a resize, not a scroll step).
        viewHeight_ = viewHeight;
        remeasure = true;
    }
    const int scroll = bar->value();
    // Offsets below are in item space: without the top padding.
    const int viewTop = scroll - padding_.top();
    const int reachTop = viewTop - kCacheExtent;
    const int reachBottom = viewTop + viewHeight + kCacheExtent;

    // Items measured anew above the view move the scroll position with them, so
    // what is in view stays where it is.
    int shift = 0;
    int measuredSum = 0;
    int measuredCount = 0;
    auto remeasureItem = [&](int index, QWidget* item, int top) {
        const int before = heightOf(index);
        const int after = measure(item, width);
        limits_[index] = {item->minimumHeight(), item->maximumHeight()};
        measuredSum += after;
        ++measuredCount;
        // Kept even when it is the estimate: an item not marked measured would be
        // measured again on every step.
        setHeight(index, after);
        if (top + before <= viewTop) shift += after - before;
    };

    // Build and measure what is within reach.
    int first = count_;
    int last = -1;
    bool builtAbove = false;  // an item built before one that was built already
    if (count_ > 0) {
        first = std::min(indexAt(std::max(0, reachTop)), count_ - 1);
        int y = offsetOf(first);
        for (int i = first; i < count_ && y <= reachBottom; ++i) {
            QWidget* item = itemWidget(i);
            const bool fresh = !item;
            if (fresh) {
                if (!builder_) break;
                builtAbove = builtAbove || (!built_.empty() && built_.rbegin()->first > i);
                item = build(i);
            }
            if (fresh || remeasure || stale.count(i) || heights_[static_cast<size_t>(i)] < 0) remeasureItem(i, item, y);
            y += heightOf(i);
            last = i;
        }
    }
    // Items kept outside the reach follow a change of their size too.
    for (auto it = built_.begin(); it != built_.end();) {
        if (!it->second) {
            it = built_.erase(it);
            continue;
        }
        if ((remeasure || stale.count(it->first)) && (it->first < first || it->first > last))
            remeasureItem(it->first, it->second, offsetOf(it->first));
        ++it;
    }
    if (builtAbove) {
        // A new item goes to the end of the focus chain: put the chain back in list order.
        QWidget* before = nullptr;
        for (const auto& [index, item] : built_) {
            if (!item) continue;
            if (before) QWidget::setTabOrder(before, item);
            before = item;
        }
    }
    if (estimate_ == 0 && measuredCount > 0) {
        // The items not seen yet are taken to be as tall as the first ones.
        estimate_ = std::max(1, measuredSum / measuredCount);
        rebuildTree();
    }

    const int total = padding_.top() + offsetOf(count_) + padding_.bottom();
    bar->setPageStep(viewHeight);
    bar->setRange(0, std::max(0, total - viewHeight));
    if (shift != 0) bar->setValue(scroll + shift);
    if (bar->value() != scroll) {
        // A shift or a clamped range moved the position: lay out for it.
        inLayout_ = false;
        relayout();
        return;
    }

    // Place what is kept; release what is far out of reach, except an item that
    // holds the focus.
    const int keepTop = viewTop - kReleaseExtent;
    const int keepBottom = viewTop + viewHeight + kReleaseExtent;
    QWidget* focus = QApplication::focusWidget();
    int nextIndex = -1;
    int nextTop = 0;
    for (auto it = built_.begin(); it != built_.end();) {
        const int index = it->first;
        QWidget* item = it->second;
        const int top = index == nextIndex ? nextTop : offsetOf(index);
        const int height = heightOf(index);
        nextIndex = index + 1;
        nextTop = top + height;
        const bool holdsFocus = focus && (item == focus || item->isAncestorOf(focus));
        if ((top + height < keepTop || top > keepBottom) && !holdsFocus) {
            release(item);
            limits_.erase(index);
            it = built_.erase(it);
            continue;
        }
        const QRect geometry(padding_.left(), padding_.top() + top - scroll, width, height);
        if (item->geometry() != geometry) item->setGeometry(geometry);
        ++it;
    }
    inLayout_ = false;
}

// --- events --------------------------------------------------------------------

bool LazyScrollList::eventFilter(QObject* watched, QEvent* event) {
    auto* item = qobject_cast<QWidget*>(watched);
    if (item && item->parentWidget() == viewport() && !inLayout_) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
            // Only this item is measured again: a new row's first layout must not
            // measure every built row once more.
            requestRelayout(item);
            break;
        case QEvent::Resize:
            // An item that sized itself: follow it (measure keeps a given height of
            // an item with no size of its own).
            for (const auto& [index, built] : built_)
                if (built == item && heightOf(index) != item->height()) {
                    if (!item->isHidden()) setHeight(index, item->height());
                    QCoreApplication::postEvent(viewport(), new QEvent(QEvent::LayoutRequest));
                    break;
                }
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyScrollList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void LazyScrollList::scrollContentsBy(int, int) {
    relayout();
}

bool LazyScrollList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // Every item that changed its size hint tells its parent, the viewport. One
        // with a layout of its own told itself first (its layout asked it to lay out
        // again: marked stale above) unless only its own limits changed; one without
        // cannot tell which it was. Those are measured again, the rest keep their
        // heights.
        for (const auto& [index, item] : built_) {
            if (!item) continue;
            const auto known = limits_.find(index);
            if (!item->layout() || known == limits_.end() ||
                known->second != std::pair(item->minimumHeight(), item->maximumHeight()))
                stale_.insert(index);
        }
        relayout();
        return true;
    }
    if (event->type() == QEvent::Show) relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

bool LazyScrollList::focusNextPrevChild(bool next) {
    if (!QAbstractScrollArea::focusNextPrevChild(next)) return false;
    ensureFocusVisible();
    return true;
}

void LazyScrollList::ensureFocusVisible() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus)) return;
    QScrollBar* bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    // In content coordinates, as the scroll bar counts.
    const int top = focus->mapTo(viewport(), QPoint(0, 0)).y() + bar->value();
    const int bottom = top + focus->height();
    if (top >= bar->value() && bottom <= bar->value() + viewHeight) return;
    const int margin = std::max(0, std::min(kFocusMargin, (viewHeight - focus->height()) / 2));
    if (bottom - top + 2 * margin > viewHeight) {
        bar->setValue((top + bottom) / 2 - viewHeight / 2);
    } else if (bottom > bar->value() + viewHeight) {
        bar->setValue(bottom + margin - viewHeight);
    } else {
        bar->setValue(top - margin);
    }
}

}  // namespace nimbara
