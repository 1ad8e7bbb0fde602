// The checkout sheet over the flow, against the simulator: what each stage shows, the
// card and promo fields as typed, and every way out.
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shop/checkout/card_form.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/checkout/footer_button.h"
#include "app/shop/checkout/outcome_view.h"
#include "app/shop/checkout/payment_method_tile.h"
#include "app/shop/checkout/payment_methods_view.h"
#include "app/shop/checkout/promo_section.h"
#include "app/shop/checkout/qr_payment_view.h"
#include "app/shop/checkout/waiting_view.h"
#include "app/shop/payments/store_purchase_records.h"
#include "checkout_fixture.h"
#include "support/qr_decode.h"
#include "support/fakes_haptics.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>


namespace nimbara::test {
namespace {

using Stage = PaymentState;
using sim::ScriptedAnswer;

class CheckoutScreenTest : public CheckoutFixture {
protected:
    void SetUp() override {
        CheckoutFixture::SetUp();
        registerPlugin<Haptics>(haptics);
        window = std::make_unique<QWidget>();
        AppTheme::apply(window.get(), AppTheme::light());
        window->resize(390, 844);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ResponsiveMetrics::init(window.get());
    }
    void TearDown() override {
        window.reset();
        settleFlow();
        CheckoutFixture::TearDown();
    }

    CheckoutScreen& openScreen(std::optional<double> balance = std::nullopt, Json plan = monthly()) {
        CheckoutFlow::Ports ports;
        ports.holder = holder.get();
        ports.inApp = inApp;
        ports.mobilePlatform = mobile;
        opened = launch(CheckoutScreen::open(window.get(), CheckoutFlow::Inputs{std::move(plan), 999, balance, 1}, ports));
        sheet = ModalSheet::top(window.get());
        screen = sheet ? qobject_cast<CheckoutScreen*>(sheet->content()) : nullptr;
        if (!screen) throw std::runtime_error("no checkout sheet");
        watched = &screen->flow();
        settleFlow();
        moveSheet();
        return *screen;
    }

    // The sheet's own moves (rising, leaving) on the manual clock.
    void moveSheet() {
        for (int i = 0; i < 10; ++i) {
            time.clock.advance(50);
            drainEvents();
        }
    }

    // Lets a way out finish: the leave's requests answered, the sheet gone, open() done.
    void finishLeaving() {
        for (int round = 0; round < 20 && !opened->done; ++round) {
            settleFlow();
            moveSheet();
        }
    }

    void choose(const QString& id) {
        PaymentMethodTile* tile = screen->methodsView()->tile(id);
        ASSERT_NE(tile, nullptr) << id.toStdString();
        QTest::mouseClick(tile, Qt::LeftButton);
    }
    void pressPrimary() {
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
        settleFlow();
    }

