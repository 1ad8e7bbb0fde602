// The checkout's stages and transitions against the simulator's service, and the
// ledger of what money moved over every way out and every retry.
#include "app/shop/payments/store_purchase_records.h"
#include "shop/checkout/checkout_fixture.h"

namespace nimbara::test {
namespace {

using Stage = PaymentState;
using sim::ScriptedAnswer;

class CheckoutFlowTest : public CheckoutFixture {};

TEST_F(CheckoutFlowTest, OpeningCreatesOneOrderForThePlanAndQuantityAndOffersItsMethods) {
    CheckoutFlow& checkout = openFlow(std::nullopt, 3);
    EXPECT_EQ(checkout.stage(), Stage::selectMethod);
    const auto created = sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/order")));
    ASSERT_TRUE(created);
    // Compared as text, so an additional field such as a price would fail here too: the service
    // gets the plan and the quantity and nothing else.
    EXPECT_EQ(created->json()->dump(), R"({"product_id":"2","amount":3})");
    ASSERT_TRUE(checkout.orderId());
    EXPECT_EQ(checkout.paymentMethods(), QStringList({"balance", "card", "alipay", "wechat_pay", "klarna", "apple"}));
    EXPECT_EQ(checkout.publishableKey(), QString::fromLatin1(sim::CardProvider::kPublishableKey));
    EXPECT_FALSE(checkout.primaryEnabled());
    checkout.selectMethod(QStringLiteral("card"));
    EXPECT_TRUE(checkout.primaryEnabled());
}

// Each method from the tile to the service's record: stages on the way, the result map.
TEST_F(CheckoutFlowTest, EachMethodPaysOnceAndClosesWithTheResultMap) {
    // front() of the stages is what the primary button leads to and back() is where the payment
    // ends. Balance has a single entry, so both are success and no step lies between them.
    struct Case {
        const char* method;
        bool mobile;
        std::vector<Stage> stages;  // after the primary button, in order
    };
    const Case cases[] = {
        {"balance", false, {Stage::success}},
        {"card", false, {Stage::cardInput, Stage::success}},
        {"alipay", false, {Stage::qrCode, Stage::success}},
        {"klarna", true, {Stage::redirecting, Stage::success}},
        // On the desktop a payment page is a code to scan with the phone.
        {"klarna", false, {Stage::qrCode, Stage::success}},
    };
    // Sets what the service holds; the 5000 given to openFlow below is what the flow is told. The
    // two are separate and must agree for the balance payment to go through.
    account().balance = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Set before openFlow, which copies it into the ports; a later change would not reach this
        // flow.
        mobile = c.mobile;
        closed = false;
        CheckoutFlow& checkout = openFlow(5000);
        const QString orderId = *checkout.orderId();
        // The launcher's list grows over all cases, so each case compares with the count it
        // started from.
        const size_t pagesOpened = launcher->opened.size();
        pay(QString::fromLatin1(c.method));
        EXPECT_EQ(checkout.stage(), c.stages.front());
        if (c.stages.front() == Stage::cardInput) {
            typeCard(QStringLiteral("4242 4242 4242 4242"));
            ASSERT_TRUE(checkout.primaryEnabled());
            checkout.primaryAction();
            settleFlow();
        } else if (c.stages.front() != Stage::success) {
            // The wait starts with a full interval: the first check is due 15 s after the payment
            // was created, and the button counts down to it.
            EXPECT_EQ(checkout.secondsToNextCheck(), 15);
            EXPECT_EQ(checkout.primaryLabel(), l10n().pleaseWaitSeconds(15));
            if (c.mobile) {
                ASSERT_EQ(launcher->opened.size(), pagesOpened + 1);
                EXPECT_EQ(launcher->opened.back().toString(), *checkout.redirectUrl());
            } else {
                EXPECT_EQ(launcher->opened.size(), pagesOpened);
            }
            // The payer pays before the clock moves, so the very first check, at 15 s, already
            // finds the payment made and the case needs no second interval.
            openPaymentPage();
            EXPECT_EQ(pageStatus, 200);
            tick(15);
        }
        EXPECT_EQ(checkout.stage(), c.stages.back());
        EXPECT_FALSE(checkout.secondaryEnabled());
        EXPECT_FALSE(closed);
        // Success stays on screen for one second before the flow asks to close. The result map is
        // read after that, since it arrives with closeRequested.
        tick(1);
        ASSERT_TRUE(closed);
        const QVariantMap map = result.toMap();
        EXPECT_EQ(map.value("success"), true);
        EXPECT_EQ(map.value("order_id"), orderId);
        EXPECT_EQ(map.value("payment_method"), QString::fromLatin1(c.method));
        EXPECT_EQ(map.value("cashback_credited"), false);
        EXPECT_EQ(order(orderId).status, QStringLiteral("completed"));
        // Counted in the simulator's ledger per order, so a double charge shows even when the
        // stages look right.
        EXPECT_EQ(sim.state<sim::PaymentLedger>().chargesFor(orderId.toLongLong()), 1);
    }
    // One of the five cases pays from the balance, which leaves 5000 - 999 = 4001; the card and
    // page payments must not touch it.
    EXPECT_EQ(account().balance, 5000 - 999);
    EXPECT_TRUE(ledgerProblems().isEmpty()) << ledgerProblems().join("; ").toStdString();
}

TEST_F(CheckoutFlowTest, StatusChecksComeEvery15SecondsOneAtATimeAndTheOrderIsConfirmedOnce) {
    CheckoutFlow& checkout = openFlow();
    pay(QStringLiteral("alipay"));
    const QString checkPath = sim::Simulator::api(QStringLiteral("/confirm/payment/%1").arg(*checkout.paymentId()));
    // One second short of the interval: nothing may have been sent yet.
    tick(14);
    EXPECT_EQ(requests("PUT", checkPath), 0);
    EXPECT_EQ(checkout.secondsToNextCheck(), 1);
    // The first check is held: no second one starts while it waits.
    sim.hold(QStringLiteral("PUT"), checkPath);
    // Reaches the 15 s mark with the hold already in place, so the check goes out and its answer
    // stays back.
    tick(1);
    spinUntil([&] { return sim.heldAnswers() == 1; });
    EXPECT_EQ(requests("PUT", checkPath), 1);
    // Well past the next due check, within the request's own time limit.
    for (int i = 0; i < 25; ++i) {
        // The clock is moved directly, without the settleFlow calls of tick, because an answer is
        // being held back on purpose. The 25 steps pass the 30 s mark, where a second check would
        // fall if the interval ran on during the first.
        time.clock.advance(1000);
        drainEvents();
    }
    EXPECT_EQ(requests("PUT", checkPath), 1);
    openPaymentPage();
    sim.release();
    settleFlow();
    // That answer was still "pending"; the next check is 15 s after it.
    EXPECT_EQ(checkout.stage(), Stage::qrCode);
    // The first check went out at 15 s and was answered at 40 s, after the 25 s above. The
    // interval counts from the answer, so the second check falls at 55 s.
    tick(14);
    EXPECT_EQ(requests("PUT", checkPath), 1);
    tick(1);
    EXPECT_EQ(requests("PUT", checkPath), 2);
    EXPECT_EQ(checkout.stage(), Stage::success);
    EXPECT_EQ(confirmations(), 1);
    // Sixty seconds would have room for four more checks, so a timer left running after success
    // would show in both counts.
    tick(60);
    EXPECT_EQ(confirmations(), 1);
    EXPECT_EQ(requests("PUT", checkPath), 2);
}

TEST_F(CheckoutFlowTest, SettledDeclinedAndUnknownStatusesOfACheck) {
    // The status the service reports to one check, and the stage it must lead to. Two words mean
    // paid and three mean declined, with both spellings of cancelled; a status outside these keeps
    // the code on screen and the wait going.
    struct Case {
        const char* status;
        Stage stage;
    };
    for (const Case& c : {Case{"completed", Stage::success}, Case{"succeeded", Stage::success},
                          Case{"failed", Stage::error}, Case{"canceled", Stage::error}, Case{"cancelled", Stage::error},
                          Case{"requires_action", Stage::qrCode}}) {
        SCOPED_TRACE(c.status);
        CheckoutFlow& checkout = openFlow();
        pay(QStringLiteral("wechat_pay"));
        // Scripted after pay, because the path contains the payment id, which is known once the
        // service has answered the payment request.
        sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/confirm/payment/%1").arg(*checkout.paymentId())),
                   ScriptedAnswer::envelope(0, QStringLiteral("success"), Json{{"status", c.status}}));
        tick(15);
        EXPECT_EQ(checkout.stage(), c.stage);
        if (c.stage == Stage::error) {
            EXPECT_EQ(checkout.errorText(), l10n().paymentDeclined());
        }
        // A settled status is not the end by itself: the flow still confirms the order, once,
        // before it shows success.
        if (c.stage == Stage::success) {
            EXPECT_EQ(confirmations(), 1);
        }
        // Clears the recorded requests together with the scripts; without it the second paid
        // status would count two confirmations instead of one.
        sim.resetControl();
    }
}

