// QR codes as App draws them, read back by a real decoder.
#include "app/shell/ui/painters/qr_code_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <zbar.h>

namespace nimbara::test {
namespace {

// What zbar reads from the image: the texts of the QR codes it finds.
std::vector<std::string> decode(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        bytes.insert(bytes.end(), line, line + grey.width());
    }
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image frame(static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()), "Y800", bytes.data(),
                      bytes.size());
    scanner.scan(frame);
    std::vector<std::string> texts;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol) texts.push_back(symbol->get_data());
    frame.set_data(nullptr, 0);
    return texts;
}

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
        const std::vector<std::string> texts = decode(draw(c.text, c.size, c.ratio));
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
        EXPECT_TRUE(decode(draw(text, {180, 180})).empty());
        EXPECT_EQ(draw(text, {180, 180}).pixelColor(90, 90), QColor(Qt::white));
    }
    EXPECT_TRUE(QrCodePainter(QStringLiteral("a")).shouldRepaint(QrCodePainter(QStringLiteral("b"))));
    EXPECT_FALSE(QrCodePainter(QStringLiteral("a")).shouldRepaint(QrCodePainter(QStringLiteral("a"))));
}

}  // namespace
}  // namespace nimbara::test
