#pragma once

// What one scroll step of a lazy list costs its page: the rows it moved or built.
#include "app/shell/ui/views/lazy_scroll_list.h"

#include <QCoreApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <algorithm>
#include <map>

namespace nimbara::test {

struct ScrollStepWork {
    int moved = 0;  // rows placed somewhere else, new ones included
    int built = 0;  // rows alive after the step
};

inline std::map<const QWidget*, QRect> rowGeometries(const LazyScrollList& list) {
    std::map<const QWidget*, QRect> rows;
    for (QObject* child : list.viewport()->children())
        if (auto* row = qobject_cast<QWidget*>(child); row && row->isVisibleTo(list.viewport()))
            rows[row] = row->geometry();
    return rows;
}

// Scrolls `list` by `by` pixels and counts the rows it moved.
inline ScrollStepWork scrollStep(LazyScrollList& list, int by) {
    const auto before = rowGeometries(list);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + by);
    QCoreApplication::processEvents();
    ScrollStepWork work;
    for (const auto& [row, geometry] : rowGeometries(list)) {
        const auto found = before.find(row);
        if (found == before.end() || found->second != geometry) ++work.moved;
    }
    work.built = list.builtCount();
    return work;
}

// Rows a viewport shows at once when none is shorter than `shortest`.
inline int rowsInView(const LazyScrollList& list, int shortest) {
    return list.viewport()->height() / std::max(1, shortest) + 2;
}

// From the top, the middle and near the end, three steps of 120 px each move and keep
// at most `bound` rows: a step's work does not grow with the list or the position.
inline void expectBoundedScrolling(LazyScrollList& list, int bound) {
    QScrollBar* bar = list.verticalScrollBar();
    for (const double at : {0.0, 0.5, 0.98}) {
        SCOPED_TRACE(at);
        bar->setValue(int(bar->maximum() * at));
        drainEvents();
        for (int step = 0; step < 3; ++step) {
            const ScrollStepWork work = scrollStep(list, 120);
            EXPECT_LE(work.moved, bound);
            EXPECT_LE(work.built, bound);
        }
    }
}

}  // namespace nimbara::test
