/*
 * Builds the card for one ticket, entirely in the constructor: a top row with an optional unread
 * dot, the subject over the ticket number, and the status chip, then a preview of the content and
 * the creation date. Texts, colours and scaled sizes are worked out once from the ticket, the
 * localizations and the parent's theme, and no code here refreshes them. The finished body goes
 * into a SurfaceCard, which also receives the tap callback.
 */
#include "app/notices/support/ticket_card.h"

#include "app/catalogue/app_localizations.h"
#include "app/notices/common/line_clamp_label.h"
#include "app/notices/support/ticket_readings.h"
#include "app/notices/support/ticket_status_chip.h"
#include "app/notices/support/ticket_time_texts.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kClockGlyph{IconStyle::regular, 0xF017};

// The small dot of an unseen staff reply.
QWidget* unreadDot(const AppTheme& theme, QWidget* parent) {
    auto* dot = new QWidget(parent);
    dot->setObjectName(QStringLiteral("support-ticket-unread-dot"));
    const int side = qRound(RM::scaled(8));
    dot->setFixedSize(side, side);
    // A radius of half the side turns the square into a circle: a side of 8 gives 4.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(theme.error.name()).arg(side / 2.0));
    return dot;
}

}  // namespace

TicketCard::TicketCard(const Json& ticket, bool unread, const AppLocalizations& texts, std::function<void()> onTap,
                       QWidget* parent)
    : QWidget(parent), unread_(unread) {
    const QString id = ticketIdOf(ticket);
    setObjectName(QStringLiteral("support-ticket-card-") + id);
    const AppTheme& theme = AppTheme::of(parent);
    auto* outer = new QVBoxLayout(this);
    // The gap below the card is part of this widget but lies outside the SurfaceCard, so cards
    // stacked without spacing still stand apart.
    outer->setContentsMargins(0, 0, 0, qRound(RM::scaled(12)));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(qRound(RM::scaled(8)));

    auto* top = new QHBoxLayout;
    top->setSpacing(qRound(RM::scaled(8)));
    if (unread) {
        // Beside the subject's first line.
        auto* dotColumn = new QVBoxLayout;
        const QFontMetrics subjectLine(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), QFont::Bold));
        dotColumn->setContentsMargins(0, std::max(0, (subjectLine.height() - int(RM::scaled(8))) / 2), 0, 0);
        dotColumn->addWidget(unreadDot(theme, body));
        // Takes up the remaining height, so the dot stays at the first line when the subject wraps
        // to a second.
        dotColumn->addStretch(1);
        top->addLayout(dotColumn);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    subject_ = new LineClampLabel(ticketText(ticket, "subject"), 2, body);
    subject_->setObjectName(QStringLiteral("support-ticket-subject"));
    subject_->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), unread ? QFont::Bold : QFont::DemiBold));
    subject_->setColor(theme.onSurface);
    titles->addWidget(subject_);
    auto* number = new TextLabel(QStringLiteral("#") + id, body);
    number->setObjectName(QStringLiteral("support-ticket-number"));
    number->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    number->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
    titles->addWidget(number);
    // The stretch factor gives the titles the spare width, while the chip added next has none and
    // stays at the top of the row.
    top->addLayout(titles, 1);
    top->addWidget(new TicketStatusChip(ticketStatusOf(ticket), texts, body), 0, Qt::AlignTop);
    column->addLayout(top);

    // The footer is removed before the text is clamped, so it cannot use up any of the four lines.
    preview_ = new LineClampLabel(stripDeviceFooter(ticketText(ticket, "content")), 4, body);
    preview_->setObjectName(QStringLiteral("support-ticket-preview"));
    preview_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    preview_->setColor(AppTheme::withOpacity(theme.onSurface, 0.7));
    column->addWidget(preview_);

    auto* when = new QHBoxLayout;
    when->setSpacing(6);
    auto* clock = new IconView(kClockGlyph, RM::iconSize(12), body);
    clock->setColor(AppTheme::withOpacity(theme.onSurface, 0.45));
    when->addWidget(clock);
    auto* date = new TextLabel(formatTicketDate(ticketText(ticket, "created_at"), texts), body);
    date->setObjectName(QStringLiteral("support-ticket-date"));
    date->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    date->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
    when->addWidget(date);
    when->addStretch(1);
    column->addLayout(when);

    // The callback is moved from here, so onTap must not be used after this line.
    auto* card = new SurfaceCard(body, std::move(onTap));
    card->setObjectName(QStringLiteral("support-ticket-card-body"));
    outer->addWidget(card);
}

}  // namespace nimbara
