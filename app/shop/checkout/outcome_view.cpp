/*
 * Shows how a payment ended: a glyph on a pale disc above a centred text, with a stretch above and
 * below that keeps the pair in the middle. The kind is fixed at construction and picks the object
 * name, glyph, colour and font. What depends on theme or scale is set in restyle(), which the
 * constructor runs once and event() repeats for restyle events.
 */
#include "app/shop/checkout/outcome_view.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/checkout/payment_method_styles.h"

#include <QPainter>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

// Uses one colour at two strengths: 12 percent for the disc, full for the glyph. The glyph takes
// half the width, so a disc 88 wide gets one of 44.
class OutcomeView::Disc : public QWidget {
public:
    Disc(IconGlyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {}
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(color_, 0.12));
        p.drawEllipse(QRectF(rect()));
        glyph_.paint(p, QRectF(rect()), width() * 0.5, color_);
    }

private:
    IconGlyph glyph_;
    QColor color_;
};

OutcomeView::OutcomeView(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(kind == Kind::success ? QStringLiteral("checkout-success") : QStringLiteral("checkout-error"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    disc_ = new Disc(kind == Kind::success ? PaymentIcons::circleCheck : PaymentIcons::warning, this);
    column->addWidget(disc_, 0, Qt::AlignHCenter);
    text_ = new TextLabel(QString(), this);
    text_->setAlignment(Qt::AlignHCenter);
    text_->setWordWrap(true);
    column->addWidget(text_);
    column->addStretch(1);
    // Comes last because it reaches through disc_, text_ and the layout.
    restyle();
}

void OutcomeView::setText(const QString& text) {
    // The card provider's own message comes in its language: an English sentence in an
    // Arabic window reads left to right, its full stop at its end.
    text_->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    text_->setPlainText(text);
}
QString OutcomeView::text() const { return text_->plainText(); }

QColor OutcomeView::color() const {
    // Success keeps the same green in each theme; the error colour follows the current theme.
    return kind_ == Kind::success ? QColor(0x4C, 0xAF, 0x50) : AppTheme::of(this).error;
}

bool OutcomeView::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void OutcomeView::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    // The cast holds because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->setSpacing(qRound(RM::scaled(20)));
    const int side = qRound(RM::scaled(88));
    disc_->setFixedSize(side, side);
    disc_->setColor(color());
    if (kind_ == Kind::success)
        text_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, RM::fontSize(22), QFont::Bold));
    else
        text_->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15)));
    text_->setColor(color());
}

}  // namespace nimbara
