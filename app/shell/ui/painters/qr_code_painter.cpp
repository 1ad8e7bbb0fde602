/*
 * Encodes the text once, in the constructor, into a square grid of dark and light modules, which
 * paint then draws at whatever size it is given. Paint lays down the white panel, works out the
 * module size and the grid's corner, and either fills the squares itself or hands over to
 * paintRound. The side length stays 0 when encoding yields nothing, and paint then stops after the
 * panel.
 */
#include "app/shell/ui/painters/qr_code_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <cmath>

namespace nimbara {

namespace {

constexpr int kFinderModules = 7;

}  // namespace

QrCodePainter::QrCodePainter(QString text, QrCodeLook look) : text_(std::move(text)), look_(std::move(look)) {
    const QByteArray bytes = text_.toUtf8();
    if (bytes.isEmpty()) return;
    const QRecLevel level = look_.correction == QrCodeLook::Correction::high ? QR_ECLEVEL_H : QR_ECLEVEL_L;
    QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     0, level);
    if (!code) return;
    size_ = code->width;
    dark_.resize(static_cast<std::size_t>(size_) * size_);
    // libqrencode keeps one byte per module, row by row, with the colour in the lowest bit; the
    // other bits describe the module's role and are masked off.
    for (int i = 0; i < size_ * size_; ++i) dark_[static_cast<std::size_t>(i)] = (code->data[i] & 1) != 0;
    QRcode_free(code);
}

bool QrCodePainter::inFinder(int x, int y) const {
    // With 21 modules a side, far is 14, so columns 14 to 20 belong to the right-hand finder. The
    // bottom right corner has no finder and is not tested.
    const int far = size_ - kFinderModules;
    return (x < kFinderModules && y < kFinderModules) || (x >= far && y < kFinderModules) ||
           (x < kFinderModules && y >= far);
}

void QrCodePainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    if (size_ > 0) {
        const int span = size_ + 2 * std::max(0, look_.quietZoneModules);
        const double side = std::min(size.width(), size.height());
        const bool round = look_.roundFinders || look_.roundModules;
        // Whole device pixels per square module keep every module the same size and the
        // edges sharp; round modules are smoothed anyway and fill the side exactly.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // For example, a side of 200 at ratio 1 with a span of 29 gives 6 pixels a module; at
        // ratio 2 it gives 13 device pixels, which is 6.5 in painter units.
        const double module = round ? side / span : std::max(1.0, std::floor(side * ratio / span)) / ratio;
        // Centres the modules without their quiet zone, so pixels lost to rounding widen the
        // margin evenly: 21 modules of 6 in a side of 200 leave 37 on either side.
        const double origin = (side - module * size_) / 2;
        const double left = (size.width() - side) / 2 + origin;
        const double top = (size.height() - side) / 2 + origin;
        if (round) {
            paintRound(painter, left, top, module);
        } else {
            for (int y = 0; y < size_; ++y)
                for (int x = 0; x < size_; ++x)
                    if (isDark(x, y))
                        painter.fillRect(QRectF(left + x * module, top + y * module, module, module), look_.colour);
        }
    }
    painter.restore();
}

void QrCodePainter::paintRound(QPainter& painter, double left, double top, double module) const {
    // These painter settings are undone by the restore() in paint, the caller.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look_.colour);
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x) {
            // Finder modules are skipped here because the loop below draws those corners whole.
            if (!isDark(x, y) || (look_.roundFinders && inFinder(x, y))) continue;
            const QRectF cell(left + x * module, top + y * module, module, module);
            if (look_.roundModules)
                painter.drawEllipse(cell);
            else
                painter.fillRect(cell, look_.colour);
        }
    if (!look_.roundFinders) return;
    const int far = size_ - kFinderModules;
    for (const QPoint corner : {QPoint(0, 0), QPoint(far, 0), QPoint(0, far)}) {
        const QRectF outer(left + corner.x() * module, top + corner.y() * module, kFinderModules * module,
                           kFinderModules * module);
        // A ring one module wide, then a disc three modules across.
        QPainterPath ring;
        ring.addEllipse(outer);
        // The path's default odd-even fill turns this inner ellipse, five modules across, into a
        // hole.
        ring.addEllipse(outer.adjusted(module, module, -module, -module));
        painter.drawPath(ring);
        painter.drawEllipse(outer.adjusted(2 * module, 2 * module, -2 * module, -2 * module));
    }
}

bool QrCodePainter::shouldRepaint(const CustomPainter& previous) const {
    const auto* other = dynamic_cast<const QrCodePainter*>(&previous);
    // The grid follows from the text and the correction level, so comparing the inputs is enough.
    return !other || other->text_ != text_ || other->look_.correction != look_.correction ||
           other->look_.colour != look_.colour || other->look_.roundFinders != look_.roundFinders ||
           other->look_.roundModules != look_.roundModules || other->look_.quietZoneModules != look_.quietZoneModules;
}

}  // namespace nimbara
