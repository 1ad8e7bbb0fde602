#pragma once

#include "app/shell/ui/painters/custom_painter.h"

#include <QString>

#include <vector>

namespace nimbara {

// A QR code of a text: black square modules on white, with the standard quiet zone of
// four modules, centred in the canvas at the largest whole module size that fits.
// Automatic version, low error correction, the text's UTF-8 bytes. A text that cannot
// be encoded (the empty text, one beyond a QR code's capacity) paints the white
// panel alone.
class QrCodePainter : public CustomPainter {
public:
    static constexpr int kQuietZoneModules = 4;

    explicit QrCodePainter(QString text);

    const QString& text() const { return text_; }
    // Modules per side, 0 when nothing could be encoded.
    int modules() const { return size_; }
    bool isDark(int x, int y) const { return dark_[static_cast<std::size_t>(y) * size_ + x]; }

    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const CustomPainter& previous) const override;

private:
    QString text_;
    int size_ = 0;
    std::vector<bool> dark_;
};

}  // namespace nimbara
