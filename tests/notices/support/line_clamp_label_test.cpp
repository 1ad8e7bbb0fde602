// The ticket cards' clamped title and preview start on the writing direction's side.
#include "app/notices/common/line_clamp_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace nimbara::test {
namespace {

TEST(LineClampLabel, StartsItsLinesOnTheSideTheDirectionStartsFrom) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        LineClampLabel label(QStringLiteral("الرصيد"), 2);
        label.setColor(Qt::black);
        label.setLayoutDirection(direction);
        label.resize(300, label.heightForWidth(300));
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // As a window paints it: the painter in the widget's direction, no background.
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        label.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) left = std::min(left, x), right = std::max(right, x);
        ASSERT_LE(left, right);
        if (direction == Qt::RightToLeft) {
            EXPECT_GT(left, 150);
            EXPECT_GE(right, image.width() - 8);
        } else {
            EXPECT_LE(left, 8);
            EXPECT_LT(right, 150);
        }
    }
}

}  // namespace
}  // namespace nimbara::test
