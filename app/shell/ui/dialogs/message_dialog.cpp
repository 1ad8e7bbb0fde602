#include "app/shell/ui/dialogs/message_dialog.h"

#include "app/catalogue/app_localizations.h"

#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QPointer>

namespace nimbara {

namespace {

// The message text: fontSize 14, colour on surface, line height 1.5, plain text.
class MessageText : public TextLabel {
public:
    explicit MessageText(const QString& text) : TextLabel(text) {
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

QCoro::Task<QVariant> showMessageDialog(QWidget* context, QString title, QString message,
                                        std::optional<QString> closeLabel) {
    if (!closeLabel) {
        const auto catalogue = AppLocalizations::of(context);
        closeLabel = catalogue ? catalogue->closeButton() : QStringLiteral("Close");
    }
    auto* body = new DialogBody(new MessageText(message));
    QPointer<QWidget> bodyRef(body);
    auto* action = new DialogAction(
        *closeLabel,
        [bodyRef] {
            if (ModalSheet* sheet = bodyRef ? ModalSheet::of(bodyRef) : nullptr) sheet->closeWith();
        },
        DialogAction::Style{.color = std::nullopt, .filled = true, .destructive = false});
    QCoro::Task<QVariant> shown = showAppDialog(context, title, AppIcons::infoIcon, body, action);
    co_return co_await std::move(shown);
}

}  // namespace nimbara
