/*
 * Shows one of two faces of the promo box, chosen by whether the state holds an applied code: the
 * entry row with its error, or the applied row with its cashback note. Typing, Enter and the two
 * buttons only report through the actions; the faces change when the owner answers with setState.
 * That call copies the whole state, updates the child views and ends in restyle, because the
 * border, tag and frame colours depend on the state as well as on the theme. A theme or size
 * change comes in through event and runs the same restyle.
 */
#include "app/shop/checkout/promo_section.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/input/allowed_characters_formatter.h"
#include "app/shell/ui/input/upper_case_formatter.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/checkout/footer_button.h"
#include "app/shop/checkout/payment_method_styles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

// Shown only as the placeholder, so it is never part of the field's text; at eight characters it
// is as long as the longest code.
const QString kHint = QStringLiteral("SPRING10");

QColor green(const AppTheme& theme) { return theme.isDark() ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32); }

}  // namespace

PromoSection::PromoSection(std::shared_ptr<const AppLocalizations> texts, Actions actions, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("promo-section"));
    auto* column = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    tag_ = new IconView(PaymentIcons::tag, 16, this);
    title_ = new TextLabel(texts_->promoCodeLabel(), this);
    titleRow->addWidget(tag_);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);

    // Each face sits in a widget of its own, so setState can hide the row with everything in it by
    // one call.
    entryRow_ = new QWidget(this);
    auto* entry = new QHBoxLayout(entryRow_);
    entry->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(entryRow_);
    field_->setObjectName(QStringLiteral("promo-field"));
    field_->setPlaceholderText(kHint);
    field_->setMaxLength(kMaxLength);
    field_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    // The pattern is anchored to exactly one character and accepts both cases; turning letters to
    // upper case is left to the second formatter.
    applyInputFormatters(field_, {std::make_shared<AllowedCharactersFormatter>(
                                      QRegularExpression(QStringLiteral("\\A[A-Za-z0-9]\\z")), kMaxLength),
                                  std::make_shared<UpperCaseFormatter>()});
    // The text is stored before the owner is told. If the owner answers at once with setState and
    // the same text, the field already matches and is left alone.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.text = text;
        if (actions_.textChanged) actions_.textChanged(text);
    });
    // Enter does not go through the button, so the button being disabled while busy does not stop
    // it; the flag has to be tested here too.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (!state_.busy && actions_.apply) actions_.apply();
    });
    apply_ = new FooterButton(FooterButton::Kind::filled, [this] {
        if (!state_.busy && actions_.apply) actions_.apply();
    }, 44, entryRow_);
    apply_->setObjectName(QStringLiteral("promo-apply"));
    apply_->setLabel(texts_->applyPromoCode());
    apply_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    entry->addWidget(field_, 1);
    entry->addWidget(apply_);
    column->addWidget(entryRow_);
    error_ = new TextLabel(QString(), this);
    error_->setObjectName(QStringLiteral("promo-error"));
    error_->setWordWrap(true);
    column->addWidget(error_);

    appliedRow_ = new QWidget(this);
    auto* appliedLayout = new QHBoxLayout(appliedRow_);
    appliedLayout->setContentsMargins(0, 0, 0, 0);
    applied_ = new TextLabel(QString(), appliedRow_);
    applied_->setObjectName(QStringLiteral("promo-applied"));
    applied_->setWordWrap(true);
    remove_ = new QToolButton(appliedRow_);
    remove_->setObjectName(QStringLiteral("promo-remove"));
    remove_->setAutoRaise(true);
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setText(texts_->removePromoCode());
    // The row stays as it is after the click: the entry field comes back only when the owner
    // passes a state without a code.
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (actions_.remove) actions_.remove();
    });
    appliedLayout->addWidget(applied_, 1);
    appliedLayout->addWidget(remove_);
    column->addWidget(appliedRow_);
    cashback_ = new TextLabel(QString(), this);
    cashback_->setObjectName(QStringLiteral("promo-cashback"));
    cashback_->setWordWrap(true);
    column->addWidget(cashback_);

    // Applies the default state, which shows the entry row and hides the error, the applied row
    // and the cashback note.
    setState(state_);
    restyle();
}

// An applied code without a known discount is worded with 0 percent.
QString PromoSection::appliedText() const {
    if (!state_.appliedCode) return {};
    return texts_->promoCodeApplied(*state_.appliedCode, state_.discountPercent.value_or(0));
}

