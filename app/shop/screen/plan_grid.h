#pragma once

#include <QList>
#include <QWidget>

namespace nimbara {

// Cards row by row, 14 apart: 3 columns from 660 wide, 2 from 340, else 1. The
// cells of a row share the width and the height of its tallest card; a short last
// row keeps the column width.
class PlanGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 14;

    explicit PlanGrid(const QList<QWidget*>& cards, QWidget* parent = nullptr);

    static int columnsFor(int width);
    int columns() const { return columnsFor(width()); }
    const QList<QWidget*>& cards() const { return cards_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Lays the cards out at `width` (only measures when `place` is false); the height.
    int arrange(int width, bool place) const;

    QList<QWidget*> cards_;
};

}  // namespace nimbara
