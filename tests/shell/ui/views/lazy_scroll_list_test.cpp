// The lazy list's work per scroll step, focus moving out of view, and items that
// change their own size.
#include "app/shell/ui/views/lazy_scroll_list.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <algorithm>
#include <memory>
#include <set>

namespace nimbara {
namespace {

// What the list does to its items: geometry changes and measurements.
struct Work {
    int moves = 0;
    int measures = 0;
    void reset() { *this = {}; }
};

// An item without a layout: its height is what it says it wants.
class Item : public QWidget {
public:
    Item(int height, Work* work) : height_(height), work_(work) {}
    void setWanted(int height) {
        height_ = height;
        updateGeometry();
    }
    QSize sizeHint() const override {
        if (work_) ++work_->measures;
        return {100, height_};
    }

protected:
    void moveEvent(QMoveEvent*) override {
        if (work_) ++work_->moves;
    }

private:
    int height_;
    Work* work_;
};

// An item with a layout of its own, as a page's rows are: its height is its
// layout's, and it counts how often it is measured.
class LaidOutItem : public QWidget {
public:
    LaidOutItem(int height, Work* work) : work_(work) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new Item(height, nullptr));
    }
    QSize sizeHint() const override {
        ++work_->measures;
        return QWidget::sizeHint();
    }

private:
    Work* work_;
};

// Rows in view for a viewport `view` tall and rows at least `shortest` tall.
int rowsInView(int view, int shortest) { return view / shortest + 2; }

// Each built item sits right below the one before it, within the list's width.
void expectContiguous(const LazyScrollList& list) {
    const QWidget* before = nullptr;
    for (int i = 0; i < list.itemCount(); ++i) {
        const QWidget* item = list.itemWidget(i);
        if (item && before && list.itemWidget(i - 1) == before) {
            EXPECT_EQ(item->y(), before->geometry().bottom() + 1) << i;
        }
        before = item;
    }
}

TEST(LazyScrollListWork, AScrollStepPlacesOnlyWhatIsWithinReach) {
    constexpr int kRows = 5000;
    Work work;
    std::set<int> builds;
    // 40, 50 or 60 px: positions are sums of different heights.
    auto height = [](int i) { return 40 + (i % 3) * 10; };
    LazyScrollList list(
        [&](int i) {
            builds.insert(i);
            return new Item(height(i), &work);
        },
        kRows, QMargins(0, 8, 0, 8));
    list.resize(390, 500);
    list.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    const int inView = rowsInView(500, 40);

    struct Position {
        const char* name;
        std::function<int()> start;
    };
    const Position positions[] = {
        {"top", [] { return 0; }},
        {"middle", [&] { return bar->maximum() / 2; }},
        {"end", [&] { return bar->maximum() - 3 * 120; }},
    };
    for (const Position& at : positions) {
        SCOPED_TRACE(at.name);
        bar->setValue(at.start());
        QCoreApplication::processEvents();
        for (int step = 0; step < 3; ++step) {
            work.reset();
            bar->setValue(bar->value() + 120);
            QCoreApplication::processEvents();
            EXPECT_LE(work.moves, 4 * inView) << "step " << step;
            EXPECT_LE(work.measures, 4 * inView) << "step " << step;
            EXPECT_LE(list.builtCount(), 4 * inView) << "items far out of view are released";
            expectContiguous(list);
        }
    }
    // At the end the last item is built and ends at the padding.
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* last = list.itemWidget(kRows - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->geometry().bottom() + 1, list.viewport()->height() - 8);
    EXPECT_EQ(last->height(), height(kRows - 1));

    // Back at the top the first items are built again, where they were.
    const int built = int(builds.size());
    bar->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(list.itemWidget(0));
    EXPECT_EQ(list.itemWidget(0)->geometry(), QRect(0, 8, list.viewport()->width(), 40));
    EXPECT_EQ(list.itemWidget(3)->y(), 8 + 40 + 50 + 60);
    EXPECT_EQ(int(builds.size()), built) << "rows come back from the builder";
    EXPECT_LT(built, kRows / 4);
}

