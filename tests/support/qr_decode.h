#pragma once

// Reads QR codes back with a real decoder (zbar); link PkgConfig::ZBAR.
#include <QImage>

#include <string>
#include <vector>

#include <zbar.h>

namespace nimbara::test {

// What zbar reads from the image: the texts of the QR codes it finds.
inline std::vector<std::string> decodeQr(const QImage& image) {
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

}  // namespace nimbara::test