    std::shared_ptr<FakeHaptics> haptics = std::make_shared<FakeHaptics>();
    std::unique_ptr<QWidget> window;
    std::shared_ptr<Running<std::optional<QVariantMap>>> opened;
    std::shared_ptr<Running<Json>> signingOut;
    QPointer<ModalSheet> sheet;
    QPointer<CheckoutScreen> screen;
};

struct Look {
    QString title;
    QString secondary;
    bool secondaryEnabled;
    QString primary;
    bool primaryEnabled;
};

void expectLook(const CheckoutScreen& s, const Look& look) {
    EXPECT_EQ(s.titleText(), look.title);
    EXPECT_EQ(s.amountText(), QStringLiteral("A$9.99"));
    EXPECT_EQ(s.secondaryButton()->label(), look.secondary);
    EXPECT_EQ(s.secondaryButton()->isEnabled(), look.secondaryEnabled);
    EXPECT_EQ(s.primaryButton()->label(), look.primary);
    EXPECT_EQ(s.primaryButton()->isEnabled(), look.primaryEnabled);
}

// An outcome text reads in its own direction, whatever the window's: the provider's
// English message in an Arabic window keeps its full stop at its end.
TEST(CheckoutOutcome, TextsReadInTheirOwnDirection) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* view = new OutcomeView(OutcomeView::Kind::error, &window);
    auto* label = view->findChild<TextLabel*>();
    ASSERT_NE(label, nullptr);
    view->setText(QStringLiteral("Your card was declined."));
    EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
    view->setText(QStringLiteral("تم رفض بطاقتك."));
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
}

// Each stage as the user meets it, with its title, body and the two buttons.
TEST_F(CheckoutScreenTest, EachStageShowsItsTitleBodyAndButtons) {
    const AppLocalizations& t = l10n();
    CheckoutScreen& s = openScreen(500);
    expectLook(s, {t.selectPaymentMethod(), t.cancelButton(), true, t.continueButton(), false});
    // The service's methods with a tile, in its order; the balance does not cover A$9.99.
    QStringList ids;
    for (PaymentMethodTile* tile : s.methodsView()->tiles()) ids << tile->content().id;
    EXPECT_EQ(ids, (QStringList{"balance", "card", "alipay", "wechat_pay", "klarna"}));
    EXPECT_FALSE(s.methodsView()->tile("balance")->isEnabled());
    EXPECT_EQ(s.methodsView()->tile("balance")->content().subtitle, t.insufficientBalance());
    choose(QStringLiteral("balance"));
    EXPECT_FALSE(s.flow().selectedMethod());

    choose(QStringLiteral("card"));
    EXPECT_TRUE(s.methodsView()->tile("card")->isSelected());
    expectLook(s, {t.selectPaymentMethod(), t.cancelButton(), true, t.continueButton(), true});
    pressPrimary();
    ASSERT_EQ(s.flow().stage(), Stage::cardInput);
    expectLook(s, {t.enterCardDetails(), t.cancelButton(), true, t.payNow(), false});
    EXPECT_EQ(s.stageBody()->findChild<CardForm*>(), s.cardForm());
    EXPECT_TRUE(s.cardForm()->numberField()->hasFocus());

    // A charge that waits for its check: polling, counting down.
    QTest::keyClicks(s.cardForm()->numberField(), QString::fromLatin1(sim::CardProvider::kChargeFailsCard));
    QTest::keyClicks(s.cardForm()->expiryField(), QStringLiteral("1240"));
    QTest::keyClicks(s.cardForm()->cvcField(), QStringLiteral("123"));
    expectLook(s, {t.enterCardDetails(), t.cancelButton(), true, t.payNow(), true});
    // While the payment request is out: processing.
    const QString paymentPath = sim::Simulator::api(QStringLiteral("/payment"));
    sim.hold(QStringLiteral("POST"), paymentPath);
    QTest::mouseClick(s.primaryButton(), Qt::LeftButton);
    spinUntil([&] { return sim.heldAnswers() == 1; });
    ASSERT_EQ(s.flow().stage(), Stage::processing);
    expectLook(s, {t.processingLabel(), t.cancelButton(), true, t.pleaseWait(), false});
    EXPECT_EQ(s.processingView()->headline(), t.pleaseWait());
    sim.release();
    settleFlow();
    ASSERT_EQ(s.flow().stage(), Stage::polling);
    expectLook(s, {t.confirmingPaymentLabel(), t.cancelButton(), true, t.pleaseWaitSeconds(15), false});
    EXPECT_EQ(s.waitingView()->headline(), t.confirmingPayment());
    EXPECT_EQ(s.waitingView()->countdown(), t.nextCheckIn(15));
    tick(3);
    EXPECT_EQ(s.waitingView()->countdown(), t.nextCheckIn(s.flow().secondsToNextCheck()));
    EXPECT_LT(s.flow().secondsToNextCheck(), 15);
    EXPECT_EQ(s.primaryButton()->label(), t.pleaseWaitSeconds(s.flow().secondsToNextCheck()));
    tick(12);
    ASSERT_EQ(s.flow().stage(), Stage::error);
    expectLook(s, {t.paymentFailedTitle(), t.closeButton(), true, t.tryAgainButton(), true});
    EXPECT_EQ(s.errorView()->text(), t.paymentDeclined());

    // Try Again: a new order, then the QR code of a payment page.
    pressPrimary();
    ASSERT_EQ(s.flow().stage(), Stage::selectMethod);
    choose(QStringLiteral("wechat_pay"));
    pressPrimary();
    ASSERT_EQ(s.flow().stage(), Stage::qrCode);
    expectLook(s, {t.scanToPay(), t.cancelButton(), true, t.pleaseWaitSeconds(15), false});
    EXPECT_EQ(s.qrView()->instruction(), t.wechatScanToPayHint());
    EXPECT_TRUE(s.qrView()->cashback().isEmpty());
    const std::vector<std::string> read = decodeQr(s.qrView()->codeView()->grab().toImage());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(QString::fromStdString(read.front()), *s.flow().redirectUrl());
    // The payer's phone opens what it read; the next check finds it paid.
    visit(QUrl(QString::fromStdString(read.front())));
    tick(15);
    ASSERT_EQ(s.flow().stage(), Stage::success);
    expectLook(s, {t.paymentSuccessfulTitle(), t.cancelButton(), false, t.pleaseWait(), false});
    EXPECT_EQ(s.successView()->text(), t.paymentSuccessfulTitle());
    // Escape does nothing now; the sheet closes by itself with the result.
    QTest::keyClick(sheet, Qt::Key_Escape);
    tick(1);
    finishLeaving();
    ASSERT_TRUE(opened->done);
    ASSERT_TRUE(opened->result && *opened->result);
    const QVariantMap result = **opened->result;
    EXPECT_EQ(result.value("success"), true);
    EXPECT_EQ(result.value("payment_method"), QStringLiteral("wechat_pay"));
    EXPECT_FALSE(result.value("cashback_credited").toBool());
    EXPECT_EQ(cancels(), 1);  // only the declined card's order
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

TEST_F(CheckoutScreenTest, OnAPhoneThePaymentPageOpensInTheBrowser) {
    mobile = true;
    CheckoutScreen& s = openScreen();
    choose(QStringLiteral("alipay"));
    pressPrimary();
    ASSERT_EQ(s.flow().stage(), Stage::redirecting);
    EXPECT_EQ(s.titleText(), l10n().redirectingToPayment());
    EXPECT_EQ(s.waitingView()->headline(), l10n().completePaymentInBrowser());
    ASSERT_EQ(launcher->opened.size(), 1u);
    EXPECT_EQ(launcher->opened.front().toString(), *s.flow().redirectUrl());
}

// Every way out runs the leave: the unpaid order is cancelled once and the sheet
// closes with nothing.
TEST_F(CheckoutScreenTest, EveryWayOutCancelsTheUnpaidOrderOnce) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"cancel button", [this] { QTest::mouseClick(screen->secondaryButton(), Qt::LeftButton); }},
        {"escape", [this] { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"back key", [this] { QTest::keyClick(sheet, Qt::Key_Back); }},
        {"back mouse button", [this] { QTest::mouseClick(screen, Qt::BackButton, {}, QPoint(10, 10)); }},
        {"backdrop tap", [this] { QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"drag down",
         [this] {
             QWidget* frame = sheet->sheet();
             const QPoint from(frame->width() / 2, 8);
             QTest::mousePress(frame, Qt::LeftButton, {}, from);
             for (int i = 1; i <= 4; ++i) {
                 time.clock.advance(16);
                 QTest::mouseMove(frame, from + QPoint(0, i * frame->height() / 6));
             }
             QTest::mouseRelease(frame, Qt::LeftButton, {}, from + QPoint(0, 4 * frame->height() / 6));
         }},
        {"window close", [this] { window->close(); }},
        {"sign-out", [this] { signingOut = launch(holder->logout()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!holder->isSignedIn()) {
            ASSERT_TRUE(run(holder->createGuestSilently()));
        }
        if (!window->isVisible()) window->show();
        const int before = cancels();
        CheckoutScreen& s = openScreen();
        const QString orderId = *s.flow().orderId();
        // The sheet stays, the way out waiting, until the service answered the cancellation.
        const QString cancelPath = sim::Simulator::api(QStringLiteral("/order/") + orderId);
        sim.hold(QStringLiteral("DELETE"), cancelPath);
        c.leave();
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
        moveSheet();
        EXPECT_EQ(ModalSheet::top(window.get()), sheet.data());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(s.secondaryButton()->isBusy());
        EXPECT_FALSE(opened->done);
        sim.release();
        finishLeaving();
        ASSERT_TRUE(opened->done);
        EXPECT_FALSE(opened->result && *opened->result);
        EXPECT_EQ(cancels(), before + 1);
        EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
        EXPECT_EQ(ModalSheet::top(window.get()), nullptr);
        if (QString::fromLatin1(c.name) == QLatin1String("window close")) {
            // The window waited for the cancellation, then closed.
            EXPECT_FALSE(window->isVisible());
        } else {
            EXPECT_TRUE(window->isVisible());
        }
        // Nothing more goes out for it later.
        tick(2);
        EXPECT_EQ(cancels(), before + 1);
    }
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// Escape while the order is still being made waits for it, then cancels that order.
// The window and its sheet are torn down while an answer is held: the opener is
// answered with nothing, the unpaid order is cancelled once, and the answer that
// comes later lands nowhere.
TEST_F(CheckoutScreenTest, TheWindowGoesWhileAnAnswerIsHeld) {
    struct Case {
        const char* name;
        QString method;
        std::function<QString()> path;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the payment", QStringLiteral("POST"), [] { return sim::Simulator::api(QStringLiteral("/payment")); },
         [this] {
             choose(QStringLiteral("alipay"));
             QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
         }},
        {"the promo check", QStringLiteral("POST"), [] { return sim::Simulator::api(QStringLiteral("/promo")); },
         [this] {
             QLineEdit* field = screen->methodsView()->promo()->field();
             field->setText(QStringLiteral("SPRING10"));
             QTest::keyClick(field, Qt::Key_Return);
         }},
        {"the cancellation", QStringLiteral("DELETE"),
         [this] { return sim::Simulator::api(QStringLiteral("/order/") + *screen->flow().orderId()); },
         [this] { QTest::keyClick(sheet, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!window) {
            window = std::make_unique<QWidget>();
            AppTheme::apply(window.get(), AppTheme::light());
            window->resize(390, 844);
            window->show();
        }
        const int before = cancels();
        CheckoutScreen& s = openScreen();
        const QString orderId = *s.flow().orderId();
        sim.hold(c.method, c.path());
        c.act();
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
        window.reset();
        ASSERT_TRUE(spinUntil([&] { return opened->done; }));
        EXPECT_FALSE(opened->result && *opened->result);
        EXPECT_EQ(sim.release(), 1);
        settleFlow();
        tick(2);
        EXPECT_EQ(cancels(), before + 1);
        EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
    }
    EXPECT_TRUE(ledgerProblems().isEmpty());
}

// An endpoint that is found only once the test lets it be: a request meanwhile waits
// in the client's preparation.
class HeldEndpoint final : public EndpointSource {
public:
    explicit HeldEndpoint(QString endpointUrl) : found_(std::move(endpointUrl)) {}
    std::optional<QString> endpoint() const override { return gate_->done ? std::optional<QString>(found_) : std::nullopt; }
    bool offline() const override { return false; }
    bool discovering() const override { return !gate_->done; }
    std::optional<DiscoveryFailure> lastFailure() const override { return std::nullopt; }
    void clearLastFailure() override {}
    void recordFailure(DiscoveryFailureReason, const std::optional<QString>&) override {}
    QCoro::Task<> ensureEndpoint() override {
        ++asked;
        nimbara::detail::OutcomeAwaiter<void> found{gate_};
        co_await found;
    }
    void find() {
        gate_->value.emplace();
        gate_->finish();
    }
    int asked = 0;

private:
    QString found_;
    std::shared_ptr<nimbara::detail::Outcome<void>> gate_ = std::make_shared<nimbara::detail::Outcome<void>>();
};

// Cancel pressed while the client is still being prepared for the payment: no
// payment goes out, and the unpaid order is cancelled.
TEST_F(CheckoutScreenTest, ACancelWhileThePaymentIsPreparedSendsNoPayment) {
    CheckoutScreen& s = openScreen();
    const QString orderId = *s.flow().orderId();
    auto held = std::make_shared<HeldEndpoint>(sim.apiBaseUrl());
    client->setEndpointSource(held);
    choose(QStringLiteral("alipay"));
    QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return held->asked > 0; }));
    QTest::mouseClick(screen->secondaryButton(), Qt::LeftButton);
    held->find();
    finishLeaving();
    ASSERT_TRUE(opened->done);
    EXPECT_FALSE(opened->result && *opened->result);
    EXPECT_EQ(paymentRequests(), 0);
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(order(orderId).status, QStringLiteral("cancelled"));
    client->setEndpointSource(endpoint);
}

// The store build's sheet, buying through the host's storekit channel and its
// stand-in store.
class InAppCheckoutScreenTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        if (HasFatalFailure()) return;
        setDirectDistribution(false);
        store = std::make_shared<storekit::Store>(storeDir.path() + "/store");
        bridge = std::make_unique<StoreKitBridge>(store);
        bridge->setup(engine.hostMessenger());
        storeClient = std::make_unique<InAppPurchaseClient>(engine.appMessenger());
        inApp = storeClient.get();
        sim.state<sim::PaymentLedger>().storeDirectory = storeDir.path() + "/store";
    }
    void TearDown() override {
        setDirectDistribution(true);
        CheckoutScreenTest::TearDown();
    }
    // The manual clock, 100 ms at a time, the events of each step handled.
    void pass(qint64 ms) {
        for (qint64 moved = 0; moved < ms; moved += 100) {
            time.clock.advance(100);
            drainEvents();
        }
    }

