// The wallet page over the account holder and the simulator: the balance card and
// its breakdown, the filters and the details, the withdrawal's checks and its one
// request, and a page or session that goes while an answer is held.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/shop/withdrawal/withdrawal_form.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/wallet/wallet_screen.h"
#include "simulator/shop_referral_control.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QPushButton>

namespace nimbara::test {
namespace {

// Sets the language before taking the current catalogue, so the reference is to the English texts.
// The tests compare the page with these entries and not with copies of the wording.
const AppLocalizations& english() {
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    return *AppLocalizations::current();
}

// The account number and the street are distinctive on purpose of the search: tests look for
// "98765432" and "Harbour" in the log or the messages.
WithdrawalRequest bankDetails() {
    return WithdrawalRequest{QStringLiteral("Ada Member"), QStringLiteral("062000-98765432"), QStringLiteral("1 Harbour St"),
                             QStringLiteral("Sydney"), QStringLiteral("2000 NSW"), QStringLiteral("AUD")};
}

class WalletScreenTest : public ActionsFixture {
protected:
    // Each test begins signed in but without a page, so it can prepare the service's data or hold
    // a request before the page loads.
    void SetUp() override {
        ActionsFixture::SetUp();
        english();
        page->resize(390, 844);
        ASSERT_TRUE(signInMember());
    }
    // The page is deleted before the wait, so answers that are still on their way arrive with no
    // page left, and the base fixture is taken down when all is quiet.
    void TearDown() override {
        delete screen;
        screen = nullptr;
        waitIdle();
        ActionsFixture::TearDown();
    }
    // Gives a reference into the simulated service, so writing to it changes what the service will
    // answer. An open page keeps its old figures until it loads again. It throws when the member
    // is missing, as there is nothing to refer to.
    sim::ServiceState::Account& account() {
        for (auto& [id, entry] : serviceState().accounts)
            if (entry.email == kMemberEmail) return entry;
        throw std::runtime_error("no member");
    }
    // Returns when the first load has settled, so it can't be used in a test that holds that load.
    void open() {
        screen = new WalletScreen(page.get());
        screen->resize(page->size());
        screen->show();
        page->show();
        waitIdle();
        passTime(50);
    }
    // A text may be in a plain or an eliding label, so both kinds are tried. A label that doesn't
    // exist also gives an empty string, so an empty result does not prove that the label is there.
    QString textOf(const char* name) const {
        if (auto* label = screen->findChild<TextLabel*>(QString::fromLatin1(name))) return label->plainText();
        if (auto* elided = screen->findChild<ElidedLabel*>(QString::fromLatin1(name))) return elided->text();
        return {};
    }
    QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Searched from the page and not from the screen, as sheets open over the page. A closed form
    // is found as well until its deletion has run, which is why tests call flush() before
    // counting.
    QList<WithdrawalForm*> forms() const { return page->findChildren<WithdrawalForm*>(); }
    QString rowValue(const QString& label) const {
        for (InfoRow* row : page->findChildren<InfoRow*>())
            if (row->labelText()->plainText() == label && row->valueText()) return row->valueText()->plainText();
        // A marker that no real value would have, so that a row which is missing can be told from
        // a row whose value is empty.
        return QStringLiteral("<no row>");
    }
    // Lets the sheets' animations end and what they closed go.
    void flush() {
        passTime(400);
        // Objects given to deleteLater() go when their deferred-delete event is handled. Sending
        // those events explicitly removes them now, and searches after this no longer find a
        // closed sheet's contents.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Counts the withdrawal requests that reached the service, refused ones included.
    int puts() { return sim.hits("PUT", sim::Simulator::api(QStringLiteral("/wallet"))); }

    WalletScreen* screen = nullptr;
};

TEST_F(WalletScreenTest, EmptyThenFullWithFiltersAndBreakdown) {
    open();
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("wallet-empty")));
    EXPECT_EQ(textOf("wallet-empty-text"), english().noTransactionsFound());
    EXPECT_EQ(textOf("wallet-balance"), formatMoney(0));
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("wallet-breakdown")));
    // The page is replaced rather than refreshed, so the second half checks a first load with
    // data.
    delete screen;
    screen = nullptr;

    sim::seedTransactions(serviceState(), account(), 8, sim::ServiceState::now());
    // Of the balance of 75000, 20000 is held, so 55000 is available; the breakdown below shows all
    // three figures.
    account().balance = 75000;
    account().held = 20000;
    open();
    EXPECT_EQ(textOf("wallet-balance"), formatMoney(75000));
    EXPECT_FALSE(textOf("wallet-id").isEmpty());
    ASSERT_TRUE(button("wallet-breakdown"));
    EXPECT_EQ(textOf("wallet-breakdown-total"), formatMoney(75000));
    EXPECT_EQ(textOf("wallet-breakdown-clearing"), formatMoney(20000));
    EXPECT_EQ(textOf("wallet-breakdown-available"), formatMoney(55000));
    ASSERT_TRUE(screen->list());
    EXPECT_EQ(screen->list()->itemCount(), 8);

    struct Step {
        const char* chip;
        int count;
        bool credits;
    };
    // The eight seeded records are half credits and half debits. The count shows that none is
    // lost, and the loop below that none of the wrong type gets in.
    for (const Step& step : {Step{"credit", 4, true}, Step{"debit", 4, false}}) {
        button((std::string("wallet-filter-") + step.chip).c_str())->click();
        EXPECT_EQ(screen->filter(), QLatin1String(step.chip));
        EXPECT_TRUE(button((std::string("wallet-filter-") + step.chip).c_str())->isChecked());
        ASSERT_EQ(screen->list()->itemCount(), step.count) << step.chip;
        for (const Json& record : screen->shownTransactions()) EXPECT_EQ(record["type"] == "credit", step.credits);
    }
    // Going back to all records brings the eight back, so filtering must not have thrown any of
    // them away.
    button("wallet-filter-all")->click();
    EXPECT_EQ(screen->list()->itemCount(), 8);

    button("wallet-breakdown")->click();
    flush();
    auto* info = page->findChild<TextLabel*>(QStringLiteral("wallet-info-text"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->plainText(), english().commissionClearingInfo());
    page->findChild<DialogAction*>(QStringLiteral("wallet-info-close"))->click();
    flush();
    EXPECT_FALSE(page->findChild<TextLabel*>(QStringLiteral("wallet-info-text")));
}

