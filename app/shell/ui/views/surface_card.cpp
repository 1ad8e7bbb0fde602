#include "app/shell/ui/views/surface_card.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

namespace nimbara {

using RM = ResponsiveMetrics;

SurfaceCard::SurfaceCard(QWidget* child, std::function<void()> onTap, std::optional<QMargins> margin, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)), margin_(margin) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(child_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // By keyboard only: a click keeps the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }
    restyle();
}

QRect SurfaceCard::boxRect() const {
    return rect().marginsRemoved(margin_.value_or(QMargins()));
}

bool SurfaceCard::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
}

void SurfaceCard::restyle() {
    const QMarginsF pad = RM::allPadding(16);
    const QMargins m = margin_.value_or(QMargins());
    layout()->setContentsMargins(m.left() + qRound(pad.left()), m.top() + qRound(pad.top()),
                                 m.right() + qRound(pad.right()), m.bottom() + qRound(pad.bottom()));
    update();
}

void SurfaceCard::paintEvent(QPaintEvent* event) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    const QRectF box(boxRect());
    const double radius = RM::scaled(12);
    // Inside its border and corners the card is one opaque colour: a repaint that lies
    // there (a child animating) needs that colour, not the shadow and box drawn again.
    const bool ink = onTap_ && (pressed_ || underMouse());
    const bool ring = onTap_ && FocusRing::shown(this);
    if (!ink && !ring && theme.surface.alpha() == 255) {
        const QRectF dirty(event->rect());
        constexpr double kEdge = 2;  // the border and its soft edge
        const QRectF middleRows = box.adjusted(kEdge, radius + kEdge, -kEdge, -radius - kEdge);
        const QRectF middleColumns = box.adjusted(radius + kEdge, kEdge, -radius - kEdge, -kEdge);
        if (middleRows.contains(dirty) || middleColumns.contains(dirty)) {
            p.fillRect(event->rect(), theme.surface);
            return;
        }
    }
    const QColor shadow = AppTheme::withOpacity(theme.primary, 0.055);
    if (theme.surface.alpha() == 255) {
        // The opaque box hides the shadow under its middle: the shadow is drawn only
        // around it, a band at a time (a few scanlines each at the corners of a card
        // without margins), not across every card on every frame of a scroll.
        const int corner = static_cast<int>(std::ceil(radius)) + 1;
        const QRect covered = boxRect();
        QRegion around(event->rect());
        around -= covered.adjusted(0, corner, 0, -corner);
        around -= covered.adjusted(corner, 0, -corner, 0);
        for (const QRect& band : around) {
            p.save();
            p.setClipRect(band);
            BoxPainter::shadow(p, box, radius, shadow, RM::scaled(14), RM::scaled(4));
            p.restore();
        }
    } else {
        BoxPainter::shadow(p, box, radius, shadow, RM::scaled(14), RM::scaled(4));
    }
    BoxPainter::box(p, box, radius, theme.surface, AppTheme::withOpacity(theme.primary, 0.14));
    if (onTap_ && (pressed_ || underMouse())) {
        // Ink, clipped to the corners.
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(clip, AppTheme::withOpacity(theme.onSurface, pressed_ ? 0.10 : 0.04));
    }
    if (ring) FocusRing::paint(p, box, radius, theme);
}

void SurfaceCard::mousePressEvent(QMouseEvent* event) {
    if (!onTap_ || event->button() != Qt::LeftButton || !boxRect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void SurfaceCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    update();
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint())) tap();
}

void SurfaceCard::keyPressEvent(QKeyEvent* event) {
    if (!onTap_ || event->isAutoRepeat() || !FocusRing::isActivation(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    tap();
}

void SurfaceCard::tap() {
    ViewHaptics::playTap();
    const auto onTap = onTap_;  // the callback may delete this card
    onTap();
}

}  // namespace nimbara
