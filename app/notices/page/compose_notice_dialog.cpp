/*
 * Builds the form for a new notice and runs its sending. open() creates the form, puts it in the
 * app's dialog with its two actions and waits for the dialog to close. The send action calls
 * submit(), which checks both fields, awaits the publisher it was given and closes the sheet with
 * true once the notice is taken. That value travels back through the dialog's result to the caller
 * of open().
 */
#include "app/notices/page/compose_notice_dialog.h"

#include "app/catalogue/app_localizations.h"
#include "app/notices/common/limited_text_field.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/modal_sheet.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace nimbara {

namespace {

constexpr IconGlyph kMegaphoneGlyph{IconStyle::solid, 0xF0A1};
constexpr IconGlyph kTitleGlyph{IconStyle::solid, 0xF1DC};
constexpr IconGlyph kNotesGlyph{IconStyle::regular, 0xF249};

}  // namespace

ComposeNoticeDialog::ComposeNoticeDialog(Publisher publish, QWidget* parent)
    : QWidget(parent), publish_(std::move(publish)) {
    setObjectName(QStringLiteral("notice-compose"));
    const auto t = AppLocalizations::ofOrEnglish(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    title_ = new LimitedTextField(kTitleGlyph, kTitleMaxLength, 1, 1, this);
    title_->setObjectName(QStringLiteral("notice-compose-title"));
    title_->setLabel(t->composeNoticeTitleLabel());
    title_->setReturnAction(LimitedTextField::ReturnAction::next);
    column->addWidget(title_);
    message_ = new LimitedTextField(kNotesGlyph, kMessageMaxLength, 4, 8, this);
    message_->setObjectName(QStringLiteral("notice-compose-content"));
    message_->setLabel(t->composeNoticeMessageLabel());
    // Set only now, as the message field has to exist before its entry can be the next focus.
    title_->setNextFocus(message_->entry());
    column->addWidget(message_);
    column->addStretch(1);
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The actions are handed to the dialog by open(), so their callbacks hold a guarded pointer
    // and do nothing once the form is gone.
    QPointer<ComposeNoticeDialog> self(this);
    send_ = new DialogAction(t->sendToAllUsers(), [self] {
        if (self) self->submit();
    }, DialogAction::Style{.color = std::nullopt, .filled = true, .destructive = false});
    send_->setObjectName(QStringLiteral("notice-compose-submit"));
    cancel_ = new DialogAction(t->cancelButton(), [self] {
        if (ModalSheet* sheet = self ? ModalSheet::of(self) : nullptr) sheet->dismiss();
    }, DialogAction::Style{.color = std::nullopt, .filled = false, .destructive = false, .plain = true});
    cancel_->setObjectName(QStringLiteral("notice-compose-cancel"));
}

// Both fields are measured before the result is formed, so two bad fields show their errors
// together, and a field that now fits loses its old error. A title of "  Hi  " trims to 2, under
// the minimum of 5, and fails.
bool ComposeNoticeDialog::validate() {
    const auto t = AppLocalizations::ofOrEnglish(this);
    // Lengths in UTF-16 code units, as the service counts them.
    const qsizetype title = title_->text().trimmed().size();
    const qsizetype message = message_->text().trimmed().size();
    const bool titleFits = title >= kTitleMinLength && title <= kTitleMaxLength;
    const bool messageFits = message >= kMessageMinLength && message <= kMessageMaxLength;
    title_->setError(titleFits ? std::nullopt : std::optional<QString>(t->noticeLengthError()));
    message_->setError(messageFits ? std::nullopt : std::optional<QString>(t->noticeLengthError()));
    return titleFits && messageFits;
}

// sending_ is set before the first suspension, so a second click returns at the first line. The
// publisher has to report failure by returning false, since the lines that enable the action again
// run only after a normal return.
QCoro::Task<> ComposeNoticeDialog::submit() {
    if (sending_ || !validate() || !publish_) co_return;
    QPointer<ComposeNoticeDialog> self(this);
    sending_ = true;
    send_->setEnabled(false);
    auto call = publish_(title_->text().trimmed(), message_->text().trimmed());
    const bool sent = co_await std::move(call);
    // The form may have been destroyed during the wait, so no member is touched before this check.
    if (!self) co_return;
    sending_ = false;
    send_->setEnabled(true);
    if (!sent) co_return;  // what was typed stays for another try
    if (ModalSheet* sheet = ModalSheet::of(this)) sheet->closeWith(true);
}

QCoro::Task<bool> ComposeNoticeDialog::open(QWidget* context, Publisher publish) {
    if (!context) co_return false;
    const auto t = AppLocalizations::ofOrEnglish(context);
    // Built under the context because the constructor takes its texts from the parent, then
    // detached so that the row below can adopt it.
    auto* composer = new ComposeNoticeDialog(std::move(publish), context);
    composer->setParent(nullptr);
    // At most 480 wide, centred; the body scrolls when the window is short.
    auto* frame = new QWidget;
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretches, not an alignment: an aligned item is laid out at a cached height that
    // misses the rule lines the check shows.
    row->addStretch(1);
    // In a frame 800 wide the composer stops at 480 and the stretches share the other 320, 160 a
    // side.
    row->addWidget(composer, 1000);
    row->addStretch(1);
    auto* body = new DialogBody(frame);
    const QString title = t->newNoticeTitle();
    QCoro::Task<QVariant> shown =
        showAppDialog(context, title, kMegaphoneGlyph, body, composer->sendAction(), std::nullopt, composer->cancelAction());
    const QVariant result = co_await std::move(shown);
    // An invalid QVariant reads as false, so a dialog that closes without a value counts as not
    // sent.
    co_return result.toBool();
}

}  // namespace nimbara
