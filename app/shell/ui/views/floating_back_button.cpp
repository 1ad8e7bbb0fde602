/*
 * Shows a back arrow on a rounded, see-through square and runs a callback when clicked. The
 * constructor wires the click and installs the shadow, then restyle() sets what depends on the
 * metrics and the language: size, shadow and accessible name. event() calls restyle() again
 * whenever isRestyleEvent() says so, while colours are looked up afresh on each paint.
 */
#include "app/shell/ui/views/floating_back_button.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>

namespace nimbara {

using RM = ResponsiveMetrics;

FloatingBackButton::FloatingBackButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the underMouse() tint in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    // The shadow reaches beyond the square; an effect may paint outside the widget.
    setGraphicsEffect(new QGraphicsDropShadowEffect(this));
    connect(this, &QAbstractButton::clicked, this, [this] {
        ViewHaptics::playTap();
        if (onPressed_) {
            // Runs a copy, since the callback may delete this button, and onPressed_ with it,
            // while it is still running.
            const auto pressed = onPressed_;
            pressed();
        }
    });
    // Comes after setGraphicsEffect(), because restyle() looks the shadow up through
    // graphicsEffect().
    restyle();
}

QSize FloatingBackButton::sizeHint() const {
    // Padding on both sides of the arrow: with a padding of 12 and an icon of 15 the side is 39.
    const int side = qRound(2 * RM::allPadding(12).left() + RM::iconSize(15));
    return QSize(side, side);
}

bool FloatingBackButton::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QAbstractButton::event(e);
}

void FloatingBackButton::restyle() {
    // Only an arrow is drawn: a screen reader says the name.
    if (const auto texts = AppLocalizations::of(this)) setAccessibleName(texts->backButton());
    setFixedSize(sizeHint());
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) {
        // An alpha of 10 %: 25.5 rounds to 26.
        shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.10)));
        shadow->setBlurRadius(RM::scaled(8));
        shadow->setOffset(0, RM::scaled(2));
    }
    update();
}

void FloatingBackButton::keyPressEvent(QKeyEvent* event) {
    if (!FocusRing::pressOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void FloatingBackButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    const QRectF box(rect());
    const double radius = RM::scaled(12);
    BoxPainter::box(p, box, radius, AppTheme::withOpacity(theme.surface, 0.80));
    // Pressed wins over hovered: the tint over the base is 10 % when down, 5 % under the mouse.
    if (isDown() || underMouse())
        BoxPainter::box(p, box, radius, AppTheme::withOpacity(theme.onSurface, isDown() ? 0.10 : 0.05));
    if (FocusRing::shown(this)) FocusRing::paint(p, box, radius, theme);
    const double iconSide = RM::iconSize(15);
    AppIcons::backArrowIcon.paint(p, box, iconSide, theme.onSurface, layoutDirection());
}

}  // namespace nimbara
