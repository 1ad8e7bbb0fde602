/*
 * Lays out the QR page as one vertically centred column: the code on its panel, the instruction,
 * the cashback note and the waiting line. Texts and the address arrive together through
 * setContent, which may be called again with only some of them changed. Sizes and colours are set
 * apart from that in restyle, which runs once at the end of construction, when all child views
 * exist, and again on each restyle event.
 */
#include "app/shop/checkout/qr_payment_view.h"

#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/painters/painted_view.h"
#include "app/shell/ui/painters/qr_code_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/checkout/payment_method_styles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
const QColor kGreen(0x4C, 0xAF, 0x50);
QColor darkGreen(const AppTheme& theme) { return theme.isDark() ? QColor(0xA5, 0xD6, 0xA7) : QColor(0x1B, 0x5E, 0x20); }
}  // namespace

// A rounded panel in one colour.
class QrPaymentView::Panel : public QWidget {
public:
    using QWidget::QWidget;
    // The fill is painted by hand in paintEvent, so a new colour shows only after the update
    // requested here.
    void setFill(const QColor& fill) {
        fill_ = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BoxPainter::box(p, QRectF(rect()), RM::scaled(12), fill_);
    }

private:
    QColor fill_ = Qt::white;
};

QrPaymentView::QrPaymentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("checkout-qr"));
    auto* column = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the middle.
    column->addStretch(1);
    panel_ = new Panel(this);
    auto* panelLayout = new QVBoxLayout(panel_);
    // Starts with an empty address, the same as address_, so the painter is first replaced when a
    // non-empty address arrives.
    code_ = new PaintedView(std::make_unique<QrCodePainter>(QString()), panel_);
    code_->setObjectName(QStringLiteral("checkout-qr-code"));
    panelLayout->addWidget(code_);
    column->addWidget(panel_, 0, Qt::AlignHCenter);

    instruction_ = new TextLabel(QString(), this);
    instruction_->setAlignment(Qt::AlignHCenter);
    instruction_->setWordWrap(true);
    column->addWidget(instruction_);

    cashbackPanel_ = new Panel(this);
    auto* cashbackRow = new QHBoxLayout(cashbackPanel_);
    gift_ = new IconView(PaymentIcons::gift, 16, cashbackPanel_);
    cashback_ = new TextLabel(QString(), cashbackPanel_);
    cashback_->setObjectName(QStringLiteral("checkout-qr-cashback"));
    cashback_->setWordWrap(true);
    cashbackRow->addWidget(gift_, 0, Qt::AlignTop);
    cashbackRow->addWidget(cashback_, 1);
    column->addWidget(cashbackPanel_);

    auto* waitingRow = new QHBoxLayout;
    waitingRow->addStretch(1);
    spinner_ = new LoadingSpinner(14, std::nullopt, 2, this);
    waiting_ = new TextLabel(QString(), this);
    waitingRow->addWidget(spinner_);
    waitingRow->addWidget(waiting_);
    waitingRow->addStretch(1);
    column->addLayout(waitingRow);
    column->addStretch(1);
    restyle();
}

void QrPaymentView::setContent(const QString& address, const QString& instruction, const QString& cashback,
                               const QString& waiting) {
    // The painter is rebuilt only for a new address; a call that changes just the waiting text
    // keeps the drawn code.
    if (address != address_) {
        address_ = address;
        code_->setPainter(std::make_unique<QrCodePainter>(address));
    }
    instruction_->setPlainText(instruction);
    cashback_->setPlainText(cashback);
    // The whole panel is hidden, not just its label, so no empty green box or gift icon is left
    // behind.
    cashbackPanel_->setVisible(!cashback.isEmpty());
    waiting_->setPlainText(waiting);
}

QString QrPaymentView::instruction() const { return instruction_->plainText(); }
// isHidden looks at the panel's own flag. isVisible would also be false while the page itself is
// not on screen, and the note would then read as empty although it is set.
QString QrPaymentView::cashback() const { return cashbackPanel_->isHidden() ? QString() : cashback_->plainText(); }
QWidget* QrPaymentView::codeView() const { return code_; }

bool QrPaymentView::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void QrPaymentView::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    static_cast<QVBoxLayout*>(layout())->setSpacing(qRound(RM::scaled(16)));
    const int pad = qRound(RM::scaled(12));
    panel_->layout()->setContentsMargins(pad, pad, pad, pad);
    // White in the dark theme too: unlike the cashback panel, this fill does not follow the theme.
    panel_->setFill(Qt::white);
    // The code is a fixed square and the panel's margins form a white rim around it. With no
    // scaling that is 180 plus 12 on either side, a panel 204 wide.
    const int side = qRound(RM::scaled(kCodeSide));
    code_->setFixedSize(side, side);
    instruction_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    instruction_->setColor(theme.onSurfaceVariant);
    cashbackPanel_->setFill(AppTheme::withOpacity(kGreen, theme.isDark() ? 0.16 : 0.1));
    const int inner = qRound(RM::scaled(12));
    cashbackPanel_->layout()->setContentsMargins(inner, inner, inner, inner);
    static_cast<QHBoxLayout*>(cashbackPanel_->layout())->setSpacing(qRound(RM::scaled(8)));
    gift_->setIconSize(RM::iconSize(16));
    gift_->setColor(darkGreen(theme));
    cashback_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13), QFont::Medium));
    cashback_->setColor(darkGreen(theme));
    const double spin = RM::scaled(14);
    spinner_->setIndicatorSize(spin);
    // Rounded up so that the widget is never smaller than the indicator: a scaled size of 15.4
    // gets a 16 pixel square.
    spinner_->setFixedSize(qCeil(spin), qCeil(spin));
    waiting_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13)));
    waiting_->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
}

}  // namespace nimbara