TEST_F(CheckoutFlowTest, TheSixtiethDueCheckEndsTheWaitWithoutARequest) {
    CheckoutFlow& checkout = openFlow();
    pay(QStringLiteral("alipay"));
    const QString checkPath = sim::Simulator::api(QStringLiteral("/confirm/payment/%1").arg(*checkout.paymentId()));
    // Each step is one interval, so 60 steps cover 60 * 15 = 900 s. The loop stops early on an
    // error, and the request count below then tells whether it came too soon.
    for (int i = 0; i < 60 && checkout.stage() != Stage::error; ++i) tick(15);
    EXPECT_EQ(checkout.stage(), Stage::error);
    EXPECT_EQ(checkout.errorText(), l10n().paymentVerificationTimedOut());
    // Checks 1 to 59 send a request, the last of them at 885 s. The one due at 900 s finds the
    // limit reached and ends the wait instead.
    EXPECT_EQ(requests("PUT", checkPath), 59);
    EXPECT_FALSE(checkout.polling());
}

// The service took the money but the order confirmation failed: the user is told and
// confirms the same order again; nothing is cancelled and nothing is paid again.
TEST_F(CheckoutFlowTest, AFailedConfirmationIsOfferedAgainNeverAsSuccessOrANewPayment) {
    CheckoutFlow& checkout = openFlow();
    const QString orderId = *checkout.orderId();
    pay(QStringLiteral("alipay"));
    openPaymentPage();
    // The answer is used up by one request, so the confirmation sent by the button further down
    // reaches the service's own handling and succeeds.
    sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/confirm/order/") + orderId),
               ScriptedAnswer::envelope(500, QStringLiteral("Internal Server Error"), std::nullopt, 500));
    tick(15);
    EXPECT_EQ(checkout.stage(), Stage::error);
    EXPECT_EQ(checkout.errorText(), l10n().orderConfirmationFailed());
    EXPECT_EQ(checkout.primaryLabel(), l10n().confirmOrderAgain());
    EXPECT_TRUE(checkout.confirmationPending());
    // With a confirmation pending the primary button repeats just that request. After a declined
    // payment the same button cancels the order and starts over, which here would give up an order
    // already paid for.
    checkout.primaryAction();
    settleFlow();
    EXPECT_EQ(checkout.stage(), Stage::success);
    EXPECT_EQ(paymentRequests(), 1);
    EXPECT_EQ(cancels(), 0);
    // The failed attempt and the repeated one; both are requests, so both count.
    EXPECT_EQ(confirmations(), 2);

    // Closing instead keeps the paid order as it is.
    closed = false;
    CheckoutFlow& second = openFlow();
    const QString secondId = *second.orderId();
    pay(QStringLiteral("alipay"));
    openPaymentPage();
    // This time the connection breaks instead of an error being answered; the flow must treat the
    // two alike and keep the confirmation pending.
    sim.script(QStringLiteral("PUT"), sim::Simulator::api(QStringLiteral("/confirm/order/") + secondId),
               ScriptedAnswer::reset());
    tick(15);
    ASSERT_TRUE(second.confirmationPending());
    // Leaving closes the checkout without a result, as the confirmation is still open, and sends
    // no cancellation, as the money has been taken.
    run(second.leave());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(cancels(), 0);
    EXPECT_EQ(order(secondId).status, QStringLiteral("completed"));
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// A payment the service carried out whose answer never came back is not sent again:
// the order is looked up and the checkout ends as the service recorded it.
TEST_F(CheckoutFlowTest, APaymentWhoseAnswerWasLostEndsAsTheServiceRecordedIt) {
    account().balance = 2000;
    CheckoutFlow& checkout = openFlow(2000);
    const QString orderId = *checkout.orderId();
    const QString path = sim::Simulator::api(QStringLiteral("/payment"));
    // The service carries the payment out, then the connection breaks before the answer.
    sim.script(QStringLiteral("POST"), path, ScriptedAnswer::reset());
    // A scripted answer replaces the service's own handling, so without this hook the payment
    // would not be carried out at all. The hook runs the same request through the simulator as it
    // arrives: the ledger records the payment while the flow sees a broken connection.
    auto carriedOut = QObject::connect(&sim, &sim::Simulator::requestReceived, [&](const QString& method, const QString& p) {
        if (method == QLatin1String("POST") && p == path) sim.answerInternally(*sim.lastRequest(method, p));
    });
    pay(QStringLiteral("balance"));
    // The hook captures locals by reference and would carry out any later payment request a second
    // time, so it goes as soon as this payment has settled.
    QObject::disconnect(carriedOut);
    // The internal run is not counted as a request, so one means that the flow did not send the
    // payment again.
    EXPECT_EQ(paymentRequests(), 1);
    EXPECT_EQ(checkout.stage(), Stage::success);
    EXPECT_EQ(account().balance, 2000 - 999);
    EXPECT_EQ(order(orderId).status, QStringLiteral("completed"));
    EXPECT_EQ(cancels(), 0);
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// Every way out while something is in flight: a paid order is never cancelled, an
// unpaid one is cancelled once, and the result is what the service recorded.
TEST_F(CheckoutFlowTest, LeavingWhileARequestIsInFlight) {
    const QString paymentPath = sim::Simulator::api(QStringLiteral("/payment"));
    {
        SCOPED_TRACE("while the balance payment is on its way");
        account().balance = 5000;
        CheckoutFlow& checkout = openFlow(5000);
        // Held after the flow has opened. The method is then chosen by hand and not with pay,
        // whose settleFlow would wait for an answer that is not coming yet.
        sim.hold(QStringLiteral("POST"), paymentPath);
        checkout.selectMethod(QStringLiteral("balance"));
        checkout.primaryAction();
        spinUntil([&] { return sim.heldAnswers() == 1; });
        // Launched and not run to its end, because the leave cannot finish before the held answer
        // is released.
        auto leaving = launch(asBool(checkout.leave()));
        settle(30);
        EXPECT_TRUE(checkout.leaving());
        EXPECT_FALSE(checkout.secondaryEnabled());
        sim.release();
        settleFlow();
        // The released answer says the payment went through, so the leave turns into a success.
        // Cancelling at this point would have hit a paid order.
        EXPECT_EQ(checkout.stage(), Stage::success);
        EXPECT_EQ(cancels(), 0);
        tick(1);
        EXPECT_EQ(result.toMap().value("success"), true);
    }
    {
        SCOPED_TRACE("while a check is out and the payer has just paid");
        closed = false;
        CheckoutFlow& checkout = openFlow();
        pay(QStringLiteral("alipay"));
        const QString checkPath = sim::Simulator::api(QStringLiteral("/confirm/payment/%1").arg(*checkout.paymentId()));
        tick(14);
        sim.hold(QStringLiteral("PUT"), checkPath);
        // The hold is set one second before the check is due, so it catches the check and none of
        // the earlier requests.
        tick(1);
        spinUntil([&] { return sim.heldAnswers() == 1; });
        openPaymentPage();
        auto leaving = launch(asBool(checkout.leave()));
        settle(30);
        sim.release();
        settleFlow();
        // The held answer was made before the payer paid and still says pending. Success without a
        // further tick therefore comes from what the leave itself finds out, not from the next
        // regular check.
        EXPECT_EQ(checkout.stage(), Stage::success);
        tick(1);
        EXPECT_EQ(result.toMap().value("success"), true);
    }
    {
        SCOPED_TRACE("an unpaid page payment: cancelled once, the page no longer takes money");
        closed = false;
        CheckoutFlow& checkout = openFlow();
        const QString orderId = *checkout.orderId();
        pay(QStringLiteral("alipay"));
        // Requests of the blocks above are still on record, so the count is compared with where
        // this block starts.
        const int cancelsBefore = cancels();
        run(checkout.leave());
        EXPECT_TRUE(closed);
        EXPECT_FALSE(result.isValid());
        EXPECT_EQ(cancels(), cancelsBefore + 1);
        // The flow has closed but still exists, so its page address can be opened once more, as by
        // a payer who is late: the service answers 410 and takes nothing.
        openPaymentPage();
        EXPECT_EQ(pageStatus, 410);
        EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
        flow.reset();  // the view goes: nothing is cancelled twice
        settleFlow();
        EXPECT_EQ(cancels(), cancelsBefore + 1);
    }
    {
        SCOPED_TRACE("paid on the page just before the leave: the refused cancellation finds it paid");
        closed = false;
        CheckoutFlow& checkout = openFlow();
        pay(QStringLiteral("alipay"));
        openPaymentPage();
        // The flow has made no check yet and takes the order for unpaid, so it asks for the
        // cancellation. The refusal must lead to the success stage and not to a close without a
        // result.
        run(checkout.leave());
        EXPECT_EQ(checkout.stage(), Stage::success);
        tick(1);
        EXPECT_EQ(result.toMap().value("success"), true);
    }
    EXPECT_TRUE(ledgerProblems().isEmpty()) << ledgerProblems().join("; ").toStdString();
}

// The checkout's owner goes while an answer is held: the sheet closes (the flow is
// destroyed) or the user signs out. Nothing resumes into a gone checkout; an unpaid
// order is cancelled once, a paid one never, nothing is paid twice.
TEST_F(CheckoutFlowTest, TheOwnerGoesWhileAnAnswerIsHeld) {
    // Names the request whose answer is held when the owner goes. The seven cases run once with
    // the sheet closing and once with a sign-out, 14 runs on one simulator.
    enum class Held { order, payment, check, checkAfterPaying, confirmation, promo, cancellation };
    struct Case {
        const char* name;
        Held held;
        bool paid;  // the order ends paid
    };
    const Case cases[] = {
        {"the order being made", Held::order, false},
        {"the balance payment", Held::payment, true},
        {"a status check", Held::check, false},
        {"a status check, the payer having paid", Held::checkAfterPaying, true},
        {"the order's confirmation", Held::confirmation, true},
        {"the promo check", Held::promo, false},
        {"the cancellation", Held::cancellation, false},
    };
    const auto api = [](const QString& path) { return sim::Simulator::api(path); };
    for (const bool signOut : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (signOut ? ", signing out" : ", the sheet closing"));
            closed = false;
            // Each sign-out run ends with a new guest, so the service holds several accounts and
            // account() could return an old one. Setting them all is sure to reach the one signed
            // in.
            for (auto& [id, entry] : serviceState().accounts) entry.balance = 5000;
            const int cancelsBefore = cancels();
            // Both counts go on growing over the runs, so each run compares with its own start.
            const int paymentsBefore = paymentRequests();
            std::shared_ptr<Running<bool>> leaving;
            // Has to come before openFlow, which sends the order request itself and comes back
            // with it unanswered. The other holds are set once the flow is open.
            if (c.held == Held::order) sim.hold(QStringLiteral("POST"), api(QStringLiteral("/order")));
            CheckoutFlow& checkout = openFlow(5000);
            switch (c.held) {
                case Held::order: break;
                case Held::payment:
                    sim.hold(QStringLiteral("POST"), api(QStringLiteral("/payment")));
                    checkout.selectMethod(QStringLiteral("balance"));
                    checkout.primaryAction();
                    break;
                case Held::check:
                case Held::checkAfterPaying:
                    pay(QStringLiteral("alipay"));
                    tick(14);
                    sim.hold(QStringLiteral("PUT"), api(QStringLiteral("/confirm/payment/%1").arg(*checkout.paymentId())));
                    tick(1);
                    // The check is already out when the payer pays, so its held answer does not
                    // know of the payment.
                    if (c.held == Held::checkAfterPaying) openPaymentPage();
                    break;
                case Held::confirmation:
                    pay(QStringLiteral("alipay"));
                    openPaymentPage();
                    // The check at 15 s is let through and finds the payment made; the
                    // confirmation that follows it is what gets held.
                    sim.hold(QStringLiteral("PUT"), api(QStringLiteral("/confirm/order/") + *checkout.orderId()));
                    tick(15);
                    break;
                case Held::promo:
                    sim.hold(QStringLiteral("POST"), api(QStringLiteral("/promo")));
                    checkout.setPromoText(QStringLiteral("SPRING10"));
                    checkout.applyPromoCode();
                    break;
                case Held::cancellation:
                    sim.hold(QStringLiteral("DELETE"), api(QStringLiteral("/order/") + *checkout.orderId()));
                    // Kept in a variable outside the switch, so the handle of the running leave
                    // lasts until the end of this run.
                    leaving = launch(asBool(checkout.leave()));
                    break;
            }
            // Makes sure that the intended request is waiting before the owner goes; otherwise the
            // run would pass without testing its case.
            ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
            std::shared_ptr<Running<bool>> out;
            if (signOut)
                out = launch([](ApiProvider* signedIn) -> QCoro::Task<bool> {
                    // The holder comes in as a parameter, which the coroutine copies into its own
                    // frame. A capture would live in the temporary lambda, which is gone by the
                    // time the coroutine resumes.
                    co_await signedIn->logout();
                    co_return true;
                }(holder.get()));
            else
                flow.reset();
            // Gives the destroyed flow or the sign-out time to act while the answer is still held,
            // which is the moment this test is about.
            settle(30);
            EXPECT_EQ(sim.release(), 1);
            settleFlow();
            if (signOut) {
                ASSERT_TRUE(spinUntil([&] { return out->done; }));
                EXPECT_TRUE(closed);
                EXPECT_FALSE(result.isValid());
            }
            // After a sign-out the flow still exists and is destroyed here, which must not cancel
            // a second time. In the other runs the pointer is already empty and this does nothing.
            flow.reset();
            settleFlow();
            ASSERT_FALSE(serviceState().orders.empty());
            // The orders are sorted by id, so the last is the newest, the one of this run. The
            // flow cannot be asked: it is gone, and with the order's answer held it may not have
            // learned the id.
            const State::Order& made = serviceState().orders.rbegin()->second;
            // A paid order may be in any status but cancelled, because the owner can go before the
            // confirmation is through. An unpaid one must be cancelled with exactly one request,
            // whichever side sent it.
            if (c.paid) {
                EXPECT_NE(made.status, QStringLiteral("cancelled"));
                EXPECT_LE(cancels(), cancelsBefore + 1);  // asked, and refused
            } else {
                EXPECT_EQ(made.status, QStringLiteral("cancelled"));
                EXPECT_EQ(cancels(), cancelsBefore + 1);
            }
            EXPECT_LE(paymentRequests(), paymentsBefore + 1);
            EXPECT_TRUE(ledgerProblems().isEmpty()) << ledgerProblems().join("; ").toStdString();
            if (signOut) {
                // The next run needs a signed-in holder again; openFlow would otherwise start
                // without a session.
                ASSERT_TRUE(run(holder->createGuestSilently()));
            }
        }
    }
}

