#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/withdrawal_request.h"
#include "app/shop/withdrawal/payout_terms.h"
#include "app/shop/withdrawal/withdrawal_currency.h"
#include "app/shop/withdrawal/withdrawal_entries.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace nimbara {

class PrimaryButton;
class TextLabel;

// The panel in which a member withdraws the whole available wallet balance: the
// payout currency, what arrives after the fees, and the bank details that currency
// needs, joined into one withdrawal request. It sends nothing itself: `onSubmit`
// (the wallet's request) does, once per press of its button, and the form waits
// for it. Holds bank details: nothing of them goes to a log.
class WithdrawalForm : public QWidget {
    Q_OBJECT
public:
    using SubmitAction = std::function<QCoro::Task<>(WithdrawalRequest)>;
    using Field = WithdrawalEntries::Field;

    // The panel's height at most, as a share of the window's.
    static constexpr double kMaxHeightFactor = 0.85;
    // Presses of "Withdraw" closer together than this count as one (a double press).
    static constexpr qint64 kPressIntervalMs = 500;

    // `amount`: the available balance in cents; `payoutSettings`: the referral rule's
    // payout section (the account holder's payoutSettings).
    WithdrawalForm(qint64 amount, Json payoutSettings, SubmitAction onSubmit, QWidget* parent = nullptr);
    ~WithdrawalForm() override;

    // Shows a form as a modal panel over the window of `context` that closes on a tap
    // outside it; the form is the panel's content.
    static WithdrawalForm* present(QWidget* context, qint64 amount, const Json& payoutSettings, SubmitAction onSubmit);
    // Closes the panel the form is in (the wallet after a request that went through).
    void close();

    // A press of "Withdraw": checks the inputs and, when they pass, calls `onSubmit`
    // and waits for it. An exception of `onSubmit` continues to the caller.
    QCoro::Task<> submit();

    const std::vector<WithdrawalCurrency>& currencies() const { return currencies_; }
    const WithdrawalCurrency& selected() const { return currencies_[selected_]; }
    const PayoutTerms& terms() const { return terms_; }
    // Makes the row of `code` the selected one, as choosing it in the picker does.
    bool choose(const QString& code);
    bool isSubmitting() const { return submitting_; }

    // The input of `field`, or none when the selected currency does not show it.
    QLineEdit* input(Field field) const { return inputs_[field]; }
    // The failed check shown under `field` (empty when none).
    QString errorText(Field field) const;
    PrimaryButton* withdrawButton() const { return button_; }

    // The picker's list: open or closed, its maximum height and its rows.
    void setPickerOpen(bool open);
    bool isPickerOpen() const { return list_ != nullptr; }
    QListWidget* pickerList() const;
    double pickerMaxHeight() const { return pickerMaxHeight_; }
    QWidget* pickerBox() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Box;
    class Entry;

    void rebuild();
    QWidget* buildSummary();
    QWidget* buildInstruction();
    QWidget* buildFields();
    QWidget* buildComingSoon();
    void addEntry(QVBoxLayout* column, Field field, const QString& label, const QString& hint, Qt::InputMethodHints hints);
    void setSubmitting(bool on);
    void showErrors(const WithdrawalEntries::Errors& errors);
    WithdrawalEntries entries() const;
    // The layout-time checks: the completeness note and the picker's room.
    void afterLayout();
    void measurePicker();
    void placePicker();
    void pressWithdraw();
    void restyle();

    qint64 amount_;
    Json payoutSettings_;
    SubmitAction onSubmit_;
    PayoutTerms terms_;
    std::vector<WithdrawalCurrency> currencies_;
    std::size_t selected_ = 0;
    bool submitting_ = false;
    double pickerMaxHeight_ = 0;
    QString keptName_;

    TextLabel* title_;
    TextLabel* available_;
    QWidget* header_;
    QScrollArea* scroll_;
    QVBoxLayout* body_;
    Box* box_;
    QWidget* content_ = nullptr;
    QWidget* note_ = nullptr;
    PrimaryButton* button_ = nullptr;
    std::array<QLineEdit*, WithdrawalEntries::fieldCount> inputs_{};
    std::array<TextLabel*, WithdrawalEntries::fieldCount> errors_{};
    QPointer<QWidget> list_;  // a QListWidget on the window, while open
};

}  // namespace nimbara
