/*
 * Makes the withdrawal form, shows it in a modal sheet and closes that sheet again.
 */
#include "app/referral/withdrawal/withdrawal_form.h"

#include "app/shell/ui/dialogs/modal_sheet.h"

namespace nimbara {

WithdrawalForm::WithdrawalForm(qint64 amount, Json payoutSettings, SubmitAction onSubmit, QWidget* parent)
    : QWidget(parent), amount_(amount), payoutSettings_(std::move(payoutSettings)), onSubmit_(std::move(onSubmit)) {}

WithdrawalForm::~WithdrawalForm() = default;

WithdrawalForm* WithdrawalForm::present(QWidget* context, qint64 amount, const Json& payoutSettings,
                                        SubmitAction onSubmit) {
    // Made without a parent, then handed to the sheet as its content.
    auto* form = new WithdrawalForm(amount, payoutSettings, std::move(onSubmit));
    ModalSheet::present(context, form);
    return form;
}

void WithdrawalForm::close() {
    // Outside a sheet there is nothing to dismiss, and the call does nothing.
    if (ModalSheet* sheet = ModalSheet::of(this)) sheet->dismiss();
}

}  // namespace nimbara