// A step measures only the rows it built, at any position: neither the first
// layout of a new row nor a row exactly as tall as the estimate has every built row
// measured again.
TEST(LazyScrollListWork, AScrollStepMeasuresOnlyTheRowsItBuilt) {
    constexpr int kRows = 5000;
    Work work;
    int builds = 0;
    LazyScrollList list(
        [&](int) {
            ++builds;
            return new LaidOutItem(50, &work);
        },
        kRows);
    list.resize(390, 500);
    list.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    for (const double at : {0.0, 0.5, 0.98}) {
        SCOPED_TRACE(at);
        bar->setValue(int(bar->maximum() * at));
        test::drainEvents();
        for (int step = 0; step < 5; ++step) {
            work.reset();
            builds = 0;
            bar->setValue(bar->value() + 120);
            test::drainEvents();
            // A new row is sized once as it is shown, measured as it is built and once
            // more after its layout's first run; the rows built before are not.
            EXPECT_LE(work.measures, 3 * builds) << "step " << step;
            expectContiguous(list);
        }
    }
}

TEST(LazyScrollListWork, TabToARowBelowTheViewScrollsItIn) {
    QWidget window;
    window.resize(390, 500);
    auto* list = new LazyScrollList(
        [](int i) {
            auto* field = new QLineEdit(QString::number(i));
            field->setFixedHeight(50);
            return field;
        },
        100, {}, std::nullopt, &window);
    list->resize(390, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();

    // Rows 0 to 9 fill the view; row 10 is built below it.
    QWidget* lastInView = list->itemWidget(9);
    ASSERT_TRUE(lastInView && list->itemWidget(10));
    lastInView->setFocus();
    QTest::keyClick(lastInView, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list->itemWidget(10));
    EXPECT_GT(bar->value(), 0);
    const QRect focused = list->itemWidget(10)->geometry();
    EXPECT_TRUE(list->viewport()->rect().contains(focused)) << focused.y();

    // Back up from the top row of a scrolled list.
    bar->setValue(2000);
    QCoreApplication::processEvents();
    QWidget* top = list->itemWidget(40);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->y(), 0);
    top->setFocus();
    QTest::keyClick(top, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), list->itemWidget(39));
    EXPECT_LT(bar->value(), 2000);
    EXPECT_TRUE(list->viewport()->rect().contains(list->itemWidget(39)->geometry()));
}

TEST(LazyScrollListWork, ARowThatChangesItsSizeMovesTheRowsBelow) {
    std::vector<Item*> items(20, nullptr);
    LazyScrollList list(
        [&](int i) {
            auto* item = new Item(50, nullptr);
            items[size_t(i)] = item;
            return item;
        },
        20);
    list.resize(390, 500);
    list.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(items[2] && items[3]);

    struct Change {
        const char* name;
        std::function<void()> apply;
        int height;  // of row 2 after it
    };
    const Change changes[] = {
        {"grows its size hint", [&] { items[2]->setWanted(130); }, 130},
        {"hides", [&] { items[2]->hide(); }, 0},
        {"shows again", [&] { items[2]->show(); }, 130},
        {"is given a fixed height", [&] { items[2]->setFixedHeight(70); }, 70},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        QCoreApplication::processEvents();
        EXPECT_EQ(items[3]->y(), 100 + change.height);
        EXPECT_EQ(items[4]->y(), 150 + change.height);
        if (change.height > 0) {
            EXPECT_EQ(items[2]->height(), change.height);
        }
    }
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 19 * 50 + 70 - 500);
}

// Items built again in place: new widgets from the builder, the position kept, and
// an item above the view that came back taller pushes the position with it.
TEST(LazyScrollListWork, RebuildingTheItemsKeepsWhatIsInView) {
    std::vector<int> heights(200, 50);
    LazyScrollList list([&](int i) { return new Item(heights[size_t(i)], nullptr); }, 200);
    list.resize(390, 500);
    list.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(2000);  // row 40 at the top
    QCoreApplication::processEvents();
    QWidget* before = list.itemWidget(40);
    ASSERT_TRUE(before && list.itemWidget(36));
    ASSERT_EQ(before->y(), 0);

    heights[36] = 90;
    list.rebuildItems();
    QCoreApplication::processEvents();
    ASSERT_TRUE(list.itemWidget(40));
    EXPECT_NE(list.itemWidget(40), before);
    EXPECT_EQ(bar->value(), 2040);
    EXPECT_EQ(list.itemWidget(40)->y(), 0);
    expectContiguous(list);
}

}  // namespace
}  // namespace nimbara
