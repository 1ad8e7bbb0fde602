/*
 * Builds a tappable row from an icon box, a title and a trailing widget, and paints its
 * background, border and focus ring. The constructor creates the children; restyle() gives them
 * colours and sizes from the theme and ResponsiveMetrics, and runs again on each restyle event.
 * Mouse release and activation keys both end in tap().
 */
#include "app/shell/ui/views/action_row.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
// The tinted rounded box behind the row's icon.
class RowIconBox : public QWidget {
public:
    explicit RowIconBox(QWidget* parent) : QWidget(parent) {}
    QColor tint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        const double r = RM::radius(10);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
};
}  // namespace

ActionRow::ActionRow(IconGlyph icon, const QString& title, std::function<void()> onTap, QWidget* trailing,
                     std::optional<QColor> iconColor, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), iconColor_(iconColor) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    iconBox_ = new RowIconBox(this);
    auto* boxLayout = new QHBoxLayout(iconBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    icon_ = new IconView(icon, 18, iconBox_);
    boxLayout->addWidget(icon_, 0, Qt::AlignCenter);
    title_ = new ElidedLabel(title, this);
    row->addWidget(iconBox_);
    row->addWidget(title_, 1);
    if (trailing) {
        trailing_ = trailing;
    } else {
        chevron_ = new IconView(AppIcons::chevronRightIcon, 14, this);
        trailing_ = chevron_;
    }
    // Parenting makes the row the owner of a widget passed in. restyle() recolours only the row's
    // own chevron, so a passed widget must follow the theme itself.
    trailing_->setParent(this);
    row->addWidget(trailing_);
    setAccessibleName(title);
    // By keyboard only: a click keeps the focus where it was.
    if (onTap_) setFocusPolicy(Qt::TabFocus);
    // Must come after the children and the layout exist: restyle() uses them unchecked, except the
    // chevron.
    restyle();
}

void ActionRow::tap() {
    // Feedback plays before the callback, and also for a mouse tap on a row without one.
    ViewHaptics::playTap();
    if (onTap_) onTap_();
}

bool ActionRow::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void ActionRow::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const QColor iconColor = iconColor_.value_or(theme.primary);
    // Truncated to whole pixels: at a mobile portrait scale of 0.85 the side is 30.6, so 30.
    const int side = int(RM::scaled(36));
    iconBox_->setFixedSize(side, side);
    static_cast<RowIconBox*>(iconBox_)->tint = AppTheme::withOpacity(iconColor, 0.12);
    icon_->setIconSize(RM::iconSize(18));
    icon_->setColor(iconColor);
    title_->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15), 500));
    title_->setColor(theme.onSurface);
    if (chevron_) chevron_->setColor(AppTheme::withOpacity(theme.onSurface, 0.30));
    auto* row = static_cast<QHBoxLayout*>(layout());
    const int inset = int(RM::scaled(14));
    row->setContentsMargins(inset, int(RM::scaled(10)), inset, int(RM::scaled(10)));
    row->setSpacing(int(RM::scaled(12)));
    // The row's own colours and corner radius are read in paintEvent(), so they need a repaint to
    // change.
    update();
}

void ActionRow::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = RM::radius(16);
    p.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.10), 1));
    p.setBrush(pressed_ ? AppTheme::blend(theme.surface, theme.primary, 0.06) : theme.surface);
    // Inset by half the 1 px pen, or the widget's edge would cut the border.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    if (FocusRing::shown(this)) FocusRing::paint(p, QRectF(rect()), r, theme);
}

void ActionRow::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, which lets the parent have it.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void ActionRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // Releasing outside the row cancels the tap. tap() comes last, with the pressed look already
    // cleared, so no member is used here after the callback.
    if (wasPressed && rect().contains(event->position().toPoint())) tap();
}

void ActionRow::keyPressEvent(QKeyEvent* event) {
    // Skipping auto-repeat makes a held key tap once. Keys not used here go to the base class,
    // which passes them on to the parent.
    if (!onTap_ || event->isAutoRepeat() || !FocusRing::isActivation(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    tap();
}

}  // namespace nimbara