    QTemporaryDir storeDir;
    std::shared_ptr<storekit::Store> store;
    std::unique_ptr<StoreKitBridge> bridge;
    std::unique_ptr<InAppPurchaseClient> storeClient;
};

// The session ends while the store takes its time over a purchase (a sign-out
// waits for the checkout only so long; a refused session ends it at once), and the
// sheet goes with its flow: the transaction the store then answers is written down
// for its order and buyer all the same, for the next start to send.
TEST_F(InAppCheckoutScreenTest, AStorePurchaseThatEndsAfterTheSheetWentIsWrittenDown) {
    struct Case {
        const char* name;
        // Ends the session; answers whether the ending's own task has finished.
        std::function<std::function<bool()>()> endSession;
    };
    const Case cases[] = {
        {"sign-out",
         [this] {
             signingOut = launch(holder->logout());
             return std::function<bool()>([this] { return signingOut->done; });
         }},
        {"session refused",
         [this] {
             sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
                        ScriptedAnswer::envelope(401, QStringLiteral("Invalid token")));
             auto refreshing = launch(holder->refreshSession());
             // The refusal is a real answer: it is in before the clock moves on.
             spinUntil([&] { return refreshing->done; });
             return std::function<bool()>([refreshing] { return refreshing->done; });
         }},
    };
    // The store answers each call 6 s late, beyond the 5 s a sign-out waits.
    QDir().mkpath(storeDir.path() + "/store");
    QFile catalogue(storeDir.path() + "/store/catalogue.json");
    ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly | QIODevice::Truncate));
    catalogue.write(QByteArray::fromStdString(
        Json{{"delayMs", 6000}, {"products", {{{"id", "HARBELLOWPLANMON"}, {"displayName", "Monthly"}, {"outcome", "verified"}}}}}
            .dump()));
    catalogue.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!holder->isSignedIn()) {
            ASSERT_TRUE(run(holder->createGuestSilently()));
        }
        const std::size_t unfinished = store->unfinished().size();
        CheckoutScreen& s = openScreen();
        const QString orderId = *s.flow().orderId();
        const QString buyer = holder->userId();
        ASSERT_FALSE(buyer.isEmpty());
        choose(QStringLiteral("apple"));
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
        pass(6'500);  // the store's availability; the purchase is on its way
        ASSERT_TRUE(watched && watched->busy());

        const std::function<bool()> ended = c.endSession();
        // The sheet goes as the event loop would take it, deleted later. The ending
        // mixes waits on the clock (a sign-out waits 5 s for the checkout) with real
        // requests (the order's cancellation, the sign-out's own): each step of the
        // clock lets the real answers that are due come in first.
        const auto gone = [&] { return !watched && opened->done && !holder->isSignedIn(); };
        for (int step = 0; step < 100 && !gone(); ++step) {
            pass(100);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            spinUntil(gone, 100);
        }
        ASSERT_FALSE(holder->isSignedIn());
        ASSERT_TRUE(opened->done);
        ASSERT_TRUE(watched.isNull());
        const auto recordOf = [&orderId]() -> std::optional<StorePurchaseRecord> {
            for (const StorePurchaseRecord& record : StorePurchaseRecords::load())
                if (record.orderId == orderId) return record;
            return std::nullopt;
        };
        // Nothing is written before the store answered (with the store ready already,
        // the answer may come while the sheet goes).
        if (store->unfinished().size() == unfinished) {
            EXPECT_EQ(recordOf(), std::nullopt);
        }

        pass(8'000);  // the product's look-up and the purchase
        settleFlow();
        ASSERT_EQ(store->unfinished().size(), unfinished + 1);
        const std::optional<StorePurchaseRecord> record = recordOf();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->accountId, buyer);
        EXPECT_EQ(record->productId, QStringLiteral("HARBELLOWPLANMON"));
        EXPECT_EQ(record->transactionId, QString::number(store->unfinished().back().id));
        EXPECT_EQ(paymentRequests(), 0);
        // No task of the ending is left running into the next case.
        for (int step = 0; step < 100 && !ended(); ++step) {
            pass(100);
            spinUntil(ended, 100);
        }
        ASSERT_TRUE(ended());
    }
}

