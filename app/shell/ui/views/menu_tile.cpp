/*
 * Builds a tappable header row above an area that grows and shrinks to reveal a child widget. A
 * tap or an activation key just calls the owner's callback; the open state changes when the owner
 * calls setExpanded(), which starts two animations of equal length. One drives the border colour
 * and the chevron's turn, the other the height the area reports to the layout. Sizes, fonts and
 * colours are set in restyle(), which runs again on theme or metric changes and whenever the state
 * flips.
 */
#include "app/shell/ui/views/menu_tile.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

QColor lerp(const QColor& a, const QColor& b, double t) {
    auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// The icon box of a boxed tile: tinted, bordered, rounded.
class IconBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        BoxPainter::box(p, QRectF(rect()), RM::scaled(10), AppTheme::withOpacity(theme.primary, 0.10),
                        AppTheme::withOpacity(theme.secondary, 0.28));
    }
};

}  // namespace

// Holds the expanded child; its height animates between 0 and the child's height,
// the child centred in it and clipped.
class MenuTile::ExpandArea : public QWidget {
public:
    // A null child is allowed: the area then keeps a height of 0. setParent() hides a widget, so
    // the child's visibility is set after it.
    ExpandArea(QWidget* child, bool open) : child_(child), open_(open), anim_(new ViewAnimation(kAnimationMs, this)) {
        if (child_) {
            child_->setParent(this);
            child_->setVisible(open_);
        }
        // Not Fixed: a fixed policy caps the height at the size hint of a stale width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        QObject::connect(anim_, &ViewAnimation::valueChanged, this, [this] {
            updateGeometry();
            placeChild();
        });
        QObject::connect(anim_, &ViewAnimation::finished, this, [this] {
            // From here on heightForWidth() answers the child's own height again, so a later
            // change of width can re-wrap it.
            animating_ = false;
            updateGeometry();
            placeChild();
        });
    }

    void setOpen(bool open) {
        if (open == open_) return;
        // Starting from the height on screen lets a reversal in mid-animation go on from there:
        // closing at 40 of 100 px runs from 40 to 0.
        const double from = height();
        // Must change before natural() is asked for the target, as natural() answers 0 for a
        // closed area.
        open_ = open;
        if (child_) child_->setVisible(open_);
        // A width of 0 would give a meaningless wrapped height, so the hint's width stands in for
        // it.
        const int w = width() > 0 ? width() : sizeHint().width();
        // From here on a layout pass reads the animated height in heightForWidth() instead of the
        // final one.
        animating_ = true;
        anim_->setValue(from);
        anim_->animateTo(open_ ? natural(w) : 0);
        updateGeometry();
    }

    bool isAnimating() const { return animating_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (animating_) return qRound(anim_->value());
        return open_ ? natural(w) : 0;
    }
    QSize sizeHint() const override {
        const int w = child_ ? child_->sizeHint().width() : 0;
        return QSize(w, heightForWidth(width() > 0 ? width() : w));
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent*) override { placeChild(); }

private:
    int natural(int w) const {
        if (!child_ || !open_) return 0;
        const int h = child_->hasHeightForWidth() ? child_->heightForWidth(w) : child_->sizeHint().height();
        // setGeometry() enforces the child's own height limits as well; applying them here keeps
        // the area's height and the child's in agreement.
        return std::clamp(h, child_->minimumHeight(), child_->maximumHeight());
    }
    void placeChild() {
        if (!child_) return;
        const int h = natural(width());
        // In an area of 40 px a child of 100 px sits at y = -30, so 30 px are cut off at its top
        // and at its bottom.
        child_->setGeometry(0, (height() - h) / 2, width(), h);
    }

    QWidget* child_;
    bool open_;
    bool animating_ = false;
    ViewAnimation* anim_;
};