// Only 1 to 99 percent gives a note: 20 is worded, while 0, 100 or a missing discount gives an
// empty string, which setState uses to hide the label.
QString PromoSection::cashbackText() const {
    const int percent = state_.discountPercent.value_or(0);
    if (!state_.appliedCode || percent <= 0 || percent >= 100) return {};
    return texts_->promoCashbackPercent(percent);
}

// Replaces the state as a whole, so the caller must fill in the field's text too: a state with an
// empty text clears what was typed.
void PromoSection::setState(const State& state) {
    state_ = state;
    const bool applied = state_.appliedCode.has_value();
    entryRow_->setVisible(!applied);
    // An error that comes together with an applied code stays hidden, as it belongs to the entry
    // row.
    error_->setVisible(!applied && state_.error.has_value());
    error_->setPlainText(state_.error.value_or(QString()));
    appliedRow_->setVisible(applied);
    applied_->setPlainText(appliedText());
    cashback_->setPlainText(cashbackText());
    cashback_->setVisible(!cashbackText().isEmpty());
    // The field follows the holder only where it differs (a removed code empties it):
    // typing keeps its cursor.
    if (field_->text() != state_.text) {
        // Without the blocker, setText would emit textChanged and report the owner's own value
        // back to it as if it had been typed.
        const QSignalBlocker quiet(field_);
        field_->setText(state_.text);
    }
    apply_->setBusy(state_.busy);
    apply_->setEnabled(!state_.busy);
    restyle();
}

bool PromoSection::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void PromoSection::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const bool applied = state_.appliedCode.has_value();
    // The cast relies on the constructor having installed a QVBoxLayout as this widget's layout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int pad = qRound(RM::scaled(14));
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(qRound(RM::scaled(10)));
    tag_->setIconSize(RM::iconSize(16));
    tag_->setColor(applied ? green(theme) : theme.onSurfaceVariant);
    title_->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(14), QFont::DemiBold));
    title_->setColor(theme.onSurface);
    field_->setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15)));
    field_->setFixedHeight(qRound(RM::scaled(44)));
    // Border and focus colour follow the error in the state, which is why setState has to restyle
    // and not only change the labels.
    const QColor border = state_.error ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.25);
    // Colours are written as #AARRGGBB so that the faint border keeps its opacity. The last arg
    // call takes two strings and fills %4 and %5 together.
    field_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: %2px; padding: 0 %3px;"
                                         " background: transparent; color: %4; }"
                                         " QLineEdit:focus { border: 2px solid %5; }")
                              .arg(border.name(QColor::HexArgb))
                              .arg(qRound(RM::scaled(10)))
                              .arg(qRound(RM::scaled(12)))
                              .arg(theme.onSurface.name(QColor::HexArgb), (state_.error ? theme.error : theme.primary).name(QColor::HexArgb)));
    // The style sheet above sets no colour for the placeholder, so that one goes through the
    // palette.
    QPalette palette = field_->palette();
    palette.setColor(QPalette::PlaceholderText, AppTheme::withOpacity(theme.onSurface, 0.35));
    field_->setPalette(palette);
    apply_->setMinimumWidth(qRound(RM::scaled(88)));
    error_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    error_->setColor(theme.error);
    applied_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14), QFont::DemiBold));
    applied_->setColor(green(theme));
    remove_->setFont(theme.font(AppTheme::TextStyle::labelLarge, RM::fontSize(14), QFont::DemiBold));
    remove_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 8px; }")
                               .arg(theme.primary.name(QColor::HexArgb)));
    cashback_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    cashback_->setColor(theme.onSurfaceVariant);
    // The frame is drawn by paintEvent from the state, so it needs a repaint of its own when a
    // code is applied or removed.
    update();
}

void PromoSection::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each side so that a one-pixel line centred on the edge stays
    // inside the widget: at a width of 300 the box runs from 0.5 to 299.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool applied = state_.appliedCode.has_value();
    if (applied)
        BoxPainter::box(p, box, RM::scaled(14), AppTheme::withOpacity(QColor(0x4C, 0xAF, 0x50), theme.isDark() ? 0.14 : 0.08),
                        QColor(0x4C, 0xAF, 0x50), 1.2);
    else
        BoxPainter::box(p, box, RM::scaled(14), AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.05 : 0.03),
                        AppTheme::withOpacity(theme.onSurface, 0.12), 1);
}

}  // namespace nimbara
