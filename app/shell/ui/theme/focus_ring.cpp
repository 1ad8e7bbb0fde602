/*
 * Draws the focus ring of self-painted controls and decides which key events press them. A control
 * asks shown() while painting and calls paint() if it is true; its key handler uses
 * isActivation(), or pressOnEnter() for a real button. The functions keep no state.
 */
#include "app/shell/ui/theme/focus_ring.h"

#include "app/shell/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace nimbara::FocusRing {

bool shown(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paint(QPainter& painter, const QRectF& box, double radius, const AppTheme& theme) {
    constexpr double kBand = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so each path is inset by half a band: the outer stroke covers
    // 0 to 2 px inside the box, the inner one 2 to 4.
    const QRectF outer = box.adjusted(kBand / 2, kBand / 2, -kBand / 2, -kBand / 2);
    painter.setPen(QPen(theme.onSurface, kBand));
    painter.drawRoundedRect(outer, std::max(0.0, radius - kBand / 2), std::max(0.0, radius - kBand / 2));
    const QRectF inner = outer.adjusted(kBand, kBand, -kBand, -kBand);
    painter.setPen(QPen(theme.surface, kBand));
    painter.drawRoundedRect(inner, std::max(0.0, radius - 1.5 * kBand), std::max(0.0, radius - 1.5 * kBand));
    painter.restore();
}

bool isEnter(const QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier, so that bit is masked out first.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool pressOnEnter(QAbstractButton* button, QKeyEvent* event) {
    if (!isEnter(event) || event->isAutoRepeat()) return false;
    event->accept();
    button->click();
    return true;
}

bool isActivation(const QKeyEvent* event) {
    if (isEnter(event)) return true;
    return event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
}

}  // namespace nimbara::FocusRing
