/*
 * Draws a themed push button, filled or outlined, that can swap its label for a spinner. The label
 * is kept as QAbstractButton's text, and clicks run the function given at construction. Font,
 * height and spinner size are worked out in restyle, at construction and again on restyle events,
 * while paintEvent picks the colours from the enabled, busy, hover and pressed states. Busy and
 * disabled are separate: a busy button swallows clicks but keeps its enabled colours.
 */
#include "app/shop/checkout/footer_button.h"

#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/loading_spinner.h"

#include <QFontMetricsF>
#include <QKeySequence>
#include <QPainter>
#include <QtMath>

namespace nimbara {

using RM = ResponsiveMetrics;

FooterButton::FooterButton(Kind kind, std::function<void()> onPressed, double height, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), height_(height), onPressed_(std::move(onPressed)), spinner_(new LoadingSpinner(18, std::nullopt, 2, this)) {
    setShortcut(QKeySequence());  // labels are painted as they are: no "&" mnemonic
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the hover tint in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    spinner_->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Busy does not disable the widget, so clicks still arrive and are dropped here. An empty
        // function is allowed and does nothing.
        if (busy_ || !onPressed_) return;
        const auto pressed = onPressed_;  // the action may delete this button
        pressed();
    });
    restyle();
}

void FooterButton::setLabel(const QString& label) {
    // Owners may set the label on every refresh. An unchanged one costs no repaint.
    if (label == text()) return;
    setText(label);
    setAccessibleName(label);
    update();
}

void FooterButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    spinner_->setVisible(busy_);
    update();
}

// Leaves 16 scaled units on both sides of the text: at scale 1 a label 80 wide asks for 112.
// Painting keeps only 12 free on each side, so at this width the label is not shortened.
QSize FooterButton::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(qCeil(fm.horizontalAdvance(text()) + 2 * RM::scaled(16)), qRound(RM::scaled(height_)));
}

// May shrink to a square of its own height. The label is then cut with an ellipsis.
QSize FooterButton::minimumSizeHint() const { return QSize(qRound(RM::scaled(height_)), qRound(RM::scaled(height_))); }

bool FooterButton::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    if (e->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return QAbstractButton::event(e);
}

void FooterButton::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    setFont(theme.font(AppTheme::TextStyle::labelLarge, RM::fontSize(15), kind_ == Kind::filled ? QFont::Bold : QFont::DemiBold));
    setFixedHeight(qRound(RM::scaled(height_)));
    const double side = RM::scaled(18);
    spinner_->setIndicatorSize(side);
    spinner_->setColor(kind_ == Kind::filled ? theme.onPrimary : theme.primary);
    // Rounded up so that a fractional indicator is not clipped: 19.8 gets a 20 pixel widget.
    spinner_->setFixedSize(qCeil(side), qCeil(side));
    // Needed after the spinner's size changes. Changes of the button's own size are covered by
    // resizeEvent.
    placeSpinner();
    updateGeometry();
    update();
}

void FooterButton::placeSpinner() { spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2); }

void FooterButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void FooterButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half pixel inset keeps the outline's stroke near the middle of the edge pixels: a button
    // 200 wide gets a box from 0.5 to 199.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = RM::scaled(12);
    const bool enabled = isEnabled();
    QColor text;
    if (kind_ == Kind::filled) {
        const QColor fill = enabled ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.12);
        BoxPainter::box(p, box, radius, fill);
        text = enabled ? theme.onPrimary : AppTheme::withOpacity(theme.onSurface, 0.38);
    } else {
        const QColor border = enabled ? AppTheme::withOpacity(theme.primary, 0.6) : AppTheme::withOpacity(theme.onSurface, 0.12);
        BoxPainter::box(p, box, radius, Qt::transparent, border, 1.2);
        text = enabled ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.38);
    }
    // The tint lies over the box and under the label, stronger when pressed than when hovered.
    // Disabled and busy buttons get none, as they do not react.
    if (enabled && !busy_ && (isDown() || underMouse())) {
        const QColor over = kind_ == Kind::filled ? theme.onPrimary : theme.primary;
        BoxPainter::box(p, box, radius, AppTheme::withOpacity(over, isDown() ? 0.12 : 0.06));
    }
    // The spinner child occupies the centre now, so the label is left out.
    if (busy_) return;
    const QFontMetricsF fm(font());
    const double pad = RM::scaled(12);
    p.setFont(font());
    p.setPen(text);
    // The text is shortened to the padded width: a button 100 wide has a 99 wide box and, at scale
    // 1, 75 for the label. The lower bound of 0 covers a box narrower than its padding.
    p.drawText(box.adjusted(pad, 0, -pad, 0), Qt::AlignCenter,
               fm.elidedText(this->text(), Qt::ElideRight, std::max(0.0, box.width() - 2 * pad)));
}

}  // namespace nimbara
