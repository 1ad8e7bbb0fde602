#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/withdrawal_request.h"
#include "app/shell/ui/views/list_page.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;
class ScreenEntranceAnimations;

// "/wallet": the balance card with its clearing breakdown, the income and expense
// filters, one row per transaction built as it scrolls into view, a transaction's
// details, and the withdrawal of the available balance.
class WalletScreen : public HolderListPage<ApiProvider> {
    Q_OBJECT
public:
    explicit WalletScreen(QWidget* parent = nullptr);
    ~WalletScreen() override;

    // Signed in: the wallet and the commission figures (which carry the payout
    // settings) at once, then a rebuild while the page is shown.
    QCoro::Task<> load();
    // From the card's button: the checks, then the withdrawal form over `context`'s
    // window. A tap while a form is open or being opened does nothing.
    QCoro::Task<> requestWithdrawal(QWidget* context, qint64 available);
    // The form's submit: PUT /wallet with the form's texts, sent at most once per
    // call and never while another is out; the form closes when it went through.
    QCoro::Task<> submitWithdrawal(QWidget* formContext, WithdrawalRequest request);
    void showTransactionDetails(const Json& record);
    void showBalanceInfo();

    // "all", "credit" or "debit".
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter);
    // The records the list shows now (the holder's transactions, filtered).
    const Json& shownTransactions() const { return shown_; }
    // The open withdrawal form, none when there is none.
    QWidget* withdrawalForm() const { return form_; }
    bool withdrawalInFlight() const { return submitting_; }

private:
    QCoro::Task<> loadPage() override;
    QString title() const override;
    bool loading() const override;
    bool hasEntries() const override;
    QWidget* buildSummary() override;
    QWidget* buildBreakdown();
    std::vector<Chip> chips() const override;
    QString chosenFilter() const override { return filter_; }
    void chooseFilter(const QString& value) override { setFilter(value); }
    quint64 rowsRevision() const override;
    bool takeRows() override;
    int rowCount() const override;
    QWidget* buildRow(int index) override;
    Message emptyMessage() const override;
    Json filtered() const;

    ScreenEntranceAnimations* entrance_;
    QString filter_ = QStringLiteral("all");
    Json shown_ = Json::array();
    QPointer<QWidget> form_;
    bool opening_ = false;     // a tap's checks are running
    bool submitting_ = false;  // a withdrawal request is out
};

}  // namespace nimbara
