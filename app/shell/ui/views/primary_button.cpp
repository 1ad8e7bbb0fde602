/*
 * Paints a filled button with a centred icon and label, or a spinner in their place while busy.
 * Mouse and keyboard presses both end in the base class's clicked signal, which leads to
 * activate(), the single place that checks the busy state and runs the callback. restyle() sets
 * font, height and spinner size from the theme and metrics, while the painting code reads the
 * theme afresh each time.
 */
#include "app/shell/ui/views/primary_button.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QtMath>

namespace nimbara {

using RM = ResponsiveMetrics;

PrimaryButton::PrimaryButton(const QString& label, std::function<void()> onPressed, bool busy,
                             std::optional<IconGlyph> icon, double height, QWidget* parent)
    : QAbstractButton(parent),
      onPressed_(std::move(onPressed)),
      busy_(busy),
      icon_(icon),
      height_(height),
      spinner_(new LoadingSpinner(20, std::nullopt, 2, this)) {
    setText(label);
    // Has to follow setText(), which sets a shortcut from an "&" in the text.
    setShortcut(QKeySequence());  // the label is painted as it is: no "&" mnemonic
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &PrimaryButton::activate);
    spinner_->setVisible(busy_);
    restyle();
}

void PrimaryButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    spinner_->setVisible(busy_);
    setCursor(busy_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

// A busy button stays enabled, so clicks still arrive and are dropped here, without haptic or
// callback.
void PrimaryButton::activate() {
    if (busy_) return;
    ViewHaptics::playButton();
    if (onPressed_) {
        const auto pressed = onPressed_;  // the callback may delete this button
        pressed();
    }
}

// Padding, icon size and gap repeat the figures used in paintEvent(); change them together, or the
// label is elided even at its hinted width.
QSize PrimaryButton::sizeHint() const {
    const QFontMetricsF fm(font());
    const double pad = RM::symmetricPadding({.horizontal = 16}).left();
    double w = fm.horizontalAdvance(text()) + 2 * pad;
    if (icon_) w += RM::iconSize(15) + RM::scaled(8);
    return QSize(qCeil(w), qRound(RM::scaled(height_)));
}

// As narrow as it is high: the label is elided when space runs out, so its width sets no minimum.
QSize PrimaryButton::minimumSizeHint() const {
    return QSize(qRound(RM::scaled(height_)), qRound(RM::scaled(height_)));
}

bool PrimaryButton::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QAbstractButton::event(e);
}

void PrimaryButton::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    setFont(theme.font(AppTheme::TextStyle::labelLarge, 0, 600));
    setFixedHeight(qRound(RM::scaled(height_)));
    const double side = RM::scaled(20);
    spinner_->setIndicatorSize(side);
    spinner_->setColor(theme.onPrimary);
    spinner_->setFixedSize(qCeil(side), qCeil(side));
    // Centred here as well as in resizeEvent(), since the spinner can change size while the button
    // keeps its own.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    updateGeometry();
    update();
}

void PrimaryButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void PrimaryButton::keyPressEvent(QKeyEvent* event) {
    // The base class sees the key just when the first call did not take it.
    if (!FocusRing::pressOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    const double radius = RM::scaled(12);
    BoxPainter::box(p, box, radius, busy_ ? AppTheme::withOpacity(theme.primary, 0.5) : theme.primary);
    if (!busy_ && (isDown() || underMouse()))
        BoxPainter::box(p, box, radius, AppTheme::withOpacity(theme.onPrimary, isDown() ? 0.12 : 0.06));
    if (FocusRing::shown(this)) FocusRing::paint(p, box, radius, theme);
    // The spinner is a child widget and paints itself on top, so a busy button needs nothing but
    // its background.
    if (busy_) return;

    const double pad = RM::symmetricPadding({.horizontal = 16}).left();
    const QRectF inner = box.adjusted(pad, 0, -pad, 0);
    const QFontMetricsF fm(font());
    const double iconSide = icon_ ? RM::iconSize(15) : 0;
    const double gap = icon_ ? RM::scaled(8) : 0;
    // On a very narrow button the space left would be negative, hence the floor of 0.
    const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0.0, inner.width() - iconSide - gap));
    const double contentWidth = iconSide + gap + fm.horizontalAdvance(label);
    // Laid out left to right, then mirrored in a right-to-left layout: the icon leads.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a 200 px wide button a rectangle from x = 30 to 50 is mirrored to 150 to 170.
    auto visual = [&](QRectF r) { return rtl ? QRectF(box.width() - r.right(), r.top(), r.width(), r.height()) : r; };
    double x = inner.center().x() - contentWidth / 2;
    if (icon_) {
        icon_->paint(p, visual(QRectF(x, box.center().y() - iconSide / 2, iconSide, iconSide)), iconSide,
                     theme.onPrimary, layoutDirection());
        x += iconSide + gap;
    }
    p.setFont(font());
    p.setPen(theme.onPrimary);
    // The spare pixel leaves room for rounding in the measured text width.
    p.drawText(visual(QRectF(x, box.top(), fm.horizontalAdvance(label) + 1, box.height())),
               Qt::AlignLeft | Qt::AlignVCenter, label);
}

}  // namespace nimbara