// The widgets made in the initialiser list have no parent yet; the layouts below give them one.
// The trailing view and the expanded child are adopted in the same way, so the tile owns both from
// here on.
MenuTile::MenuTile(IconGlyph icon, const QString& title, bool expanded, std::function<void()> onTap,
                   QWidget* expandedChild, const Options& options, QWidget* parent)
    : QWidget(parent),
      expanded_(expanded),
      onTap_(std::move(onTap)),
      row_(new QWidget),
      icon_(new IconView(icon)),
      title_(new ElidedLabel(title)),
      trailing_(options.trailing),
      chevron_(new IconView(AppIcons::chevronDownIcon)),
      expandedChild_(expandedChild),
      area_(new ExpandArea(expandedChild, expanded)),
      progress_(new ViewAnimation(kAnimationMs, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(row_);
    column->addWidget(area_);

    auto* row = new QHBoxLayout(row_);
    row->setSpacing(0);
    if (options.boxedIcon) {
        iconBox_ = new IconBox;
        if (!options.iconBoxKey.isEmpty()) iconBox_->setObjectName(options.iconBoxKey);
        auto* boxLayout = new QHBoxLayout(iconBox_);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(icon_, 0, Qt::AlignCenter);
        row->addWidget(iconBox_, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    // Placeholder at index 1 whose width restyle() fills in from the current metrics. Putting
    // another item before it would break that lookup.
    row->addSpacing(0);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the hover events on which event() repaints the tile.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title);
    // By keyboard only: a click keeps the focus where it was.
    if (onTap_) setFocusPolicy(Qt::TabFocus);
    progress_->setValue(expanded_ ? 1 : 0);
    connect(progress_, &ViewAnimation::valueChanged, this, [this](double v) {
        chevron_->setTurns(0.5 * v);
        update();
    });
    // The progress value was set before its signal was connected, so the first turn is applied by
    // hand.
    chevron_->setTurns(expanded_ ? 0.5 : 0);
    applyState();
    restyle();
}

MenuTile::~MenuTile() = default;

// Taps do not change the state themselves, so an owner that ignores the callback leaves the tile
// as it is. Setting the present state again does nothing and restarts no animation.
void MenuTile::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    progress_->animateTo(expanded_ ? 1 : 0);
    area_->setOpen(expanded_);
    applyState();
    restyle();
}

// The trailing view and the chevron share one place: an open tile with a trailing view hides the
// chevron, any other tile shows it.
void MenuTile::applyState() {
    const bool showTrailing = expanded_ && trailing_;
    if (trailing_) trailing_->setVisible(showTrailing);
    chevron_->setVisible(!showTrailing);
}

bool MenuTile::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
}

// Also called when the state flips, because the icon of an unboxed tile takes its colour from
// expanded_.
void MenuTile::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const QMarginsF pad = RM::allPadding(16);
    row_->layout()->setContentsMargins(qRound(pad.left()), qRound(pad.top()), qRound(pad.right()),
                                       qRound(pad.bottom()));
    if (iconBox_) {
        const int side = qRound(RM::scaled(34));
        iconBox_->setFixedSize(side, side);
        icon_->setIconSize(RM::iconSize(16));
        icon_->setColor(theme.primary);
    } else {
        icon_->setIconSize(RM::iconSize(15));
        icon_->setColor(expanded_ ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.60));
    }
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    if (auto* gap = row->itemAt(1)->spacerItem()) {
        gap->changeSize(qRound(RM::scaled(12)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // Changing a spacer's size does not make its layout recalculate; the layout has to be
        // invalidated as well.
        row->invalidate();
    }
    title_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 0, 500));
    title_->setColor(theme.onSurface);
    chevron_->setIconSize(RM::iconSize(15));
    chevron_->setColor(AppTheme::withOpacity(theme.onSurface, 0.50));
    update();
}

void MenuTile::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    const QRectF box(rect());
    const double radius = RM::scaled(14);
    // Follows the animation rather than expanded_, so the border fades: at a progress of 0.5 it is
    // the mean of both colours, alpha included.
    const QColor border = lerp(AppTheme::withOpacity(theme.outline, 0.10), AppTheme::withOpacity(theme.primary, 0.30),
                               progress_->value());
    BoxPainter::box(p, box, radius, theme.surface, border);
    if (pressed_ || underMouse()) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(clip, AppTheme::withOpacity(theme.onSurface, pressed_ ? 0.10 : 0.04));
    }
    // Painted last, so the hover or press tint does not cover the ring.
    if (FocusRing::shown(this)) FocusRing::paint(p, box, radius, theme);
}

void MenuTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
    // Having accepted the press, the tile also gets the release when the pointer has left it by
    // then, and can drop the pressed look.
    event->accept();
}

void MenuTile::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // State and repaint are settled before the callback runs; no member may be touched after it,
    // since the tile may be gone.
    pressed_ = false;
    update();
    // Releasing outside the tile abandons the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        const auto tap = onTap_;  // the callback may rebuild or delete this tile
        tap();
    }
}

void MenuTile::keyPressEvent(QKeyEvent* event) {
    // Ignoring auto-repeat makes a held key tap once instead of toggling the tile over and over.
    if (!onTap_ || event->isAutoRepeat() || !FocusRing::isActivation(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const auto tap = onTap_;  // the callback may rebuild or delete this tile
    tap();
}

}  // namespace nimbara
