#include "app/notices/legal/legal_document_sheet.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/text_label.h"

#include <QPointer>

namespace nimbara {

namespace {

// The document's text: scaled 14, line height 1.5, the theme's text colour.
class LegalText : public TextLabel {
public:
    explicit LegalText(const QString& text) : TextLabel(text) {
        setObjectName(QStringLiteral("legal-document-text"));
        setWordWrap(true);
        setLineHeight(1.5);
        restyle();
    }

protected:
    bool event(QEvent* e) override {
        if (isRestyleEvent(e)) restyle();
        return TextLabel::event(e);
    }

private:
    void restyle() {
        const AppTheme& theme = AppTheme::of(this);
        setFont(theme.font(AppTheme::TextStyle::bodyMedium, ResponsiveMetrics::fontSize(14)));
        setColor(theme.onSurface);
    }
};

}  // namespace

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
    auto* card = new SectionCard(QString(), {new LegalText(legalTextOrFallback(context, text))});
    card->setObjectName(QStringLiteral("legal-document-card"));
    auto* body = new DialogBody(card);
    body->setObjectName(QStringLiteral("legal-document-body"));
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
