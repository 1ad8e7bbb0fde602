/*
 * Measures and paints one row of the payment method list. A tap only passes the id to onChosen_;
 * the mark moves when setSelected() is called. That animates look_ between 0 and 1, and each paint
 * blends frame, icon box and radio mark by its value. heightForWidth() and paintEvent() add up the
 * same fonts, gaps and subtitle lines separately, so a change to one has to be made in the other.
 */
#include "app/shop/checkout/payment_method_tile.h"

#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QFontMetricsF>
#include <QKeySequence>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

// Blends each channel in a straight line, alpha included: t 0 gives a, t 1 gives b. From alpha
// 0.12 to 1, t 0.5 gives 0.56.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

PaymentMethodTile::PaymentMethodTile(PaymentMethodTileContent content, bool selected,
                                     std::function<void(const QString&)> onChosen, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), selected_(selected), onChosen_(std::move(onChosen)),
      look_(new ViewAnimation(kAnimationMs, this)) {
    setObjectName(QStringLiteral("payment-method-") + content_.id);
    setShortcut(QKeySequence());
    setText(content_.label);
    setAccessibleName(content_.label);
    // The choice lives in selected_, so a click must not toggle a checked state of the button's
    // own.
    setCheckable(false);
    // Makes Qt repaint when the pointer enters or leaves, which the underMouse() tint in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Layouts ask heightForWidth() only when the size policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    look_->setCurve(Curves::easeOutCubic());
    // Starts at the end that matches the choice, so a tile created as chosen has nothing to
    // animate.
    look_->setValue(selected_ ? 1 : 0);
    connect(look_, &ViewAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!content_.enabled || !onChosen_) return;
        ViewHaptics::playTap();
        // The local copy keeps the function object alive until it returns, even if the call
        // destroys this tile and its onChosen_.
        const auto chosen = onChosen_;
        chosen(content_.id);
    });
    setEnabled(content_.enabled);
    restyle();
}

// The object name keeps the id from construction, so the new content should carry the same id;
// PaymentMethodsView compares ids before it calls this. The geometry is updated because a changed
// subtitle or set of marks can change the height.
void PaymentMethodTile::setContent(PaymentMethodTileContent content) {
    content_ = std::move(content);
    setText(content_.label);
    setAccessibleName(content_.label);
    setEnabled(content_.enabled);
    updateGeometry();
    update();
}

// Repeating the current choice returns early and leaves a running animation alone. On a change
// isSelected() switches at once, while selection() follows with the animation.
void PaymentMethodTile::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    look_->animateTo(selected_ ? 1 : 0);
}

double PaymentMethodTile::selection() const { return look_->value(); }

bool PaymentMethodTile::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    if (e->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return QAbstractButton::event(e);
}

// The label font is stored as the widget's font, which heightForWidth() and paintEvent() read
// back; the subtitle font is fetched from the theme at each use.
void PaymentMethodTile::restyle() {
    setFont(AppTheme::of(this).font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), QFont::DemiBold));
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

// At scale 1 a tile 280 wide leaves 280 - 70 - 46 = 164 for text. Below 116 nothing is left and
// the result stops at 0.
double PaymentMethodTile::textWidth(double width) const {
    // Padding, icon box and its gap before the text; the gap and radio mark after it.
    const double before = RM::scaled(14) + RM::scaled(44) + RM::scaled(12);
    const double after = RM::scaled(10) + RM::scaled(22) + RM::scaled(14);
    return std::max(0.0, width - before - after);
}

