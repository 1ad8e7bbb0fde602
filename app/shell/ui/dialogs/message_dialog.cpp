/*
 * Builds a message body and one closing action, hands both to showAppDialog() and waits for its
 * answer.
 */
#include "app/shell/ui/dialogs/message_dialog.h"

#include "app/catalogue/app_localizations.h"

#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/dialogs/dialog_text.h"
#include "app/shell/ui/dialogs/modal_sheet.h"

#include <QPointer>

namespace nimbara {

// The strings are taken by value so that the coroutine's frame owns them while it is suspended.
QCoro::Task<QVariant> showMessageDialog(QWidget* context, QString title, QString message,
                                        std::optional<QString> closeLabel) {
    if (!closeLabel) {
        const auto catalogue = AppLocalizations::of(context);
        closeLabel = catalogue ? catalogue->closeButton() : QStringLiteral("Close");
    }
    auto* body = new DialogBody(new DialogText(message));
    QPointer<QWidget> bodyRef(body);
    // The sheet is looked up from the body when the action runs, since the body has no parent yet
    // at this point; the QPointer turns null if the body is deleted first.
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
