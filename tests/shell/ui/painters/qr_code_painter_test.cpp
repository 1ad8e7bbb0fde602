// QR codes as App draws them, read back by a real decoder.
#include "app/shell/ui/painters/qr_code_painter.h"
#include "support/qr_decode.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>


namespace nimbara::test {
namespace {

QImage draw(const QString& text, QSize size, double ratio = 1.0) {
    QImage image(size * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    QrCodePainter(text).paint(painter, QSizeF(size));
    return image;
}

TEST(QrCodePainter, TheDrawnCodeReadsBackAsTheText) {
    struct Case {
        QString text;
        QSize size;
        double ratio;
    };
    const Case cases[] = {
        {QStringLiteral("https://127.0.0.1:18443/pay/1042"), {180, 180}, 1.0},
        {QStringLiteral("https://pay.example.com/checkout?session=abc&amount=999"), {180, 180}, 2.0},
        {QStringLiteral("wxpay://pay?id=9"), {240, 180}, 1.0},
        {QStringLiteral("https://example.com/") + QString(300, u'x'), {400, 400}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::vector<std::string> texts = decodeQr(draw(c.text, c.size, c.ratio));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts.front(), c.text.toStdString());
    }
}

TEST(QrCodePainter, ModulesAreWholePixelsWithAQuietZoneOnWhite) {
    QrCodePainter painter(QStringLiteral("https://127.0.0.1:18443/pay/1042"));
    ASSERT_GT(painter.modules(), 0);
    const QImage image = draw(painter.text(), {180, 180});
    // Nothing of the backdrop shows, and the corners (quiet zone) are white.
    for (const QPoint p : {QPoint(0, 0), QPoint(179, 0), QPoint(0, 179), QPoint(179, 179), QPoint(3, 90)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    int magenta = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) magenta += image.pixelColor(x, y) == QColor(Qt::magenta) ? 1 : 0;
    EXPECT_EQ(magenta, 0);
}

TEST(QrCodePainter, TextItCannotEncodePaintsThePanelAlone) {
    for (const QString& text : {QString(), QString(8000, u'x')}) {
        QrCodePainter painter(text);
        EXPECT_EQ(painter.modules(), 0);
        EXPECT_TRUE(decodeQr(draw(text, {180, 180})).empty());
        EXPECT_EQ(draw(text, {180, 180}).pixelColor(90, 90), QColor(Qt::white));
    }
    EXPECT_TRUE(QrCodePainter(QStringLiteral("a")).shouldRepaint(QrCodePainter(QStringLiteral("b"))));
    EXPECT_FALSE(QrCodePainter(QStringLiteral("a")).shouldRepaint(QrCodePainter(QStringLiteral("a"))));
}

// The poster's look: level H, round finders and dots in a colour, no quiet zone of its
// own; it still reads with a logo over its centre.
TEST(QrCodePainter, RoundLookReadsWithItsCentreCovered) {
    const QString text = QStringLiteral("https://go.example/07150404/NB%201%2F2");
    const QrCodeLook look{QrCodeLook::Correction::high, QColor(0x13, 0x79, 0x5B), true, true, 0};
    const QrCodePainter painter(text, look);
    EXPECT_GT(painter.modules(), QrCodePainter(text).modules());  // more error correction, more modules
    for (const double ratio : {1.0, 3.0}) {
        SCOPED_TRACE(ratio);
        QImage image(QSize(260, 260) * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter canvas(&image);
        canvas.translate(30, 30);  // the quiet zone is the surroundings'
        painter.paint(canvas, QSizeF(200, 200));
        EXPECT_EQ(image.pixelColor(QPoint(30, 30) * ratio), QColor(Qt::white));  // a round finder has no corner
        canvas.fillRect(QRectF(100 - 22, 100 - 22, 44, 44), Qt::white);
        canvas.end();
        EXPECT_EQ(decodeQr(image), std::vector<std::string>{text.toStdString()});
    }
    EXPECT_TRUE(painter.shouldRepaint(QrCodePainter(text)));
    EXPECT_FALSE(painter.shouldRepaint(QrCodePainter(text, look)));
}

}  // namespace
}  // namespace nimbara::test