TEST_F(CheckoutFlowTest, TheWindowClosingCancelsAnUnpaidOrderOnceAndNeverAPaidOne) {
    openFlow();
    const QString unpaid = *flow->orderId();
    // Destroys the flow without a leave, as a closing window does. The cancellation is sent from
    // there and has to complete after the flow is gone.
    flow.reset();
    settleFlow();
    EXPECT_EQ(order(unpaid).status, QStringLiteral("cancelled"));
    EXPECT_EQ(cancels(), 1);

    account().balance = 5000;
    openFlow(5000);
    const QString paid = *flow->orderId();
    pay(QStringLiteral("balance"));
    flow.reset();
    settleFlow();
    // Still the one cancellation of the first order: destroying a flow whose order is paid adds
    // none.
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(order(paid).status, QStringLiteral("completed"));
}

TEST_F(CheckoutFlowTest, SigningOutCancelsTheUnpaidOrderWhileTheSessionHoldsThenCloses) {
    openFlow();
    const QString orderId = *flow->orderId();
    // The cancellation needs the session's token, so the sign-out has to let it through before it
    // gives the session up. An order cancelled after the logout would be refused.
    run(holder->logout());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
    EXPECT_EQ(cancels(), 1);
}

TEST_F(CheckoutFlowTest, LeaveAndRetryWhenTheCancellationFails) {
    CheckoutFlow& checkout = openFlow();
    const QString cancelPath = sim::Simulator::api(QStringLiteral("/order/") + *checkout.orderId());
    // Three failures for the three attempts below: one by the retry and two by the leaves.
    sim.script(QStringLiteral("DELETE"), cancelPath, ScriptedAnswer::envelope(500, QStringLiteral("boom"), std::nullopt, 500).repeat(3));
    // A retry has to cancel the old order before it makes a new one. As that fails it stops in the
    // error stage, so no second order stands beside the first.
    run(checkout.retry());
    EXPECT_EQ(checkout.stage(), Stage::error);
    EXPECT_EQ(checkout.errorText(), l10n().pendingOrderCancelFailed());
    EXPECT_EQ(toasts, QStringList{l10n().pendingOrderCancelFailed()});
    run(checkout.leave());
    EXPECT_FALSE(closed);
    // The retry's failed cancellation is not counted here. The first failed leave keeps the
    // checkout open so that the user can try again; the second closes it even though the order
    // could not be cancelled.
    EXPECT_EQ(checkout.failedLeaves(), 1);
    EXPECT_EQ(checkout.stage(), Stage::error);
    EXPECT_EQ(checkout.primaryLabel(), l10n().tryAgainButton());
    run(checkout.leave());
    EXPECT_TRUE(closed);
    EXPECT_EQ(sim.requests(QStringLiteral("DELETE"), cancelPath).size(), 3);
}