TEST_F(WalletScreenTest, RowsAreBuiltAsTheyComeIntoView) {
    sim::seedTransactions(serviceState(), account(), 400, sim::ServiceState::now());
    open();
    ASSERT_TRUE(screen->list());
    EXPECT_EQ(screen->list()->itemCount(), 400);
    EXPECT_GT(screen->list()->builtCount(), 0);
    // A page 844 high shows a small part of 400 rows. The list knows the full count but builds
    // just the rows near the view, which keeps a long history cheap to open.
    EXPECT_LT(screen->list()->builtCount(), 40);
}

TEST_F(WalletScreenTest, DetailsShowTheRecordAsReceived) {
    open();
    const AppLocalizations& t = english();
    screen->showTransactionDetails(Json{{"id", "tx-9"}, {"type", "debit"}, {"amount", 1999}, {"reason", "Loyalty_Gift"},
                                        {"created_at", "2024-05-01T10:00:00+08:00"}});
    flush();
    EXPECT_EQ(rowValue(t.transactionId()), QStringLiteral("tx-9"));
    // The type row shows the reason, not "debit", and shows it exactly as received, with its
    // capitals and underscore. The time below likewise keeps its own +08:00 offset and is not
    // converted.
    EXPECT_EQ(rowValue(t.transactionType()), QStringLiteral("Loyalty_Gift"));
    EXPECT_EQ(rowValue(t.statusLabel()), t.orderStatusCompleted());
    EXPECT_EQ(rowValue(t.createdAtLabel()), QStringLiteral("2024-05-01T10:00:00+08:00"));
    EXPECT_EQ(rowValue(t.amountLabel()), formatMoney(1999));
    EXPECT_EQ(rowValue(t.transactionReason()), QStringLiteral("Loyalty_Gift"));
    page->findChild<DialogAction*>(QStringLiteral("wallet-details-close"))->click();
    flush();

    // Missing keys read as empty values, never as a failure.
    screen->showTransactionDetails(Json{{"amount", "12"}});
    flush();
    // An empty value and not the "<no row>" marker: the rows stay in place even when the record
    // has no such key.
    EXPECT_EQ(rowValue(t.transactionId()), QString());
    EXPECT_EQ(rowValue(t.createdAtLabel()), QString());
    // The amount came as the text "12", which is not a number in JSON, so it reads as 0.
    EXPECT_EQ(rowValue(t.amountLabel()), formatMoney(0));
}

