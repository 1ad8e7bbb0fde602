#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/withdrawal_request.h"

#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The panel in which a member withdraws the whole available wallet balance: the
// payout currency, what arrives after the fees, and the bank details that currency
// needs, joined into one withdrawal request. It sends nothing itself: `onSubmit`
// (the wallet's request) does, once per press of its button, and the form waits
// for it. Holds bank details: nothing of them goes to a log.
class WithdrawalForm : public QWidget {
    Q_OBJECT
public:
    using SubmitAction = std::function<QCoro::Task<>(WithdrawalRequest)>;

    // `amount`: the available balance in cents; `payoutSettings`: the referral rule's
    // payout section (the account holder's payoutSettings).
    WithdrawalForm(qint64 amount, Json payoutSettings, SubmitAction onSubmit, QWidget* parent = nullptr);
    ~WithdrawalForm() override;

    // Shows a form as a modal panel over the window of `context` that closes on a tap
    // outside it; the form is the panel's content.
    static WithdrawalForm* present(QWidget* context, qint64 amount, const Json& payoutSettings, SubmitAction onSubmit);
    // Closes the panel the form is in (the wallet after a request that went through).
    void close();

signals:
    void closed();

private:
    qint64 amount_;
    Json payoutSettings_;
    SubmitAction onSubmit_;
};

}  // namespace nimbara