TEST_F(CheckoutFlowTest, RetryAfterADeclinedCardCancelsThatOrderAndPaysANewOne) {
    CheckoutFlow& checkout = openFlow();
    const QString first = *checkout.orderId();
    pay(QStringLiteral("card"));
    typeCard(QString::fromLatin1(sim::CardProvider::kDeclinedCard));
    checkout.primaryAction();
    settleFlow();
    EXPECT_EQ(checkout.stage(), Stage::error);
    EXPECT_EQ(checkout.errorText(), QStringLiteral("Your card was declined."));
    // The provider refuses this card before it gives out a token, so the service never hears of a
    // payment and the error text is the provider's own.
    EXPECT_EQ(paymentRequests(), 0);
    checkout.primaryAction();  // Try Again
    settleFlow();
    EXPECT_EQ(checkout.stage(), Stage::selectMethod);
    ASSERT_TRUE(checkout.orderId());
    // The old order is not used again: a retry cancels it and makes another, so that no two
    // payments can meet on one order.
    EXPECT_NE(*checkout.orderId(), first);
    EXPECT_EQ(order(first).status, QStringLiteral("cancelled"));
    // The card fields were kept: the second visit shows what was typed.
    EXPECT_EQ(checkout.cardNumberText(), QString::fromLatin1(sim::CardProvider::kDeclinedCard));
    pay(QStringLiteral("card"));
    typeCard(QStringLiteral("4242424242424242"));
    checkout.primaryAction();
    settleFlow();
    EXPECT_EQ(checkout.stage(), Stage::success);
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

TEST_F(CheckoutFlowTest, ACardChargeThatFailsIsDeclinedAfterItsCheck) {
    CheckoutFlow& checkout = openFlow();
    pay(QStringLiteral("card"));
    typeCard(QString::fromLatin1(sim::CardProvider::kChargeFailsCard));
    checkout.primaryAction();
    settleFlow();
    // This card does get a token, unlike the declined one, and the payment is created. The charge
    // fails afterwards, which the flow learns from its first check, 15 s later.
    EXPECT_EQ(checkout.stage(), Stage::polling);
    tick(15);
    EXPECT_EQ(checkout.errorText(), l10n().paymentDeclined());
}

TEST_F(CheckoutFlowTest, PromoCodes) {
    // 900 cents against a price of 999, so the balance falls short until a code lowers the price.
    CheckoutFlow& checkout = openFlow(900);
    EXPECT_FALSE(checkout.balanceIsEnough());
    // sent tells whether the code may reach the service. The first three fail the format check in
    // the flow and cost no request; a code in lower case with spaces around it is accepted.
    struct Case {
        const char* typed;
        std::optional<QString> error;
        std::optional<int> percent;
        bool sent;
    };
    const Case cases[] = {
        {"", l10n().promoCodeFormatError(), std::nullopt, false},
        {"ABC123", l10n().promoCodeFormatError(), std::nullopt, false},
        {"AB-12", l10n().promoCodeFormatError(), std::nullopt, false},
        {"  spring10 ", std::nullopt, 10, true},
        {"NOPE0000", l10n().promoCodeInvalid(), std::nullopt, true},
    };
    // Counts requests over all cases: it stays 0 for the three badly formed codes, is 1 after
    // spring10 and 2 after the unknown one.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        checkout.setPromoText(QString::fromLatin1(c.typed));
        run(checkout.applyPromoCode());
        sent += c.sent ? 1 : 0;
        EXPECT_EQ(hits("POST", "/promo"), sent);
        EXPECT_EQ(checkout.promoError(), c.error);
        // The unknown code comes right after an accepted one and must leave no discount, so the 10
        // % of the case before does not linger.
        EXPECT_EQ(checkout.discountPercent(), c.percent);
    }
    // The check carries the session: no 401, no sign-out.
    EXPECT_TRUE(sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/promo")))->bearerToken());
    EXPECT_TRUE(holder->isSignedIn());

    // 10 % off 999 leaves 899.1: the 900 balance covers it, and the tile can be chosen.
    checkout.setPromoText(QStringLiteral("SPRING10"));
    run(checkout.applyPromoCode());
    EXPECT_TRUE(checkout.balanceIsEnough());
    checkout.selectMethod(QStringLiteral("balance"));
    EXPECT_EQ(checkout.selectedMethod(), QStringLiteral("balance"));
    // Removing the code disables the balance tile: it does not stay chosen.
    checkout.removePromoCode();
    EXPECT_FALSE(checkout.balanceIsEnough());
    EXPECT_FALSE(checkout.selectedMethod());
    EXPECT_FALSE(checkout.primaryEnabled());
    EXPECT_TRUE(checkout.promoText().isEmpty());

    // Discounts that are no whole percentage from 0 to 100 are refused.
    for (const Json& discount : {Json(150), Json(-5), Json(12.5), Json("20")}) {
        // 150 and -5 are whole but out of range, 12.5 is no whole number, and "20" is text, which
        // is refused although it reads as a valid percentage.
        sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/promo")),
                   ScriptedAnswer::envelope(0, QStringLiteral("success"), Json{{"code", "WEIRD123"}, {"discount", discount}}));
        checkout.setPromoText(QStringLiteral("WEIRD123"));
        run(checkout.applyPromoCode());
        EXPECT_FALSE(checkout.promoCode()) << discount.dump();
        EXPECT_EQ(checkout.promoError(), l10n().promoCodeInvalid());
    }
}