TEST_F(WalletScreenTest, WithdrawalChecksBeforeTheForm) {
    open();
    ASSERT_FALSE(holder->payoutSettings().empty()) << "the load brings the payout settings";
    // A cent below the minimum: the message, no form.
    run(screen->requestWithdrawal(screen, 49999));
    // The minimum of 50000 comes from the payout settings loaded with the page. 49999 is one below
    // it and 50000, tried next, is accepted, so the limit itself is included.
    EXPECT_EQ(shown(), english().minimumWithdrawalBalance() + QStringLiteral(": ") + formatMoney(50000));
    EXPECT_TRUE(forms().isEmpty());
    // The minimum itself is enough; a second tap while it is open opens nothing more.
    run(screen->requestWithdrawal(screen, 50000));
    run(screen->requestWithdrawal(screen, 50000));
    flush();
    EXPECT_EQ(forms().size(), 1);
    // The page has to know the form that is really open, since that is how a second one is held
    // back.
    EXPECT_EQ(screen->withdrawalForm(), forms().value(0));
}

TEST_F(WalletScreenTest, WithdrawalWithoutPayoutSettingsOrSession) {
    // Signed in, nothing loaded yet, and the rule cannot be had.
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/public/rule")),
               sim::ScriptedAnswer::envelope(500, QStringLiteral("Internal error")).repeat(10));
    // Built without being shown or loaded, which is why the payout settings are still empty when
    // the withdrawal is asked for.
    screen = new WalletScreen(page.get());
    ASSERT_TRUE(holder->payoutSettings().empty());
    // 90000 is well above the usual minimum, so the refusal comes from the missing settings and
    // not from the amount.
    run(screen->requestWithdrawal(page.get(), 90000));
    // The reload of the rule failed too: still no payout settings.
    ASSERT_TRUE(holder->payoutSettings().empty());
    EXPECT_EQ(shown(), english().withdrawalFeeUnavailable());
    EXPECT_TRUE(forms().isEmpty());
    // The screen goes while that reload is held: nothing happens after it.
    holdRequest("GET", QStringLiteral("/public/rule"));
    // Not waited for, so that the screen can go while the rule is still being fetched.
    screen->requestWithdrawal(page.get(), 90000);
    leaveWhileItWaits(screen);
    ASSERT_TRUE(holder->payoutSettings().empty());
    EXPECT_TRUE(forms().isEmpty());

    run(holder->logout());
    delete screen;
    // A new page after signing out. Both steps are tried, as the session can end before the form
    // is asked for or while it is being filled in.
    screen = new WalletScreen(page.get());
    run(screen->requestWithdrawal(page.get(), 90000));
    EXPECT_EQ(shown(), english().pleaseLoginToContinue());
    run(screen->submitWithdrawal(page.get(), bankDetails()));
    // No request at all in this test: each attempt was stopped before it reached the service.
    EXPECT_EQ(puts(), 0);
}

