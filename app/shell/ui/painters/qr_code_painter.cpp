#include "app/shell/ui/painters/qr_code_painter.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <cmath>

namespace nimbara {

QrCodePainter::QrCodePainter(QString text) : text_(std::move(text)) {
    const QByteArray bytes = text_.toUtf8();
    if (bytes.isEmpty()) return;
    QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     0, QR_ECLEVEL_L);
    if (!code) return;
    size_ = code->width;
    dark_.resize(static_cast<std::size_t>(size_) * size_);
    for (int i = 0; i < size_ * size_; ++i) dark_[static_cast<std::size_t>(i)] = (code->data[i] & 1) != 0;
    QRcode_free(code);
}

void QrCodePainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    if (size_ > 0) {
        const int span = size_ + 2 * kQuietZoneModules;
        // Whole device pixels per module keep every module the same size and the edges sharp.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const double side = std::min(size.width(), size.height());
        const double module = std::max(1.0, std::floor(side * ratio / span)) / ratio;
        const double origin = (side - module * size_) / 2;
        const double left = (size.width() - side) / 2 + origin;
        const double top = (size.height() - side) / 2 + origin;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                if (isDark(x, y)) painter.fillRect(QRectF(left + x * module, top + y * module, module, module), Qt::black);
    }
    painter.restore();
}

bool QrCodePainter::shouldRepaint(const CustomPainter& previous) const {
    const auto* other = dynamic_cast<const QrCodePainter*>(&previous);
    return !other || other->text_ != text_;
}

}  // namespace nimbara
