/*
 * Places two widgets through a custom layout that chooses between a row and a stack from the width
 * it is given. heightForWidth() and setGeometry() make the same choice with the same pane widths,
 * so the height asked for matches the space used; a change to one must be made in the other. With
 * fewer than two items the layout places nothing.
 */
#include "app/shell/ui/views/two_pane_layout.h"

#include <QLayout>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace nimbara {

namespace {

constexpr int kStackGap = 16;
constexpr int kRowGap = 20;

// A hidden pane has no height, but its gap and its share of the width stay reserved.
int heightAt(QLayoutItem* item, int width) {
    if (item->isEmpty()) return 0;
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

// Width-driven layout: the decision between a row and a column is taken on the
// width the layout gets, so its height follows that width.
class PaneLayout : public QLayout {
public:
    explicit PaneLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~PaneLayout() override { qDeleteAll(items_); }

    // addWidget() wraps the widget in an item and ends up here, so the order of those calls
    // decides which pane is first.
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (items_.size() < 2) return 0;
        // The limit itself counts as wide: 719 stacks, 720 sits side by side.
        if (width < TwoPaneLayout::kStackBelowWidth)
            return heightAt(items_[0], width) + kStackGap + heightAt(items_[1], width);
        // The halving rounds down and the second pane gets the rest: a width of 801 leaves 781
        // after the gap, split into 390 and 391.
        const int pane = (width - kRowGap) / 2;
        return std::max(heightAt(items_[0], pane), heightAt(items_[1], width - kRowGap - pane));
    }

    QSize sizeHint() const override {
        if (items_.size() < 2) return {};
        const int w = std::max(items_[0]->sizeHint().width(), items_[1]->sizeHint().width());
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSize() const override {
        if (items_.size() < 2) return {};
        const int w = std::max(items_[0]->minimumSize().width(), items_[1]->minimumSize().width());
        // One pane's width is enough, since the panes can stack. The height is left at 0 because
        // the real need depends on the width.
        return QSize(w, 0);
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        if (items_.size() < 2) return;
        const int w = r.width();
        if (w < TwoPaneLayout::kStackBelowWidth) {
            const int h1 = heightAt(items_[0], w);
            items_[0]->setGeometry(QRect(r.x(), r.y(), w, h1));
            items_[1]->setGeometry(QRect(r.x(), r.y() + h1 + kStackGap, w, heightAt(items_[1], w)));
        } else {
            const int pane = (w - kRowGap) / 2;
            const int pane2 = w - kRowGap - pane;
            // The first pane on the start side: the right in a right-to-left layout.
            const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
            // visualRect() mirrors the pane within r: in a width of 820 the first pane covers 0 to
            // 400, or 420 to 820 from right to left.
            items_[0]->setGeometry(
                QStyle::visualRect(direction, r, QRect(r.x(), r.y(), pane, heightAt(items_[0], pane))));
            items_[1]->setGeometry(QStyle::visualRect(
                direction, r, QRect(r.x() + pane + kRowGap, r.y(), pane2, heightAt(items_[1], pane2))));
        }
    }

private:
    QList<QLayoutItem*> items_;
};

}  // namespace

TwoPaneLayout::TwoPaneLayout(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), first_(first), second_(second) {
    auto* layout = new PaneLayout(this);
    layout->addWidget(first);
    layout->addWidget(second);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace nimbara
