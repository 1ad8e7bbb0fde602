/*
 * Draws a checkable, pill-shaped push button: the constructor writes its style sheet, the base
 * class paints it, and a focus ring goes on top when FocusRing says so. Key presses are offered to
 * FocusRing first, and what it does not take goes to QPushButton.
 */
#include "app/shell/ui/views/filter_chip.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"

#include <QKeyEvent>
#include <QPainter>

namespace nimbara {

namespace {

// HexArgb keeps the alpha, which the half-transparent outline below needs; the plain name() would
// drop it.
QString chipCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace

FilterChip::FilterChip(const QString& label, bool selected, const AppTheme& theme, QWidget* parent)
    : QPushButton(label, parent) {
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    // The colours are copied into the style sheet as text, so `theme` need not outlive the
    // constructor.
    setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                            " padding: 6px 14px; font-weight: 600; }")
                                 .arg(chipCss(theme.primary), chipCss(theme.onPrimary))
                           : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                            " border-radius: 16px; padding: 6px 14px; }")
                                 .arg(chipCss(theme.onSurface), chipCss(AppTheme::withOpacity(theme.outline, 0.5))));
}

void FilterChip::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!FocusRing::shown(this)) return;
    QPainter p(this);
    // Half the height rounds the ends fully: a chip 32 px high gets radius 16, the same as its
    // style sheet.
    FocusRing::paint(p, QRectF(rect()), height() / 2.0, AppTheme::of(this));
}

void FilterChip::keyPressEvent(QKeyEvent* event) {
    if (!FocusRing::pressOnEnter(this, event)) QPushButton::keyPressEvent(event);
}

}  // namespace nimbara
