/*
 * A custom-painted button whose look follows from its style and the current theme. The colours are
 * worked out at each paint, while restyle() refreshes the font and height, which depend on theme
 * and scale. A click runs the callback given at construction, if there is one.
 */
#include "app/shell/ui/dialogs/dialog_action.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QtMath>

namespace nimbara {

using RM = ResponsiveMetrics;

DialogAction::DialogAction(const QString& label, std::function<void()> onPressed, const Style& style, QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)), style_(style) {
    // setText() derives a shortcut from an "&" in the label, so the shortcut can only be cleared
    // after it.
    setText(label);
    setShortcut(QKeySequence());  // the label is painted as it is: no "&" mnemonic
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) {
            const auto pressed = onPressed_;  // may close the dialog and delete this button
            pressed();
        }
    });
    restyle();
}

// The flags are tested in order, so plain wins over destructive and destructive over filled; with
// none set the button is tonal. An explicit colour replaces only the default of the kind chosen.
QColor DialogAction::background() const {
    const AppTheme& theme = AppTheme::of(this);
    if (style_.plain) return style_.color.value_or(Qt::transparent);
    if (style_.destructive) return style_.color.value_or(AppTheme::withOpacity(theme.error, 0.10));
    if (style_.filled) return style_.color.value_or(theme.primary);
    return style_.color.value_or(theme.secondaryContainer);
}

// Same order as background(). A custom `color` does not affect the text, which changes only
// through `textColor`.
QColor DialogAction::foreground() const {
    const AppTheme& theme = AppTheme::of(this);
    if (style_.textColor) return *style_.textColor;
    if (style_.plain) return AppTheme::withOpacity(theme.onSurface, 0.7);
    if (style_.destructive) return theme.error;
    if (style_.filled) return theme.onPrimary;
    return theme.onSecondaryContainer;
}

QSize DialogAction::sizeHint() const {
    const QFontMetricsF fm(font());
    // 48 px beyond the text, rounded up so that it is not elided at this width: a label 100.4 px
    // wide asks for 149.
    return QSize(qCeil(fm.horizontalAdvance(text()) + 48), qRound(RM::scaled(52)));
}

QSize DialogAction::minimumSizeHint() const {
    // Zero width lets a layout squeeze the button and elide its label. With the Minimum policy
    // AppDialog sets on a leading action, sizeHint() is the lower limit instead.
    return QSize(0, qRound(RM::scaled(52)));
}

bool DialogAction::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QAbstractButton::event(e);
}

void DialogAction::restyle() {
    setFont(AppTheme::of(this).font(AppTheme::TextStyle::labelLarge, 0, 700));
    setFixedHeight(qRound(RM::scaled(52)));
    update();
}

void DialogAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled action (its work under way) shows at half strength.
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF box(rect());
    const double radius = RM::scaled(12);
    const QColor fg = foreground();
    BoxPainter::box(p, box, radius, background());
    // A tint of the text colour over the background; a press outranks hovering, so the two do not
    // add up.
    if (isDown() || underMouse()) BoxPainter::box(p, box, radius, AppTheme::withOpacity(fg, isDown() ? 0.12 : 0.08));
    if (FocusRing::shown(this)) FocusRing::paint(p, box, radius, AppTheme::of(this));
    const QFontMetricsF fm(font());
    p.setFont(font());
    p.setPen(fg);
    // The text keeps 12 px free on each side. The available width is held at 0, since a button 20
    // px wide would otherwise give -4.
    p.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignCenter,
               fm.elidedText(text(), Qt::ElideRight, std::max(0.0, box.width() - 24)));
}

void DialogAction::keyPressEvent(QKeyEvent* event) {
    // The base class sees the key only when pressOnEnter() has not taken it.
    if (!FocusRing::pressOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace nimbara
