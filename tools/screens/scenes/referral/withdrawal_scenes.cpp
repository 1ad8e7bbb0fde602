// The withdrawal form over the wallet: three field layouts (AUD's state and postcode,
// CNY without address, JPY's three bank fields), its checks failed, complete, a fee
// that takes the whole balance, a currency not open yet and the currency picker.
#include "app/shop/withdrawal/withdrawal_form.h"
#include "tools/screens/scene.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

#include <QLineEdit>

namespace nimbara::screens {

namespace {

// The fee and limits every state runs on, with no service behind them. VND is missing from the
// supported list, which is what the coming-soon state relies on. HKD, USD, GBP and EUR are listed
// but have no entry of their own among the rates.
Json payout(qint64 fee = 200) {
    return Json{{"supported_currencies", {"AUD", "CNY", "HKD", "JPY", "USD", "GBP", "EUR"}},
                {"withdrawal_fee_config", fee},
                {"rate_fee_config", {{"AUD", 1.0}, {"CNY", 0.96}, {"JPY", 0.97}}},
                {"min_withdraw_config", 50000}};
}

// Shows an empty widget first so that the stage has a window for the form to be presented over.
// The submit callback finishes at once, so no request leaves the form.
WithdrawalForm* open(Stage& stage, const QString& code = QStringLiteral("AUD"), qint64 amount = 60000,
                     const Json& settings = payout()) {
    stage.show(new QWidget);
    auto* form = WithdrawalForm::present(stage.window(), amount, settings,
                                         [](WithdrawalRequest) -> QCoro::Task<> { co_return; });
    // The form opens on a currency of its own; choose() runs only when the state wants another
    // one.
    if (code != form->selected().code) form->choose(code);
    stage.advance(600);
    return form;
}

// A field that the current layout lacks gives a null input and is passed over, so a wrong field
// shows up as missing text, not as a failure.
void type(WithdrawalForm* form, std::initializer_list<std::pair<WithdrawalEntries::Field, const char*>> values) {
    for (auto [field, text] : values)
        if (QLineEdit* edit = form->input(field)) edit->setText(QString::fromUtf8(text));
}

using F = WithdrawalEntries::Field;

const SceneRegistration withdrawalScene{
    {QStringLiteral("withdrawal"),
     {
         {QStringLiteral("aud"), [](Stage& stage) { open(stage); }},
         {QStringLiteral("cny"), [](Stage& stage) { open(stage, QStringLiteral("CNY")); }},
         {QStringLiteral("jpy"),
          [](Stage& stage) {
              WithdrawalForm* form = open(stage, QStringLiteral("JPY"));
              // Only these three are filled; whatever else the layout asks for stays empty.
              type(form, {{F::name, "Taro Yamada"}, {F::bank1, "0001"}, {F::bank2, "123"}});
          }},
         {QStringLiteral("errors"),
          [](Stage& stage) {
              WithdrawalForm* form = open(stage);
              // Letters stand in the postcode and the name stays empty, so submit() has something
              // to refuse.
              type(form, {{F::bank1, "062 000"}, {F::postal, "NSW"}});
              stage.await(form->submit(), QStringLiteral("the checks"));
              stage.advance(300);
          }},
         {QStringLiteral("complete"),
          [](Stage& stage) {
              WithdrawalForm* form = open(stage, QStringLiteral("CNY"));
              type(form, {{F::name, "Li Lei"}, {F::bank1, "li.lei@example.com"}});
              form->resize(form->size() + QSize(0, 1));  // a layout pass takes in what was typed
              stage.advance(300);
          }},
         {QStringLiteral("fee-exceeds"), [](Stage& stage) { open(stage, QStringLiteral("AUD"), 150); }},
         {QStringLiteral("coming-soon"), [](Stage& stage) { open(stage, QStringLiteral("VND")); }},
         {QStringLiteral("picker"),
          [](Stage& stage) {
              WithdrawalForm* form = open(stage);
              // Opened on the form as presented, before any field is filled.
              form->setPickerOpen(true);
              stage.advance(300);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
