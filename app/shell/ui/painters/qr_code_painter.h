#pragma once

#include "app/shell/ui/painters/custom_painter.h"

#include <QColor>
#include <QString>

#include <vector>

namespace nimbara {

// How a QR code is drawn. The default is the plain code: black square modules,
// low error correction, the standard quiet zone of four modules.
struct QrCodeLook {
    enum class Correction { low, high };
    Correction correction = Correction::low;
    QColor colour = Qt::black;
    // The three finder patterns as a ring around a disc, the other modules as dots.
    bool roundFinders = false;
    bool roundModules = false;
    int quietZoneModules = 4;
};

// A QR code of a text on white, centred in the canvas. Square modules take the largest
// whole module size that fits; round ones fill the canvas. Automatic version, the
// text's UTF-8 bytes. A text that cannot be encoded (the empty text, one beyond a QR
// code's capacity) paints the white panel alone.
class QrCodePainter : public CustomPainter {
public:
    static constexpr int kQuietZoneModules = 4;

    explicit QrCodePainter(QString text, QrCodeLook look = {});

    const QString& text() const { return text_; }
    const QrCodeLook& look() const { return look_; }
    // Modules per side, 0 when nothing could be encoded.
    int modules() const { return size_; }
    bool isDark(int x, int y) const { return dark_[static_cast<std::size_t>(y) * size_ + x]; }

    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const CustomPainter& previous) const override;

private:
    void paintRound(QPainter& painter, double left, double top, double module) const;
    bool inFinder(int x, int y) const;

    QString text_;
    QrCodeLook look_;
    int size_ = 0;
    std::vector<bool> dark_;
};

}  // namespace nimbara
