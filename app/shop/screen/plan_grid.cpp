/*
 * Places cards in one to three equal columns, row by row, each row as high as its tallest card.
 * arrange serves both measuring and placing: the size queries call it without moving anything,
 * while resizing, layout requests and direction changes make it set the geometry.
 */
#include "app/shop/screen/plan_grid.h"

#include <QEvent>

#include <algorithm>

namespace nimbara {

PlanGrid::PlanGrid(const QList<QWidget*>& cards, QWidget* parent) : QWidget(parent), cards_(cards) {
    for (QWidget* card : cards_) card->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int PlanGrid::columnsFor(int width) {
    if (width >= 660) return 3;
    if (width >= 340) return 2;
    return 1;
}

int PlanGrid::arrange(int width, bool place) const {
    const int columns = columnsFor(width);
    // The gaps come off before the division. Its remainder, at most columns - 1 pixels, stays
    // unused at the trailing edge, and the cell is at least 1 wide even at width 0.
    const int cell = std::max(1, (width - kGap * (columns - 1)) / columns);
    int y = 0;
    for (int first = 0; first < cards_.size(); first += columns) {
        int rowHeight = 0;
        const int last = std::min<int>(first + columns, cards_.size());
        for (int i = first; i < last; ++i) {
            QWidget* card = cards_[i];
            const int h = card->hasHeightForWidth() ? card->heightForWidth(cell) : card->sizeHint().height();
            rowHeight = std::max({rowHeight, h, card->minimumSizeHint().height(), card->minimumHeight()});
        }
        if (place) {
            for (int i = first; i < last; ++i) {
                const int column = i - first;
                const int x = column * (cell + kGap);
                // Mirrors the column for right-to-left layouts, so the first card of a row sits at
                // the right edge.
                const int left = layoutDirection() == Qt::RightToLeft ? width - x - cell : x;
                cards_[i]->setGeometry(left, y, cell, rowHeight);
            }
        }
        y += rowHeight + kGap;
    }
    // Each row added a gap below itself, so the last one is taken off again.
    return cards_.isEmpty() ? 0 : y - kGap;
}

int PlanGrid::heightForWidth(int width) const { return arrange(width, false); }

QSize PlanGrid::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 360;
    return {width, arrange(width, false)};
}

QSize PlanGrid::minimumSizeHint() const { return {0, arrange(std::max(width(), 1), false)}; }

void PlanGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
    const int wanted = arrange(width(), false);
    // Set only when it differs, so that a resize with an unchanged height does not start another
    // layout round.
    if (minimumHeight() != wanted) setMinimumHeight(wanted);
}

bool PlanGrid::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange) {
        // A card may have changed its size, so the rows are placed again before the parent layout
        // is told to ask for the new height.
        arrange(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

}  // namespace nimbara