QStringList PaymentMethodTile::subtitleLines(double width) const {
    // A missing and an empty subtitle both give no lines, so neither adds a gap to the height.
    if (!content_.subtitle || content_.subtitle->isEmpty()) return {};
    const QFont subFont = AppTheme::of(this).font(AppTheme::TextStyle::bodySmall, RM::fontSize(12));
    const QFontMetricsF metrics(subFont);
    const QString& text = *content_.subtitle;
    if (metrics.horizontalAdvance(text) <= width) return {text};
    QTextLayout layout(text, subFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    // Only the first line is laid out, to find where the words break; whatever follows goes on one
    // second line and is elided there.
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(width);
    layout.endLayout();
    if (!first.isValid() || first.textLength() >= text.size()) return {text};
    const QString rest = text.mid(first.textStart() + first.textLength());
    // The first line's length counts the space it broke at, so it is trimmed off.
    return {text.mid(first.textStart(), first.textLength()).trimmed(), metrics.elidedText(rest, Qt::ElideRight, width)};
}

// The icon box sets the least height: at scale 1 a lone label lower than 44 gives 44 + 2 * 14 =
// 72. Subtitle lines and marks count only once the text block outgrows the box.
int PaymentMethodTile::heightForWidth(int width) const {
    const QFontMetricsF label(font());
    double text = label.height();
    const QStringList subtitle = subtitleLines(textWidth(width));
    if (!subtitle.isEmpty())
        text += RM::scaled(2) +
                subtitle.size() * QFontMetricsF(AppTheme::of(this).font(AppTheme::TextStyle::bodySmall, RM::fontSize(12))).height();
    if (!content_.brandMarks.empty()) text += RM::scaled(6) + RM::iconSize(18);
    const double content = std::max(RM::scaled(44), text);
    // Rounded up, so a fractional height doesn't cut into the padding.
    return qCeil(content + 2 * RM::scaled(14));
}

QSize PaymentMethodTile::sizeHint() const {
    const int width = qRound(RM::scaled(280));
    // The height is taken for the real width when that is larger than the hint, since a subtitle
    // that needs two lines at the hinted width may fit on one.
    return QSize(width, heightForWidth(std::max(width, this->width())));
}

void PaymentMethodTile::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const double t = look_->value();
    const bool enabled = content_.enabled;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Frame.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = RM::scaled(14);
    const QColor restFill = AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.05 : 0.03);
    const QColor restBorder = AppTheme::withOpacity(theme.onSurface, 0.12);
    const QColor chosenFill = AppTheme::withOpacity(theme.primary, 0.08);
    // The border thickens from 1 to 2 as the tile becomes chosen.
    BoxPainter::box(p, frame, radius, mix(restFill, chosenFill, t), mix(restBorder, theme.primary, t), 1 + t);
    // A press tints twice as strongly as hovering; a disabled tile shows neither.
    if (enabled && (isDown() || underMouse()))
        BoxPainter::box(p, frame, radius, AppTheme::withOpacity(theme.onSurface, isDown() ? 0.06 : 0.03));

    const double pad = RM::scaled(14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Positions below are worked out left to right and flipped here for right-to-left layouts. In
    // a tile 300 wide, a box from 14 to 58 then starts at 300 - 58 = 242.
    const auto visual = [&](QRectF r) { return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r; };

    // Icon box.
    const double boxSide = RM::scaled(44);
    const QRectF iconBox(pad, (height() - boxSide) / 2, boxSide, boxSide);
    BoxPainter::box(p, visual(iconBox), RM::scaled(10),
                    mix(AppTheme::withOpacity(content_.color, 0.12), AppTheme::withOpacity(theme.primary, 0.14), t));
    const QColor iconColor = enabled ? content_.color : AppTheme::withOpacity(theme.onSurface, 0.3);
    content_.icon.paint(p, visual(iconBox), RM::iconSize(22), iconColor, layoutDirection());

    // Radio mark.
    const double radio = RM::scaled(22);
    const QRectF radioBox(width() - pad - radio, (height() - radio) / 2, radio, radio);
    const QRectF radioRect = visual(radioBox);
    p.setPen(QPen(mix(AppTheme::withOpacity(theme.onSurface, 0.35), theme.primary, t), RM::scaled(2)));
    p.setBrush(AppTheme::withOpacity(theme.primary, t));
    // Pulled in by 1 because the pen is centred on the ellipse's edge and half its width falls
    // outside.
    p.drawEllipse(radioRect.adjusted(1, 1, -1, -1));
    if (t > 0.01) PaymentIcons::check.paint(p, radioRect, radio * 0.5, AppTheme::withOpacity(theme.onPrimary, t));

    // Label, subtitle, marks.
    const double textLeft = iconBox.right() + RM::scaled(12);
    // The local variable hides the method of the same name, hence the this->.
    const double textWidth = this->textWidth(width());
    const QFont labelFont = font();
    const QFont subFont = theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12));
    const QFontMetricsF lm(labelFont);
    const QFontMetricsF sm(subFont);
    const QStringList subtitle = subtitleLines(textWidth);
    // Sums up the block as heightForWidth() does, then centres it: a label 20 high alone in a tile
    // 72 high starts at 26.
    double block = lm.height();
    if (!subtitle.isEmpty()) block += RM::scaled(2) + subtitle.size() * sm.height();
    const double marksSide = RM::iconSize(18);
    if (!content_.brandMarks.empty()) block += RM::scaled(6) + marksSide;
    double y = (height() - block) / 2;
    // The rects are mirrored already; the painter, in the widget's direction, mirrors
    // the logical side to the one beside the icon.
    const Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter;
    p.setFont(labelFont);
    p.setPen(enabled ? theme.onSurface : AppTheme::withOpacity(theme.onSurface, 0.4));
    p.drawText(visual(QRectF(textLeft, y, textWidth, lm.height())), align, lm.elidedText(content_.label, Qt::ElideRight, textWidth));
    y += lm.height();
    if (!subtitle.isEmpty()) {
        y += RM::scaled(2);
        p.setFont(subFont);
        // Of the tiles paymentMethodTiles() makes, only one with too low a balance is disabled, so
        // its explanation appears in the error colour.
        p.setPen(enabled ? theme.onSurfaceVariant : theme.error);
        for (const QString& line : subtitle) {
            p.drawText(visual(QRectF(textLeft, y, textWidth, sm.height())), align, line);
            y += sm.height();
        }
    }
    if (!content_.brandMarks.empty()) {
        y += RM::scaled(6);
        double x = textLeft;
        for (const BrandMark& mark : content_.brandMarks) {
            // The box is 1.3 times as wide as high, the width of the chip paintBrandMark() draws
            // on dark themes. With marks of 18 and a gap of 6, each starts 29.4 after the last.
            const QRectF markBox(x, y, marksSide * 1.3, marksSide);
            const BrandMark shown{mark.icon, enabled ? mark.color : AppTheme::withOpacity(mark.color, 0.4)};
            paintBrandMark(p, visual(markBox), shown, marksSide, theme.isDark());
            x += markBox.width() + RM::scaled(6);
        }
    }
}

}  // namespace nimbara
