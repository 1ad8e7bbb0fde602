/*
 * Draws a ticket status as a pill with a glyph and a label. The constructor resolves the status
 * once into a label, colour and glyph, and measuring and painting both work from that stored look.
 * sizeHint and paintEvent repeat the same paddings, icon size and font, so a change to one needs
 * the same change in the other.
 */
#include "app/notices/support/ticket_status_chip.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"

#include <QPainter>

#include <cmath>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kOpenGlyph{IconStyle::regular, 0xF192};       // a circle with a dot
constexpr IconGlyph kRespondedGlyph{IconStyle::solid, 0xF590};    // a headset
constexpr IconGlyph kPendingGlyph{IconStyle::solid, 0xF252};      // an hourglass half run
constexpr IconGlyph kClosedGlyph{IconStyle::solid, 0xF00D};       // a cross
constexpr IconGlyph kUnknownGlyph{IconStyle::regular, 0xF059};    // a question mark in a circle

}  // namespace

TicketStatusChip::Look TicketStatusChip::lookOf(const QString& status, const AppLocalizations& texts) {
    const QString key = status.toLower();
    if (key == QLatin1String("open")) return {texts.ticketStatusOpen(), QColor(0x4C, 0xAF, 0x50), kOpenGlyph};
    if (key == QLatin1String("admin_responded"))
        return {texts.ticketStatusResponded(), QColor(0x21, 0x96, 0xF3), kRespondedGlyph};
    if (key == QLatin1String("user_responded"))
        return {texts.ticketStatusPending(), QColor(0xFF, 0x98, 0x00), kPendingGlyph};
    if (key == QLatin1String("closed")) return {texts.ticketStatusClosed(), QColor(0xE5, 0x39, 0x35), kClosedGlyph};
    // The status is upper-cased from its original form, so an unfamiliar one stays readable
    // instead of vanishing.
    return {status.toUpper(), QColor(0x9E, 0x9E, 0x9E), kUnknownGlyph};
}

TicketStatusChip::TicketStatusChip(const QString& status, const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent), look_(lookOf(status, texts)) {
    setObjectName(QStringLiteral("support-status-chip"));
    setAccessibleName(look_.label);
    // Fixed in both directions, so a layout gives the chip its size hint and does not stretch the
    // pill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TicketStatusChip::labelFont() const {
    return AppTheme::of(this).font(AppTheme::TextStyle::labelMedium, RM::fontSize(11), QFont::Bold);
}

QSize TicketStatusChip::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const double icon = RM::iconSize(12);
    // Leading pad, glyph, gap, label, trailing pad. If the metrics leave sizes unscaled, a label
    // 40 wide needs 8 + 12 + 4 + 40 + 10 = 74.
    const double w = RM::scaled(8) + icon + RM::scaled(4) + metrics.horizontalAdvance(look_.label) + RM::scaled(10);
    const double h = std::max(metrics.height(), icon) + RM::scaled(8);
    // Rounded up, since cutting a fraction could clip the label.
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void TicketStatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In QRectF right() is the true edge; in QRect it lies one pixel short, which would shift the
    // sums below.
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withOpacity(look_.color, 0.10));
    // A radius of half the height makes the ends full semicircles.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double icon = RM::iconSize(12);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double pad = RM::scaled(8);
    // Mirrored by hand for right-to-left pages. In a chip 74 wide the glyph spans 8 to 20, or 54
    // to 66 when mirrored.
    const QRectF glyphBox(rtl ? box.right() - pad - icon : box.left() + pad, box.center().y() - icon / 2, icon, icon);
    look_.glyph.paint(p, glyphBox, icon, look_.color);
    p.setFont(labelFont());
    p.setPen(look_.color);
    const double gap = RM::scaled(4);
    // The label gets all the room beyond the gap, 50 in that example, and is centred in it, so the
    // spare 10 is split between both sides.
    const QRectF text = rtl ? QRectF(box.left(), box.top(), glyphBox.left() - gap - box.left(), box.height())
                            : QRectF(glyphBox.right() + gap, box.top(), box.right() - glyphBox.right() - gap, box.height());
    p.drawText(text, Qt::AlignCenter, look_.label);
}

}  // namespace nimbara