TEST_F(WalletScreenTest, AWithdrawalGoesOnceAndClosesTheForm) {
    // Above the minimum of 50000, so the form opens, and equal to the amount asked for, so a
    // successful withdrawal empties the wallet.
    account().balance = 60000;
    open();
    run(screen->requestWithdrawal(screen, 60000));
    flush();
    ASSERT_EQ(forms().size(), 1);
    WithdrawalForm* form = forms().front();

    // A refusal keeps the form open with the service's words.
    sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/wallet")),
               sim::ScriptedAnswer::envelope(400, QStringLiteral("Bank not supported")));
    run(screen->submitWithdrawal(form, bankDetails()));
    EXPECT_EQ(shown(), QStringLiteral("Bank not supported"));
    EXPECT_EQ(forms().size(), 1);
    sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/wallet")),
               sim::ScriptedAnswer::envelope(400, QString()));
    run(screen->submitWithdrawal(form, bankDetails()));
    // A refusal without words falls back to the general message, so the user never gets a blank
    // one.
    EXPECT_EQ(shown(), english().somethingWentWrong());
    // Taken after the two refusals, which were requests too, so the check below counts the double
    // submit alone.
    const int before = puts();

    // Two submits while the first is out: one request.
    holdRequest("PUT", QStringLiteral("/wallet"));
    screen->submitWithdrawal(form, bankDetails());
    // Waits until the service really holds the first request. Without this the second submit could
    // come before the first was out, and the test would show nothing.
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    EXPECT_TRUE(screen->withdrawalInFlight());
    // This one returns while the first is still held, so it has to give up by itself and not queue
    // behind it.
    run(screen->submitWithdrawal(form, bankDetails()));
    sim.release();
    waitIdle();
    flush();
    waitIdle();
    // One request for two submits; a second one would have asked for the money twice.
    EXPECT_EQ(puts(), before + 1);
    EXPECT_EQ(account().balance, 0);
    EXPECT_EQ(shown(), english().withdrawalSubmitted());
    EXPECT_TRUE(forms().isEmpty());
    EXPECT_EQ(holder->walletBalance(), 0) << "the wallet is loaded again";
    // Bank details go to no log line.
    EXPECT_FALSE(logText.contains(QStringLiteral("98765432"))) << logText.toStdString();
    EXPECT_FALSE(logText.contains(QStringLiteral("Harbour"))) << logText.toStdString();
}

TEST_F(WalletScreenTest, ALostAnswerIsNeverSentAgain) {
    account().balance = 60000;
    open();
    run(screen->requestWithdrawal(screen, 60000));
    flush();
    ASSERT_EQ(forms().size(), 1);
    using Action = sim::ScriptedAnswer::Action;
    // Three ways to lose an answer: the connection is reset, it is closed, or the body is cut
    // short. In each the service may already have taken the withdrawal, and the page can't tell,
    // so sending it again could pay out twice.
    for (const Action action : {Action::resetConnection, Action::closeConnection, Action::cutBody}) {
        const int before = puts();
        sim::ScriptedAnswer answer = sim::ScriptedAnswer::envelope(0, QStringLiteral("Withdrawal requested"));
        answer.action = action;
        sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/wallet")), answer);
        run(screen->submitWithdrawal(forms().front(), bankDetails()));
        // Exactly one more request a round, so neither the page nor the layers below it may repeat
        // a PUT on a failed connection.
        EXPECT_EQ(puts(), before + 1);
        EXPECT_FALSE(shown().isEmpty());
        EXPECT_FALSE(shown().contains(QStringLiteral("98765432"))) << shown().toStdString();
        EXPECT_EQ(forms().size(), 1) << "the form stays open";
    }
}

TEST_F(WalletScreenTest, ThePageOrSessionGoesWhileAnAnswerIsHeld) {
    account().balance = 60000;
    // Held before the page is created, because its first load asks for the wallet.
    holdRequest("GET", QStringLiteral("/wallet"));
    screen = new WalletScreen(page.get());
    screen->show();
    page->show();
    leaveWhileItWaits(screen);

    open();
    run(screen->requestWithdrawal(screen, 60000));
    flush();
    ASSERT_EQ(forms().size(), 1);
    holdRequest("PUT", QStringLiteral("/wallet"));
    screen->submitWithdrawal(forms().front(), bankDetails());
    leaveWhileItWaits(screen);
    EXPECT_EQ(account().balance, 0) << "the request still went through, once";
    // The absolute count will do here, as nothing in this test has sent a PUT before.
    EXPECT_EQ(puts(), 1);

    // Signed out while the request is out: its answer is dropped.
    account().balance = 60000;
    open();
    run(screen->requestWithdrawal(screen, 60000));
    flush();
    ASSERT_FALSE(forms().isEmpty());
    holdRequest("PUT", QStringLiteral("/wallet"));
    // The newest form is taken, since one from the page that went away may still be among the
    // children.
    screen->submitWithdrawal(forms().back(), bankDetails());
    ASSERT_TRUE(spinUntil([this] { return sim.heldAnswers() == 1; }));
    run(holder->logout());
    // Read after signing out, which may show a message of its own. That message, or none, is all
    // that may be on screen once the late answer has come in.
    const QString before = shown();
    sim.release();
    waitIdle();
    flush();
    EXPECT_NE(shown(), english().withdrawalSubmitted());
    EXPECT_TRUE(shown().isEmpty() || shown() == before);
}

}  // namespace
}  // namespace nimbara::test
