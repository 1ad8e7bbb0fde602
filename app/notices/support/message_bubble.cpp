/*
 * Builds one message of a ticket's conversation as a column: a painted box with the author row and
 * the text, and the time label below it. The constructor reads the message once and sets the
 * labels' texts, fonts and colours, so a new language or theme needs a new bubble. The box alone
 * looks the theme up again on each paint. After construction only the width limit changes, in
 * resizeEvent(), which follows the list and the window.
 */
#include "app/notices/support/message_bubble.h"

#include "app/catalogue/app_localizations.h"
#include "app/notices/support/ticket_readings.h"
#include "app/notices/support/ticket_time_texts.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kPersonGlyph{IconStyle::regular, 0xF007};
constexpr IconGlyph kHeadsetGlyph{IconStyle::solid, 0xF590};
constexpr double kWidthShare = 0.75;

}  // namespace

// The rounded box; the lower corner on its own side stays nearly square.
class MessageBubble::Body : public QWidget {
public:
    Body(bool own, QWidget* parent) : QWidget(parent), own_(own) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of half a pixel centres the one-pixel outline on whole pixels and keeps it
        // from being cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double big = RM::scaled(16);
        const double small = RM::scaled(4);
        // The own side is the end of the line for the user, the start for the staff.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Left to right, the user's box has its small corner on the right (true != false) and the
        // staff's on the left. Right to left, both swap: own gives true != true, so the left
        // corner is the small one.
        const bool tailRight = own_ != rtl;
        QPainterPath path;
        path.moveTo(r.left() + big, r.top());
        path.lineTo(r.right() - big, r.top());
        // The rectangle's own corner is the control point of each curve, so the radius decides how
        // far from it the rounding starts.
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + big));
        const double br = tailRight ? small : big;
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
        const double bl = tailRight ? big : small;
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
        path.lineTo(r.left(), r.top() + big);
        path.quadTo(r.topLeft(), QPointF(r.left() + big, r.top()));
        if (own_) {
            // The tint is translucent, so the page shows through it; on a dark theme it needs
            // nearly double the opacity. Only the staff's box gets an outline.
            p.fillPath(path, AppTheme::withOpacity(theme.primary, theme.isDark() ? 0.22 : 0.12));
        } else {
            p.fillPath(path, theme.surface);
            p.setPen(QPen(AppTheme::withOpacity(theme.outline, 0.25), 1));
            p.drawPath(path);
        }
    }

private:
    bool own_;
};

// Whatever isStaffMessage() does not recognise counts as the user's, and own_ then decides the
// name, glyph, colours and side.
MessageBubble::MessageBubble(const Json& message, const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent), own_(!isStaffMessage(message)) {
    setObjectName(own_ ? QStringLiteral("support-message-own") : QStringLiteral("support-message-staff"));
    const AppTheme& theme = AppTheme::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, qRound(RM::scaled(12)));
    column->setSpacing(4);

    body_ = new Body(own_, this);
    auto* inside = new QVBoxLayout(body_);
    inside->setContentsMargins(qRound(RM::scaled(14)), qRound(RM::scaled(10)), qRound(RM::scaled(14)), qRound(RM::scaled(10)));
    inside->setSpacing(6);
    auto* author = new QHBoxLayout;
    author->setSpacing(6);
    auto* glyph = new IconView(own_ ? kPersonGlyph : kHeadsetGlyph, RM::iconSize(12), body_);
    glyph->setColor(own_ ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.6));
    author->addWidget(glyph);
    auto* who = new TextLabel(own_ ? texts.ticketAuthorYou() : texts.ticketAuthorSupport(), body_);
    who->setObjectName(QStringLiteral("support-message-author"));
    who->setFont(theme.font(AppTheme::TextStyle::labelMedium, RM::fontSize(12), QFont::DemiBold));
    who->setColor(own_ ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.6));
    author->addWidget(who);
    author->addStretch(1);
    inside->addLayout(author);
    text_ = new TextLabel(ticketText(message, "txt"), body_);
    text_->setObjectName(QStringLiteral("support-message-text"));
    text_->setWordWrap(true);
    text_->setPreferOneLine(true);
    text_->setOwnDirection(true);
    text_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    text_->setColor(theme.onSurface);
    inside->addWidget(text_);
    // A first limit, before a resize has told how wide the list is: a window 400 wide gives 300.
    // At least 1 keeps the box from being limited to nothing.
    body_->setMaximumWidth(std::max(1, int(RM::width() * kWidthShare)));
    // On its side by a stretch on the other, not by an alignment: a row lays the bubble
    // out at the width its height was measured for.
    const auto onItsSide = [this, column](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // The row is mirrored in a right-to-left layout, so the same stretch then pushes the
        // user's box to the left, in step with the small corner in Body.
        if (own_) row->addStretch(1);
        row->addWidget(widget);
        if (!own_) row->addStretch(1);
        column->addLayout(row);
    };
    onItsSide(body_);

    time_ = new TextLabel(formatMessageTime(ticketText(message, "time"), texts), this);
    time_->setObjectName(QStringLiteral("support-message-time"));
    time_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(11)));
    time_->setColor(AppTheme::withOpacity(theme.onSurface, 0.45));
    // A hidden label takes no room in the column, so a message without a time leaves no blank
    // line.
    time_->setVisible(!time_->plainText().isEmpty());
    onItsSide(time_);
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At most three quarters of the window, and never wider than the list.
    const int widest = std::min(width(), int(RM::width() * kWidthShare));
    // Set only on a change, because a new maximum makes the layout run again. In a window 400
    // wide, a list of 280 gives min(280, 300) = 280, while a list of 360 gives 300.
    if (body_->maximumWidth() != widest) body_->setMaximumWidth(std::max(widest, 1));
}

}  // namespace nimbara
