// The ticket cards' clamped title and preview start on the writing direction's side.
#include "app/notices/common/line_clamp_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextOption>

#include <functional>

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

// What a person wrote is ordered in its own direction: a Latin sentence in a
// right-to-left page keeps its full stop at its end, an Arabic one in a left-to-right
// page likewise; the lines still sit on the page's side.
TEST(LineClampLabel, OrdersEachTextInItsOwnDirectionOnThePagesSide) {
    struct Case {
        const char* text;
        Qt::LayoutDirection page;
        Qt::LayoutDirection written;
    };
    const Case cases[] = {
        {"Cannot sign in (again).", Qt::RightToLeft, Qt::LeftToRight},
        {"20:00, speeds drop.", Qt::RightToLeft, Qt::LeftToRight},
        {"\u0644\u0627 \u0623\u0633\u062A\u0637\u064A\u0639 (2).", Qt::LeftToRight, Qt::RightToLeft},
        {"12345.", Qt::RightToLeft, Qt::RightToLeft},
        {"12345.", Qt::LeftToRight, Qt::LeftToRight},
    };
    const auto paint = [](const QSize& size, Qt::LayoutDirection page, const std::function<void(QPainter&)>& draw) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setLayoutDirection(page);
        draw(painter);
        painter.end();
        return image;
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(text.toStdString());
        LineClampLabel label(text, 2);
        label.setColor(Qt::black);
        label.setLayoutDirection(c.page);
        label.resize(300, label.heightForWidth(300));
        const QImage shown = paint(label.size(), c.page, [&](QPainter& p) {
            label.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        const QImage expected = paint(label.size(), c.page, [&](QPainter& p) {
            p.setFont(label.font());
            p.setPen(Qt::black);
            QTextOption option(Qt::AlignAbsolute | Qt::AlignTop | (c.page == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
            option.setTextDirection(c.written);
            p.drawText(QRectF(0, 0, 300, QFontMetricsF(label.font()).lineSpacing()), text, option);
        });
        EXPECT_TRUE(shown == expected);
    }
}

}  // namespace
}  // namespace nimbara::test
