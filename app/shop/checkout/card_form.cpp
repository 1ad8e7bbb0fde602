/*
 * Lays out line edits for the card number, expiry and CVC in one painted box, with a title above
 * and a note below. A text change goes to the matching listener, and for number and expiry its
 * answer decides whether the focus moves on to the next field. The brand and the expiry verdict
 * come back in through setState(), which updates the marks and the CVC length. restore() and
 * clear() change the text with the fields' signals blocked, so the listeners don't hear of it.
 */
#include "app/shop/checkout/card_form.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/input/allowed_characters_formatter.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/checkout/payment_method_styles.h"
#include "app/shop/payments/card_checks.h"
#include "app/shop/payments/card_expiry_formatter.h"
#include "app/shop/payments/card_number_formatter.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

// Hints that read the same in every language.
const QString kNumberHint = QStringLiteral("1234 1234 1234 1234");
const QString kExpiryHint = QStringLiteral("MM / YY");
const QString kCvcHint = QStringLiteral("CVC");
constexpr int kMaxNumberDigits = 19;
// Two digits for the month and two for the year, as in the hint; the separator is not counted.
constexpr int kMaxExpiryDigits = 4;

// The anchors make the pattern match exactly one ASCII digit; \z, unlike $, does not let a
// trailing newline through.
std::shared_ptr<TextInputFormatter> digitsOnly(int maxDigits) {
    return std::make_shared<AllowedCharactersFormatter>(QRegularExpression(QStringLiteral("\\A[0-9]\\z")), maxDigits);
}

QLineEdit* makeField(const QString& name, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    // No frame of its own: Box paints the outline and Cell the focus border.
    field->setFrame(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    // Asks input methods for digits and tells them not to store or predict the text. These are
    // only hints, so the digit filter is still needed.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

}  // namespace

// UnionPay shares the generic card glyph with an unknown brand. Without a default label, compilers
// can warn when a new CardType is not handled here.
IconGlyph cardBrandIcon(CardType brand) {
    switch (brand) {
    case CardType::visa:
        return PaymentIcons::visa;
    case CardType::mastercard:
        return PaymentIcons::mastercard;
    case CardType::amex:
        return PaymentIcons::amex;
    case CardType::discover:
        return PaymentIcons::discover;
    case CardType::jcb:
        return PaymentIcons::jcb;
    case CardType::unionpay:
    case CardType::unknown:
        break;
    }
    return PaymentIcons::card;
}

// The first matching entry wins, and a brand without one is grey. fromRgba() keeps the alpha of
// the packed colour, which the plain QRgb constructor would drop.
QColor cardBrandColor(CardType brand) {
    for (const CardBrandEntry& entry : cardBrandTable())
        if (entry.brand == brand) return QColor::fromRgba(entry.color);
    return QColor(Qt::gray);
}

// A field's cell: the field and what trails it; a primary border while the field has
// the keyboard focus.
class CardForm::Cell : public QWidget {
public:
    // Takes the field and the trailing widget over as its own children, so they move and are
    // destroyed with the cell. The trailing widget may be null.
    Cell(QLineEdit* field, QWidget* trailing, QWidget* parent) : QWidget(parent), field_(field) {
        auto* row = new QHBoxLayout(this);
        row->setSpacing(0);
        field->setParent(this);
        row->addWidget(field, 1);
        if (trailing) {
            trailing->setParent(this);
            row->addWidget(trailing, 0, Qt::AlignVCenter);
        }
    }
    void restyle() {
        const int pad = qRound(RM::scaled(14));
        layout()->setContentsMargins(pad, 0, pad, 0);
        static_cast<QHBoxLayout*>(layout())->setSpacing(qRound(RM::scaled(8)));
        // Box places its dividers by the same scaled kCellHeight, so the two must change together
        // or the lines will cut through the cells.
        setFixedHeight(qRound(RM::scaled(kCellHeight)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The focus belongs to the line edit, so the cell gets no focus event itself;
        // CardForm::eventFilter() asks for this repaint.
        if (!field_->hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BoxPainter::box(p, QRectF(rect()).adjusted(1, 1, -1, -1), RM::scaled(8), Qt::transparent, AppTheme::of(this).primary, 2);
    }

private:
    QLineEdit* field_;
};

// The brand's mark once the number names one; the three preview marks before.
class CardForm::BrandIndicator : public QWidget {
public:
    explicit BrandIndicator(QWidget* parent) : QWidget(parent) {}
    // `empty` matters only while the brand is unknown. The size hint depends on the brand, through
    // the count and size of the marks, so the layout is told as well as the painter.
    void set(CardType brand, bool empty) {
        brand_ = brand;
        empty_ = empty;
        updateGeometry();
        update();
    }
    int markCount() const { return brand_ == CardType::unknown ? int(cardBrandPreview().size()) : 1; }
    // A known brand is drawn in full. The previews show at 0.6 while the field is empty and fade
    // to 0.3 once there is text that names no brand.
    double opacity() const { return brand_ == CardType::unknown ? (empty_ ? 0.6 : 0.3) : 1.0; }
    QSize sizeHint() const override {
        const double side = markSide();
        const int count = markCount();
        // Each mark is 1.3 times as wide as it is high. Three marks with a side of 18 and gaps of
        // 4 need 3 * 23.4 + 8 = 78.2, so the hint is 79 by 18.
        return QSize(qCeil(count * side * 1.3 + (count - 1) * RM::scaled(4)), qCeil(side));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = markSide();
        const bool dark = AppTheme::of(this).isDark();
        if (brand_ != CardType::unknown) {
            paintBrandMark(p, QRectF(rect()), {cardBrandIcon(brand_), cardBrandColor(brand_)}, side, dark);
            return;
        }
        double x = 0;
        for (const BrandMark& mark : cardBrandPreview()) {
            const BrandMark faint{mark.icon, AppTheme::withOpacity(mark.color, opacity())};
            paintBrandMark(p, QRectF(x, (height() - side) / 2, side * 1.3, side), faint, side, dark);
            // The same step as in sizeHint(); if they differed, the last mark could run past the
            // widget's edge.
            x += side * 1.3 + RM::scaled(4);
        }
    }

private:
    double markSide() const { return brand_ == CardType::unknown ? RM::iconSize(18) : RM::iconSize(26); }
    CardType brand_ = CardType::unknown;
    bool empty_ = true;
};

// The bordered box around the three cells.
class CardForm::Box : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The insets leave room for the border and, at the bottom, for the shadow. They match the
        // box layout's margins of 1, 1, 1 and 3 in the constructor, which keeps the cells in line
        // with the painted box.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
        const double radius = RM::scaled(12);
        BoxPainter::shadow(p, box, radius, QColor(0, 0, 0, theme.isDark() ? 60 : 18), RM::scaled(6), RM::scaled(2));
        BoxPainter::box(p, box, radius, theme.isDark() ? AppTheme::blend(theme.background, Qt::white, 0.05) : QColor(Qt::white),
                        AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.2 : 0.15), 1);
        // Dividers: under the number, and between expiry and CVC.
        p.setPen(QPen(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.2 : 0.12), 1));
        const double rowY = box.top() + RM::scaled(kCellHeight);
        p.drawLine(QPointF(box.left(), rowY), QPointF(box.right(), rowY));
        p.drawLine(QPointF(box.center().x(), rowY), QPointF(box.center().x(), box.bottom()));
    }
};

