/*
 * Shows a legal text in a modal sheet with a single close button. The two public entry points only
 * choose title and icon; a shared coroutine builds the content, opens the dialog and finishes when
 * the dialog's task does. A missing text is replaced by a localized message, so the sheet does not
 * open empty.
 */
#include "app/notices/legal/legal_document_sheet.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/dialog_text.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/section_card.h"

#include <QPointer>

namespace nimbara {


// Text made only of blanks counts as missing; otherwise the outer blanks are removed, so "  Terms
// " shows as "Terms".
QString legalTextOrFallback(const QWidget* context, const std::optional<QString>& text) {
    if (text && !text->trimmed().isEmpty()) return text->trimmed();
    return AppLocalizations::ofOrEnglish(context)->serviceUnavailable();
}

QCoro::Task<> LegalDocumentSheet::showPrivacyPolicy(QWidget* context, std::optional<QString> text) {
    return show(context, AppLocalizations::ofOrEnglish(context)->privacyPolicyTitle(), AppIcons::privacyIcon,
                std::move(text));
}

QCoro::Task<> LegalDocumentSheet::showUserAgreement(QWidget* context, std::optional<QString> text) {
    return show(context, AppLocalizations::ofOrEnglish(context)->termsOfUseTitle(), AppIcons::documentIcon,
                std::move(text));
}

QCoro::Task<> LegalDocumentSheet::show(QWidget* context, QString title, IconGlyph icon, std::optional<QString> text) {
    if (!context) co_return;
    auto* legalText = new DialogText(legalTextOrFallback(context, text));
    legalText->setObjectName(QStringLiteral("legal-document-text"));
    auto* card = new SectionCard(QString(), {legalText});
    card->setObjectName(QStringLiteral("legal-document-card"));
    auto* body = new DialogBody(card);
    body->setObjectName(QStringLiteral("legal-document-body"));
    // The button is built before the body is handed to the dialog, so its sheet is looked up at
    // the click. The QPointer makes the click do nothing if the body is gone by then.
    QPointer<QWidget> bodyRef(body);
    auto* close = new DialogAction(
        AppLocalizations::ofOrEnglish(context)->closeButton(),
        [bodyRef] {
            if (ModalSheet* sheet = bodyRef ? ModalSheet::of(bodyRef) : nullptr) sheet->closeWith();
        },
        DialogAction::Style{.color = std::nullopt, .filled = true, .destructive = false});
    close->setObjectName(QStringLiteral("legal-document-close"));
    QCoro::Task<QVariant> shown = showAppDialog(context, title, icon, body, close);
    co_await std::move(shown);
}

}  // namespace nimbara
