#include "app/shell/ui/views/lazy_scroll_list.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace nimbara {

namespace {
constexpr int kEstimatedItemHeight = 56;
}

LazyScrollList::LazyScrollList(ItemBuilder itemBuilder, int itemCount, QMargins padding,
                               std::optional<ScrollPhysics> physics, QWidget* parent)
    : QAbstractScrollArea(parent), builder_(std::move(itemBuilder)), count_(std::max(0, itemCount)), padding_(padding) {
    viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(this, physics);
    verticalScrollBar()->setSingleStep(24);
}

void LazyScrollList::setItemCount(int count) {
    for (QWidget* item : built_) item->deleteLater();
    built_.clear();
    count_ = std::max(0, count);
    verticalScrollBar()->setValue(0);
    relayout();
}

QWidget* LazyScrollList::itemWidget(int index) const {
    return index >= 0 && index < builtCount() ? built_[static_cast<size_t>(index)] : nullptr;
}

int LazyScrollList::itemHeight(QWidget* item, int width) const {
    if (item->isHidden()) return 0;
    const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::clamp(h, item->minimumHeight(), item->maximumHeight());
}

void LazyScrollList::relayout() {
    if (inLayout_) return;
    inLayout_ = true;
    const int width = std::max(0, viewport()->width() - padding_.left() - padding_.right());
    const int viewHeight = viewport()->height();
    const int scroll = verticalScrollBar()->value();
    const int reach = scroll + viewHeight + kCacheExtent;

    int y = padding_.top();
    int builtHeight = 0;
    for (int i = 0; i < count_; ++i) {
        if (i >= builtCount()) {
            if (y > reach || !builder_) break;
            QWidget* item = builder_(i);
            if (!item) item = new QWidget;
            item->setParent(viewport());
            item->installEventFilter(this);
            item->show();
            built_.push_back(item);
        }
        QWidget* item = built_[static_cast<size_t>(i)];
        const int h = itemHeight(item, width);
        item->setGeometry(padding_.left(), y - scroll, width, h);
        y += h;
        builtHeight += h;
    }
    const int remaining = count_ - builtCount();
    const int average = builtCount() > 0 ? builtHeight / builtCount() : kEstimatedItemHeight;
    const int total = y + remaining * average + padding_.bottom();
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setRange(0, std::max(0, total - viewHeight));
    inLayout_ = false;
    // A clamped range moved the position: place the items for it.
    if (verticalScrollBar()->value() != scroll) relayout();
}

bool LazyScrollList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched->parent() == viewport()) relayout();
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
    if (event->type() == QEvent::Show) relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace nimbara
