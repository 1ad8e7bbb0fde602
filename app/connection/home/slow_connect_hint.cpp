/*
 * Lays out a sheet with a header row over scrolling text and paints its background, rounded at the
 * top. The widget does not close itself: the button only calls the callback handed in, which has
 * to take the sheet away. heightFor() merely computes a height, so whoever places the sheet has to
 * apply it.
 */
#include "app/connection/home/slow_connect_hint.h"

#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

namespace {
constexpr IconGlyph kCloseGlyph{IconStyle::solid, 0xF00D};
}

SlowConnectHint::SlowConnectHint(const QString& title, const QString& body, const QString& closeTooltip,
                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), close_(new QToolButton) {
    setObjectName(QStringLiteral("slow-connect-hint"));
    const AppTheme& theme = AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 16, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(AppIcons::infoIcon.text());
    icon->setFont(AppIcons::infoIcon.font(22));
    QPalette accent = icon->palette();
    accent.setColor(QPalette::WindowText, theme.primary);
    icon->setPalette(accent);
    header->addWidget(icon, 0, Qt::AlignTop);
    // Left to itself, QLabel guesses whether a text is rich text, and a "<" in it could be read as
    // markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::DemiBold));
    header->addWidget(title_, 1);
    close_->setAutoRaise(true);
    close_->setText(kCloseGlyph.text());
    close_->setFont(kCloseGlyph.font(18));
    close_->setToolTip(closeTooltip);
    connect(close_, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);
    auto* text = new QLabel(body);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(theme.font(AppTheme::TextStyle::bodyMedium));
    // These 8 px and the column's 16 px make 24 px on the right, equal to the left margin, while
    // the close button sits nearer the edge.
    text->setContentsMargins(0, 0, 8, 0);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(text);
    // The sheet's surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns background filling on for the widget it is given.
    text->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void SlowConnectHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BoxPainter::topRoundedBox(p, QRectF(rect()), 24, AppTheme::of(this).background);
}

// In whole pixels: a window 700 px high gives 420, one of 800 px gives 480, which is cut to 460.
int SlowConnectHint::heightFor(QSize window) { return std::min(window.height() * 60 / 100, kMaxHeight); }

}  // namespace nimbara