// A payment does not start while a promo check is out: it would go without the code,
// and the answer coming after it would promise a cashback the service never granted.
TEST_F(CheckoutFlowTest, NoPaymentWhileThePromoCheckIsOut) {
    CheckoutFlow& checkout = openFlow();
    checkout.selectMethod(QStringLiteral("alipay"));
    // The button works before the check starts, so the disabled state below can be put down to the
    // check.
    ASSERT_TRUE(checkout.primaryEnabled());
    sim.hold(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/promo")));
    checkout.setPromoText(QStringLiteral("SPRING10"));
    auto checking = launch(asBool(checkout.applyPromoCode()));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    EXPECT_FALSE(checkout.primaryEnabled());
    // Called although the button is disabled: the action itself has to refuse, not just the
    // button.
    checkout.primaryAction();
    settle(30);
    EXPECT_EQ(paymentRequests(), 0);
    sim.release();
    settleFlow();
    ASSERT_TRUE(checking->done);
    ASSERT_TRUE(checkout.primaryEnabled());
    checkout.primaryAction();
    settleFlow();
    ASSERT_EQ(paymentRequests(), 1);
    // The payment that goes out after the check carries the code, so the service knows the
    // discount the user was shown.
    EXPECT_EQ(sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/payment")))->json()->value("promo_code", ""),
              "SPRING10");
}

TEST_F(CheckoutFlowTest, AFreeCodePaysWithoutCardFormOrStore) {
    for (const char* method : {"card", "apple", "balance"}) {
        SCOPED_TRACE(method);
        closed = false;
        // A balance of 0 covers the price as soon as the 100 % code brings it to 0, so even the
        // balance method can be chosen.
        CheckoutFlow& checkout = openFlow(0);
        checkout.setPromoText(QStringLiteral("FREEPASS"));
        run(checkout.applyPromoCode());
        ASSERT_EQ(checkout.discountPercent(), 100);
        EXPECT_TRUE(checkout.balanceIsEnough());
        // Leads straight to success for all three methods. The card form is skipped, and apple
        // works although this fixture provides no store client.
        pay(QString::fromLatin1(method));
        EXPECT_EQ(checkout.stage(), Stage::success);
        const auto sent = sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/payment")));
        EXPECT_FALSE(sent->json()->contains("token"));
        EXPECT_EQ(sent->json()->value("promo_code", ""), "FREEPASS");
        tick(1);
        // A free order has no paid amount to give back, so a code alone does not mean cashback.
        EXPECT_EQ(result.toMap().value("cashback_credited"), false);
    }
}

TEST_F(CheckoutFlowTest, CashbackIsCreditedForPartialCodesOnly) {
    account().balance = 5000;
    // The same balance method as in the free case, but with a code that leaves something to pay;
    // here the result reports the cashback.
    CheckoutFlow& checkout = openFlow(5000);
    checkout.setPromoText(QStringLiteral("HALFHALF"));
    run(checkout.applyPromoCode());
    pay(QStringLiteral("balance"));
    tick(1);
    EXPECT_EQ(result.toMap().value("cashback_credited"), true);
}

TEST_F(CheckoutFlowTest, TheServiceRefusingTheMethodClosesWithComingSoonAndTheOrderGoesWithTheCheckout) {
    // The method is on the service's list while the order is made, so the flow offers it, and is
    // taken off again before the payment, so the service refuses what it offered a moment ago.
    serviceState().orderPaymentMethods.push_back("zip");
    CheckoutFlow& checkout = openFlow();
    const QString orderId = *checkout.orderId();
    serviceState().orderPaymentMethods.pop_back();
    pay(QStringLiteral("zip"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(comingSoon);
    // The order is looked at after the flow is destroyed, since its cancellation may come as late
    // as that.
    flow.reset();
    settleFlow();
    EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
}

// Answers of the service that are not what the checkout expects: each ends in the
// right stage with a clear text, never a charge it does not know of.
TEST_F(CheckoutFlowTest, BadAnswers) {
    const QString orderPath = sim::Simulator::api(QStringLiteral("/order"));
    const QString paymentPath = sim::Simulator::api(QStringLiteral("/payment"));
    // path picks the request that gets the odd answer, and data is its content. An empty text
    // means that the case checks the stage alone.
    struct Case {
        const char* name;
        QString path;
        Json data;
        Stage stage;
        QString text;
    };
    const QString generic = l10n().paymentIncompleteRetry();
    // Not each oddity is fatal. A method list of the wrong type still lets the user choose, and a
    // payment app's own scheme is shown as a code, while a plain http page is refused like text
    // that is no address.
    const Case cases[] = {
        {"order without id", orderPath, Json{{"payment_methods", {"card"}}}, Stage::error, generic},
        {"order with a key that is no Base64", orderPath, Json{{"id", 77}, {"pk", "%%%"}}, Stage::error, generic},
        {"methods not a list", orderPath, Json{{"id", 78}, {"payment_methods", "card"}}, Stage::selectMethod, {}},
        {"payment id as text", paymentPath, Json{{"id", "12"}, {"status", "pending"}}, Stage::error, generic},
        {"payment id zero", paymentPath, Json{{"id", 0}, {"status", "pending"}}, Stage::error, generic},
        {"payment id negative", paymentPath, Json{{"id", -4}, {"status", "pending"}}, Stage::error, generic},
        {"page not https", paymentPath, Json{{"id", 9}, {"status", "pending"}, {"redirect_url", "http://pay.example/x"}}, Stage::error, generic},
        {"page not an address", paymentPath, Json{{"id", 9}, {"status", "pending"}, {"redirect_url", "not an address"}}, Stage::error, generic},
        {"payment app's own address", paymentPath, Json{{"id", 9}, {"status", "pending"}, {"redirect_url", "wxpay://pay?id=9"}}, Stage::qrCode, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what an earlier case scripted, so that an answer it did not use cannot reach this
        // one.
        sim.resetControl();
        // Set before openFlow, because the order is requested while the flow opens; the payment
        // cases need the script a step later.
        sim.script(QStringLiteral("POST"), c.path, ScriptedAnswer::envelope(0, QStringLiteral("success"), c.data));
        CheckoutFlow& checkout = openFlow();
        if (c.path == paymentPath) pay(QStringLiteral("alipay"));
        EXPECT_EQ(checkout.stage(), c.stage);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(checkout.errorText(), c.text);
        }
    }
}

TEST_F(CheckoutFlowTest, NoCardDataInLogsErrorTextsOrFiles) {
    CheckoutFlow& checkout = openFlow();
    pay(QStringLiteral("card"));
    // The 987 is used for nothing else in this test, so finding it in the log could only mean that
    // the security code was written there.
    typeCard(QStringLiteral("4242424242424242"), QStringLiteral("12/40"), QStringLiteral("987"));
    // The provider's message repeats the card number. Provider texts are shown to the user, as
    // with a declined card, so the flow has to keep the number out of the error text.
    sim.script(QStringLiteral("POST"), sim::CardProvider::tokenPath(),
               ScriptedAnswer::respond(sim::SimResponse::json(402, Json{{"error", {{"message", "Card 4242424242424242 refused"}}}})));
    checkout.primaryAction();
    settleFlow();
    ASSERT_EQ(checkout.stage(), Stage::error);
    EXPECT_FALSE(checkout.errorText()->contains(QStringLiteral("4242424242424242")));
    EXPECT_FALSE(logText.contains(QStringLiteral("4242424242424242")));
    EXPECT_FALSE(logText.contains(QStringLiteral("987")));
    EXPECT_FALSE(filesText().contains(QStringLiteral("4242424242424242")));
    run(checkout.leave());
    // A leave wipes the card fields, whereas a retry keeps them for the next attempt.
    EXPECT_TRUE(checkout.cardNumberText().isEmpty());
    EXPECT_TRUE(checkout.cvcText().isEmpty());
}

class InAppCheckoutTest : public InAppFixture {};

TEST_F(InAppCheckoutTest, EachScriptedStoreOutcome) {
    struct Case {
        const char* outcome;
        Stage stage;
        QString text;
    };
    // All but a verified purchase end with the same text. A pending one is no exception: the
    // checkout does not wait for it and does not count it as paid.
    const Case cases[] = {
        {"verified", Stage::success, {}},
        {"cancelled", Stage::error, l10n().purchaseCancelledOrFailed()},
        {"pending", Stage::error, l10n().purchaseCancelledOrFailed()},
        {"unverified", Stage::error, l10n().purchaseCancelledOrFailed()},
        {"other", Stage::error, l10n().purchaseCancelledOrFailed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Written before the flow opens, so that the purchase below finds this case's outcome.
        outcome(c.outcome);
        closed = false;
        CheckoutFlow& checkout = openFlow();
        pay(QStringLiteral("apple"));
        EXPECT_EQ(checkout.stage(), c.stage);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(checkout.errorText(), c.text);
        }
        if (c.stage == Stage::success) {
            EXPECT_TRUE(store->unfinished().empty());  // finished once the service took it
            tick(1);
            // A store purchase reports no payment id in its result.
            EXPECT_FALSE(result.toMap().value("payment_id").isValid());
        }
    }
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// The store sold it, the service has not taken it: the transaction stays unfinished,
// and "Try Again" sends the same transaction for the same order, never a new purchase.
TEST_F(InAppCheckoutTest, APurchaseTheServiceDidNotTakeIsSentAgainNeverBoughtAgain) {
    outcome("verified");
    CheckoutFlow& checkout = openFlow();
    const QString orderId = *checkout.orderId();
    const QString paymentPath = sim::Simulator::api(QStringLiteral("/payment"));
    // Refuses one request; the second attempt reaches the service's own handling.
    sim.script(QStringLiteral("POST"), paymentPath, ScriptedAnswer::envelope(503, QStringLiteral("Service unavailable"), std::nullopt, 503));
    pay(QStringLiteral("apple"));
    EXPECT_EQ(checkout.stage(), Stage::error);
    // The store has sold the plan, but its transaction is finished only after the service accepts
    // it. Left unfinished, it can still be sent again.
    ASSERT_EQ(store->unfinished().size(), 1u);
    const QString transaction = QString::number(store->unfinished().front().id);
    // Leaving keeps the order: it is paid at the store.
    checkout.primaryAction();
    settleFlow();
    EXPECT_EQ(checkout.stage(), Stage::success);
    EXPECT_EQ(paymentRequests(), 2);
    // Both requests carry the same transaction id as their token, which shows that the second
    // attempt did not buy again.
    for (const auto& request : sim.requests(QStringLiteral("POST"), paymentPath))
        EXPECT_EQ(request.json()->value("token", ""), transaction.toStdString());
    EXPECT_TRUE(store->unfinished().empty());
    EXPECT_EQ(order(orderId).status, QStringLiteral("completed"));
    EXPECT_EQ(cancels(), 0);
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// The store takes its time over a purchase and the user signs out meanwhile (the
// sign-out waits for the checkout only so long): the purchase is written down for
// the account that bought it, to be sent again at that account's next start.
TEST_F(InAppCheckoutTest, APurchaseThatEndsAfterASignOutIsKeptForItsBuyer) {
    // The store answers each call 6 s late, beyond the 5 s a sign-out waits.
    QDir().mkpath(storeDir.path() + "/store");
    // Written here and not with outcome(), which has no way to set a delay.
    QFile catalogue(storeDir.path() + "/store/catalogue.json");
    ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly | QIODevice::Truncate));
    catalogue.write(QByteArray::fromStdString(
        Json{{"delayMs", 6000}, {"products", {{{"id", "HARBELLOWPLANMON"}, {"displayName", "Monthly"}, {"outcome", "verified"}}}}}
            .dump()));
    // Closed by hand, because the file object lives until the end of the test and the store must
    // find the content on disk before that.
    catalogue.close();
    // Moves the clock in steps of 100 ms and drains the events after each, so that one store call
    // can follow another at the time the last one ended. One big step would make all of it fall on
    // the same moment.
    const auto pass = [this](qint64 ms) {
        for (qint64 moved = 0; moved < ms; moved += 100) {
            time.clock.advance(100);
            drainEvents();
        }
    };
    CheckoutFlow& checkout = openFlow();
    // Taken now, because the holder is signed out by the time the record is compared.
    const QString buyer = holder->userId();
    ASSERT_FALSE(buyer.isEmpty());
    checkout.selectMethod(QStringLiteral("apple"));
    checkout.primaryAction();
    // The availability call is answered at 6 s, so at 6.5 s the product look-up is out and due at
    // about 12 s.
    pass(6'500);  // the store's availability; the purchase is on its way
    ASSERT_TRUE(checkout.busy());
    auto out = launch([](ApiProvider* signedIn) -> QCoro::Task<bool> {
        co_await signedIn->logout();
        co_return true;
    }(holder.get()));
    // The sign-out began at 6.5 s and gives up waiting 5 s later, at 11.5 s. The clock now stands
    // at 11.6 s, with the look-up still unanswered.
    pass(5'100);
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    EXPECT_FALSE(holder->isSignedIn());
    // Nothing is written down yet, as the store has not sold anything.
    EXPECT_TRUE(StorePurchaseRecords::load().empty());
    // Takes the clock to 19.6 s: the look-up ends at about 12 s and the purchase at about 18 s,
    // both after the sign-out.
    pass(8'000);  // the product's look-up and the purchase
    settleFlow();
    ASSERT_EQ(store->unfinished().size(), 1u);
    const std::vector<StorePurchaseRecord> records = StorePurchaseRecords::load();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().accountId, buyer);
    // The purchase is not sent without its buyer's session; the record and the unfinished
    // transaction are what remain of it.
    EXPECT_EQ(paymentRequests(), 0);
}

TEST_F(InAppCheckoutTest, APlanWithoutStoreProductFailsBeforeTheStore) {
    outcome("verified");
    // The plan has no apple_sku. The store is set to verify any purchase, so an empty list of
    // unfinished transactions shows that it was not asked to sell.
    CheckoutFlow& checkout = openFlow(std::nullopt, 1, Json{{"id", "4"}, {"name", "Annual"}});
    pay(QStringLiteral("apple"));
    EXPECT_EQ(checkout.errorText(), l10n().productUnavailableForApplePay());
    EXPECT_TRUE(store->unfinished().empty());
}

// The window closing with the sheet open deletes the account holder before the sheet.
TEST_F(CheckoutFlowTest, AFlowThatOutlivesItsHolderEndsWithoutTouchingIt) {
    openFlow();
    ASSERT_EQ(active()->stage(), Stage::selectMethod);
    // The reverse of the usual order, in which TearDown destroys the flow while the holder is
    // still there.
    holder.reset();
    flow.reset();  // reads nothing of the deleted holder
    settleFlow();
    EXPECT_EQ(cancels(), 0);  // no token to cancel the unpaid order with
}

}  // namespace
}  // namespace nimbara::test
