#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/withdrawal_request.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class LazyScrollList;
class PullToRefresh;
class ScreenEntranceAnimations;

// "/wallet": the balance card with its clearing breakdown, the income and expense
// filters, one row per transaction built as it scrolls into view, a transaction's
// details, and the withdrawal of the available balance.
class WalletScreen : public QWidget {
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
    LazyScrollList* list() const { return list_; }
    // The records the list shows now (the holder's transactions, filtered).
    const Json& shownTransactions() const { return shown_; }
    // The open withdrawal form, none when there is none.
    QWidget* withdrawalForm() const { return form_; }
    bool withdrawalInFlight() const { return submitting_; }

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildBalanceCard();
    QWidget* buildBreakdown();
    QWidget* buildFilters();
    QWidget* buildMessage(bool loading);
    QWidget* buildRow(int index);
    Json filtered() const;
    bool takeRecords();

    QWidget* content_;
    ScreenEntranceAnimations* entrance_;
    QVBoxLayout* layout_;
    QWidget* top_ = nullptr;
    QWidget* message_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    LazyScrollList* list_ = nullptr;
    QString filter_ = QStringLiteral("all");
    Json shown_ = Json::array();
    // What shown_ was taken from (holder, its list's revision, the filter), and whether
    // the list's items still have to follow it.
    struct Source {
        const ApiProvider* holder = nullptr;
        quint64 revision = 0;
        QString filter;
        bool operator==(const Source&) const = default;
    };
    std::optional<Source> shownSource_;
    bool listStale_ = false;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    QPointer<QWidget> form_;
    bool loadStarted_ = false;
    bool opening_ = false;     // a tap's checks are running
    bool submitting_ = false;  // a withdrawal request is out
};

}  // namespace nimbara