CardForm::CardForm(std::shared_ptr<const AppLocalizations> texts, Listeners listeners, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), listeners_(std::move(listeners)) {
    setObjectName(QStringLiteral("card-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    title_ = new TextLabel(texts_->cardInformationTitle(), this);
    column->addWidget(title_);

    box_ = new Box(this);
    auto* boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(1, 1, 1, 3);
    boxLayout->setSpacing(0);
    number_ = makeField(QStringLiteral("card-number"), kNumberHint, box_);
    applyInputFormatters(number_, {digitsOnly(kMaxNumberDigits), std::make_shared<CardNumberFormatter>()});
    indicator_ = new BrandIndicator(box_);
    numberCell_ = new Cell(number_, indicator_, box_);
    boxLayout->addWidget(numberCell_);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    expiry_ = makeField(QStringLiteral("card-expiry"), kExpiryHint, box_);
    applyInputFormatters(expiry_, {digitsOnly(kMaxExpiryDigits), std::make_shared<CardExpiryFormatter>()});
    expiryMark_ = new IconView(PaymentIcons::circleCheck, 18, box_);
    expiryCell_ = new Cell(expiry_, expiryMark_, box_);
    cvc_ = makeField(QStringLiteral("card-cvc"), kCvcHint, box_);
    cvc_->setEchoMode(QLineEdit::Password);
    cvcMark_ = new IconView(PaymentIcons::card, 18, box_);
    cvcCell_ = new Cell(cvc_, cvcMark_, box_);
    row->addWidget(expiryCell_, 1);
    row->addWidget(cvcCell_, 1);
    boxLayout->addLayout(row);
    column->addWidget(box_);

    secureRow_ = new QWidget(this);
    auto* secure = new QHBoxLayout(secureRow_);
    secure->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one after the text share the spare width, which centres the lock and
    // the note.
    secure->addStretch(1);
    lock_ = new IconView(PaymentIcons::lock, 12, secureRow_);
    secure_ = new TextLabel(texts_->paymentsSecureNote(), secureRow_);
    secure->addWidget(lock_);
    secure->addWidget(secure_);
    secure->addStretch(1);
    column->addWidget(secureRow_);

    for (QLineEdit* field : {number_, expiry_, cvc_}) field->installEventFilter(this);
    // textChanged also fires for text set by code, which is why restore() and clear() block it.
    // The indicator is first redrawn with the brand known so far; the listener may then call
    // setState() with a new one.
    connect(number_, &QLineEdit::textChanged, this, [this](const QString& text) {
        indicator_->set(brand_, text.isEmpty());
        const bool onward = listeners_.numberChanged && listeners_.numberChanged(text);
        // The focus moves on only from the field that has it, so a change made by code elsewhere
        // does not pull the focus into the form.
        if (onward && number_->hasFocus()) expiry_->setFocus(Qt::TabFocusReason);
    });
    connect(expiry_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool onward = listeners_.expiryChanged && listeners_.expiryChanged(text);
        if (onward && expiry_->hasFocus()) cvc_->setFocus(Qt::TabFocusReason);
    });
    connect(cvc_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (listeners_.cvcChanged) listeners_.cvcChanged(text);
    });
    // All the child widgets exist by now; setState() and restyle() use them without null checks.
    setState(CardType::unknown, false);
    restyle();
}

