/*
 * Builds the field's widgets once and then draws each state from one place. The setters for error
 * and guidance store their text and call restyle(), as do the visibility toggle and a palette
 * change. restyle() works out colours, toggle glyph and note from error_, guidance_, hidden_ and
 * the current theme, so a new visual state belongs there and not in the setters.
 */
#include "app/account/screens/common/account_form_field.h"

#include "app/account/actions/account_input_rules.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/icon_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

AccountFormField::AccountFormField(IconGlyph glyph, bool password, int maxLength, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = new QLabel(this);
    column->addWidget(label_);

    auto* box = new QWidget(this);
    // restyle() finds the box by this name and its style sheet selects by it, so the three must
    // stay the same.
    box->setObjectName(QStringLiteral("accountFieldBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    icon_ = new IconView(glyph, 18, box);
    icon_->setFixedSize(22, 22);
    row->addWidget(icon_);
    edit_ = new QLineEdit(box);
    // The surrounding box draws the border, so the entry has none of its own.
    edit_->setFrame(false);
    edit_->setMinimumHeight(44);
    if (password)
        AccountInputRules::limitPasswordField(edit_, maxLength);
    else
        AccountInputRules::limitField(edit_, maxLength);
    row->addWidget(edit_, 1);
    if (password) {
        edit_->setEchoMode(QLineEdit::Password);
        edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        toggle_ = new QToolButton(box);
        toggle_->setAutoRaise(true);
        toggle_->setCursor(Qt::PointingHandCursor);
        // A click on the toggle leaves the focus in the entry, so typing can go on.
        toggle_->setFocusPolicy(Qt::NoFocus);
        row->addWidget(toggle_);
        connect(toggle_, &QToolButton::clicked, this, [this] {
            hidden_ = !hidden_;
            edit_->setEchoMode(hidden_ ? QLineEdit::Password : QLineEdit::Normal);
            restyle();
        });
    }
    column->addWidget(box);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);
    // Comes last because restyle() uses label_, icon_, edit_ and note_, which hold no valid
    // pointer before they are made above.
    restyle();
}

void AccountFormField::setText(const QString& text) {
    // The bound here is a fixed 4096, not the field's maxLength, which went to the input rules at
    // construction.
    edit_->setText(AccountInputRules::singleLine(text, 1 << 12));
    // The length is read back from the entry, since what it holds may be shorter than `text`.
    edit_->setCursorPosition(int(edit_->text().size()));
}

void AccountFormField::setLabel(const QString& label) { label_->setText(label); }
void AccountFormField::setPlaceholder(const QString& hint) { edit_->setPlaceholderText(hint); }

void AccountFormField::setError(const std::optional<QString>& error) {
    // No value and an empty text both clear the error, and the guidance shows again.
    error_ = error.value_or(QString());
    restyle();
}

void AccountFormField::setGuidance(const QString& guidance) {
    // While an error stands the new guidance is only stored; it appears once the error is cleared.
    guidance_ = guidance;
    restyle();
}

QString AccountFormField::error() const { return error_; }

void AccountFormField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The style sheets hold fixed colour values and do not follow a new palette until they are
    // written again.
    if (event->type() == QEvent::PaletteChange) restyle();
}

void AccountFormField::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const bool failed = !error_.isEmpty();
    label_->setFont(theme.font(AppTheme::TextStyle::labelLarge));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onSurface.name(QColor::HexArgb)));
    icon_->setColor(failed ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.6));
    const QColor border = failed ? theme.error : AppTheme::withOpacity(theme.outline, 0.5);
    if (auto* box = findChild<QWidget*>(QStringLiteral("accountFieldBox"))) {
        // HexArgb keeps the alpha of the half-transparent border, which a plain colour name would
        // lose. The selector keeps the border off the widgets inside the box.
        box->setStyleSheet(QStringLiteral("#accountFieldBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(theme.surface.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    }
    edit_->setFont(theme.font(AppTheme::TextStyle::bodyLarge));
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                             .arg(theme.onSurface.name(QColor::HexArgb)));
    // Null for a field that is no password.
    if (toggle_) {
        const IconGlyph glyph = hidden_ ? AppIcons::passwordHiddenIcon : AppIcons::passwordShownIcon;
        toggle_->setFont(glyph.font(16));
        toggle_->setText(glyph.text());
        toggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }")
                                   .arg(AppTheme::withOpacity(theme.onSurface, 0.6).name(QColor::HexArgb)));
    }
    const QString note = failed ? error_ : guidance_;
    note_->setText(note);
    // A hidden label takes no room in the column, so a field without a note is shorter.
    note_->setVisible(!note.isEmpty());
    note_->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    note_->setStyleSheet(QStringLiteral("color: %1;").arg(
        (failed ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.6)).name(QColor::HexArgb)));
}

}  // namespace nimbara