TEST_F(CheckoutScreenTest, LeavingWhileTheOrderIsMadeCancelsTheOrderItMade) {
    const QString orderPath = sim::Simulator::api(QStringLiteral("/order"));
    sim.hold(QStringLiteral("POST"), orderPath);
    CheckoutFlow::Ports ports;
    ports.holder = holder.get();
    opened = launch(CheckoutScreen::open(window.get(), CheckoutFlow::Inputs{monthly(), 999, std::nullopt, 1}, ports));
    sheet = ModalSheet::top(window.get());
    screen = qobject_cast<CheckoutScreen*>(sheet->content());
    watched = &screen->flow();
    spinUntil([&] { return sim.heldAnswers() == 1; });
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(screen->secondaryButton()->isBusy());
    EXPECT_FALSE(screen->secondaryButton()->isEnabled());
    sim.release();
    finishLeaving();
    ASSERT_TRUE(opened->done);
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(serviceState().orders.begin()->second.status, QStringLiteral("cancelled"));
}

// A cancellation the service refuses: the first way out shows the error stage and a
// message, the second one closes.
TEST_F(CheckoutScreenTest, AFailedCancellationIsShownOnceThenTheSheetCloses) {
    CheckoutScreen& s = openScreen();
    const QString cancelPath = sim::Simulator::api(QStringLiteral("/order/") + *s.flow().orderId());
    sim.script(QStringLiteral("DELETE"), cancelPath,
               ScriptedAnswer::envelope(400, QStringLiteral("Order locked"), std::nullopt, 400));
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleFlow();
    ASSERT_EQ(s.flow().stage(), Stage::error);
    EXPECT_EQ(s.errorView()->text(), l10n().pendingOrderCancelFailed());
    MessageStrip* message = ZizMessenger::visibleMessage(window.get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(s.secondaryButton()->label(), l10n().closeButton());
    QTest::mouseClick(s.secondaryButton(), Qt::LeftButton);
    finishLeaving();
    ASSERT_TRUE(opened->done);
    EXPECT_FALSE(opened->result && *opened->result);
}

TEST_F(CheckoutScreenTest, TheCardFormShapesWhatIsTypedAndIsEmptiedOnClose) {
    CheckoutScreen& s = openScreen();
    choose(QStringLiteral("card"));
    pressPrimary();
    CardForm* form = s.cardForm();
    ASSERT_NE(form, nullptr);
    QLineEdit* number = form->numberField();
    QLineEdit* expiry = form->expiryField();
    QLineEdit* cvc = form->cvcField();

    struct Typed {
        const char* keys;
        const char* number;
        CardType brand;
    };
    const Typed numbers[] = {
        {"4242a4242-4242 4242", "4242 4242 4242 4242", CardType::visa},
        {"42424242424242429", "4242 4242 4242 4242", CardType::visa},  // a 17th digit is dropped
        {"3782822463", "3782 8224 63", CardType::amex},
        {"6221261234", "6221 2612 34", CardType::discover},
        {"", "", CardType::unknown},
    };
    for (const Typed& c : numbers) {
        SCOPED_TRACE(c.keys);
        number->clear();
        number->setFocus();
        QTest::keyClicks(number, QString::fromLatin1(c.keys));
        EXPECT_EQ(number->text(), QString::fromLatin1(c.number));
        EXPECT_EQ(s.flow().cardBrand(), c.brand);
    }
    // The preview marks: faint once something is typed, while no brand is known.
    number->clear();
    EXPECT_EQ(form->brandMarkCount(), 3);
    EXPECT_DOUBLE_EQ(form->brandMarkOpacity(), 0.6);
    QTest::keyClicks(number, QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(form->brandMarkOpacity(), 0.3);
    number->clear();

    // The focus moves on at the 16th digit, not at an amex number's 15th.
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("378282246310005"));
    EXPECT_TRUE(number->hasFocus());
    EXPECT_EQ(form->cvcMaxLength(), 4);
    cvc->setFocus();
    QTest::keyClicks(cvc, QStringLiteral("12345"));
    EXPECT_EQ(cvc->text(), QStringLiteral("1234"));
    EXPECT_TRUE(s.flow().cvcValid());
    number->clear();
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("4242424242424242"));
    EXPECT_TRUE(expiry->hasFocus());
    EXPECT_EQ(form->cvcMaxLength(), 3);
    EXPECT_FALSE(s.flow().cvcValid());  // four digits are no visa CVC

    struct Expiry {
        const char* keys;
        const char* text;
        bool valid;
    };
    const Expiry expiries[] = {{"1", "1", false}, {"123", "12/3", false}, {"1240", "12/40", true},
                               {"12/409", "12/40", true}, {"1327", "13/27", false}, {"0027", "00/27", false}};
    for (const Expiry& c : expiries) {
        SCOPED_TRACE(c.keys);
        expiry->clear();
        expiry->setFocus();
        QTest::keyClicks(expiry, QString::fromLatin1(c.keys));
        EXPECT_EQ(expiry->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(form->expiryMarkShown(), c.valid);
    }
    expiry->clear();
    expiry->setFocus();
    QTest::keyClicks(expiry, QStringLiteral("1240"));
    EXPECT_TRUE(cvc->hasFocus());
    cvc->clear();
    QTest::keyClicks(cvc, QStringLiteral("987"));
    EXPECT_EQ(cvc->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(s.primaryButton()->isEnabled());

    QTest::mouseClick(s.secondaryButton(), Qt::LeftButton);
    finishLeaving();
    ASSERT_TRUE(opened->done);
    EXPECT_TRUE(s.flow().cardNumberText().isEmpty());
    EXPECT_TRUE(s.flow().cvcText().isEmpty());
    EXPECT_FALSE(logText.contains(QStringLiteral("4242424242424242")));
    EXPECT_FALSE(logText.contains(QStringLiteral("4242 4242")));
}

TEST_F(CheckoutScreenTest, ThePromoFieldAndTheBalanceTile) {
    const AppLocalizations& t = l10n();
    CheckoutScreen& s = openScreen(500);
    PromoSection* promo = s.methodsView()->promo();
    QLineEdit* field = promo->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ab-12"));
    EXPECT_EQ(field->text(), QStringLiteral("AB12"));
    QTest::keyClick(field, Qt::Key_Return);
    settleFlow();
    EXPECT_EQ(s.flow().promoError(), t.promoCodeFormatError());
    EXPECT_EQ(requests("POST", sim::Simulator::api(QStringLiteral("/promo"))), 0);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("halfhalf9"));
    EXPECT_EQ(field->text(), QStringLiteral("HALFHALF"));
    QTest::mouseClick(promo->applyButton(), Qt::LeftButton);
    settleFlow();
    ASSERT_TRUE(promo->isApplied());
    EXPECT_EQ(promo->appliedText(), t.promoCodeApplied(QStringLiteral("HALFHALF"), 50));
    EXPECT_EQ(promo->cashbackText(), t.promoCashbackPercent(50));
    // Half of A$9.99 is covered by A$5.00: the balance tile can be chosen now.
    PaymentMethodTile* balance = s.methodsView()->tile("balance");
    EXPECT_TRUE(balance->isEnabled());
    EXPECT_EQ(balance->content().subtitle, t.balanceAvailable() + QStringLiteral(": A$5.00"));
    choose(QStringLiteral("balance"));
    EXPECT_TRUE(s.primaryButton()->isEnabled());
    // Removing the code takes the cover away: the tile is no longer chosen.
    QTest::mouseClick(promo->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(promo->isApplied());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(balance->isEnabled());
    EXPECT_FALSE(balance->isSelected());
    EXPECT_FALSE(s.primaryButton()->isEnabled());
    // A free code: no cashback line.
    QTest::keyClicks(field, QStringLiteral("FREEPASS"));
    QTest::keyClick(field, Qt::Key_Enter);
    settleFlow();
    ASSERT_TRUE(promo->isApplied());
    EXPECT_TRUE(promo->cashbackText().isEmpty());
}

TEST_F(CheckoutScreenTest, TheQrCodeShowsTheCashbackOfAPartialCode) {
    CheckoutScreen& s = openScreen();
    QTest::keyClicks(s.methodsView()->promo()->field(), QStringLiteral("SPRING10"));
    QTest::mouseClick(s.methodsView()->promo()->applyButton(), Qt::LeftButton);
    settleFlow();
    choose(QStringLiteral("alipay"));
    pressPrimary();
    ASSERT_EQ(s.flow().stage(), Stage::qrCode);
    EXPECT_EQ(s.qrView()->instruction(), l10n().scanToPayHint());
    // 10 % of A$9.99, rounded half away from zero.
    EXPECT_EQ(s.qrView()->cashback(), l10n().promoCashbackAmount(QStringLiteral("A$1.00")));
}

// The service refuses the method: the sheet closes, then the "Coming Soon" notice.
TEST_F(CheckoutScreenTest, ARefusedMethodClosesTheSheetThenShowsComingSoon) {
    openScreen();
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/payment")),
               ScriptedAnswer::envelope(400, QStringLiteral("Invalid payment_method: must be one of card"), std::nullopt, 400));
    choose(QStringLiteral("alipay"));
    pressPrimary();
    moveSheet();
    AppDialog* notice = nullptr;
    for (int i = 0; i < 10 && !notice; ++i) {
        moveSheet();
        if (ModalSheet* top = ModalSheet::top(window.get())) notice = qobject_cast<AppDialog*>(top->content());
    }
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->titleLabel()->text(), l10n().paymentMethodComingSoon());
    EXPECT_EQ(notice->action()->label(), l10n().okButton());
    QTest::mouseClick(notice->action(), Qt::LeftButton);
    finishLeaving();
    ASSERT_TRUE(opened->done);
    EXPECT_FALSE(opened->result && *opened->result);
}

}  // namespace
}  // namespace nimbara::test