void CardForm::setState(CardType brand, bool expiryValid) {
    // Kept because later text changes, restore() and clear() redraw the indicator from it.
    brand_ = brand;
    indicator_->set(brand, number_->text().isEmpty());
    expiryMark_->setVisible(expiryValid);
    applyCvcRule();
}

void CardForm::applyCvcRule() {
    const int length = cvcLength(brand_);
    // Brands with the same CVC length share the rule in place, so a switch between them changes
    // nothing.
    if (length == cvcRuleLength_) return;
    // The rule changes for what is typed next; the text there stays as it is.
    QPointer<const QValidator> old(cvc_->validator());
    applyInputFormatters(cvc_, {digitsOnly(length)});
    // QLineEdit does not delete a validator that is replaced, so the old one is removed here. The
    // QPointer turns null if installing the new rule already destroyed it, which prevents a second
    // delete.
    if (old) delete old.data();
    cvcRuleLength_ = length;
}

int CardForm::cvcMaxLength() const { return cvcRuleLength_; }
// Reads the mark's own hidden flag; isVisible() would also be false whenever the form itself is
// not on screen.
bool CardForm::expiryMarkShown() const { return !expiryMark_->isHidden(); }
int CardForm::brandMarkCount() const { return indicator_->markCount(); }
double CardForm::brandMarkOpacity() const { return indicator_->opacity(); }

// Puts saved text back without running the listeners, so no focus moves. The brand and the expiry
// mark are not worked out from the text; they need a setState() call.
void CardForm::restore(const QString& number, const QString& expiry, const QString& cvc) {
    for (auto [field, text] : {std::pair{number_, number}, {expiry_, expiry}, {cvc_, cvc}}) {
        const QSignalBlocker quiet(field);
        field->setText(text);
    }
    // Done by hand, because the signal that normally refreshes the indicator was blocked.
    indicator_->set(brand_, number_->text().isEmpty());
}

// Empties the fields without telling the listeners. The brand, the expiry mark and the CVC length
// stay as they were until the next setState().
void CardForm::clear() {
    for (QLineEdit* field : {number_, expiry_, cvc_}) {
        const QSignalBlocker quiet(field);
        // setText also drops the field's undo history.
        field->setText(QString());
    }
    indicator_->set(brand_, true);
}

bool CardForm::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

bool CardForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        // A move between fields changes two cells, the one left and the one entered, so all three
        // are simply repainted. The event still reaches the field, as the base filter returns
        // false.
        for (Cell* cell : {numberCell_, expiryCell_, cvcCell_}) cell->update();
    }
    return QWidget::eventFilter(watched, e);
}

void CardForm::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    static_cast<QVBoxLayout*>(layout())->setSpacing(qRound(RM::scaled(12)));
    title_->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), QFont::DemiBold));
    title_->setColor(theme.onSurface);
    const QFont fieldFont = theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(16));
    for (QLineEdit* field : {number_, expiry_, cvc_}) {
        field->setFont(fieldFont);
        QPalette palette = field->palette();
        palette.setColor(QPalette::PlaceholderText, QColor(0x9E, 0x9E, 0x9E));
        palette.setColor(QPalette::Text, theme.onSurface);
        // Lets the fill painted by Box show through the field.
        palette.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(palette);
    }
    // 8226 is the bullet character, shown for each typed digit in password mode. The style sheet
    // states the background and border again, so that this field looks like the other two.
    cvc_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; }"));
    for (Cell* cell : {numberCell_, expiryCell_, cvcCell_}) cell->restyle();
    expiryMark_->setIconSize(RM::iconSize(18));
    expiryMark_->setColor(QColor(0x4C, 0xAF, 0x50));
    cvcMark_->setIconSize(RM::iconSize(18));
    cvcMark_->setColor(AppTheme::withOpacity(theme.onSurface, 0.35));
    lock_->setIconSize(RM::iconSize(12));
    lock_->setColor(theme.onSurfaceVariant);
    secure_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    secure_->setColor(theme.onSurfaceVariant);
    static_cast<QHBoxLayout*>(secureRow_->layout())->setSpacing(qRound(RM::scaled(6)));
    // The marks scale with the metrics too, so their size hint may have changed.
    indicator_->updateGeometry();
    update();
}

}  // namespace nimbara
