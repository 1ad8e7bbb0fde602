/*
 * Runs a CheckoutFlow against the in-process simulator with a guest signed in, and records what
 * the flow reports. openFlow builds the flow from the current ports, connects its signals to
 * closed, result, comingSoon and toasts, and opens it; pay, typeCard and openPaymentPage then act
 * for the user. settleFlow lets requests answer between steps, and tick moves the manual clock one
 * second at a time around it. openFlow does not reset the recorded values, so a test that opens
 * several flows clears them itself. InAppFixture adds a store, its bridge and a client, which
 * reaches the flow through inApp.
 */
#pragma once

// The checkout flow over a signed-in account holder against the simulator's
// service, its card provider stand-in and payment pages, on the manual clock.

#include "account/state/account_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shop/checkout/checkout_flow.h"
#include "app/shop/payments/in_app_purchase_client.h"
#include "host/store_kit_bridge.h"
#include "platform/storekit/store.h"
#include "platform/seams/url_launcher.h"
#include "simulator/card_provider.h"
#include "simulator/payment_ledger.h"
#include "support/fakes_url_launcher.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

namespace nimbara::test {

class CheckoutFixture : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        setDirectDistribution(true);
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        BuildSettings::current().cardProviderUrl = sim::CardProvider::baseUrl(sim);
        registerPlugin<UrlLauncher>(launcher);
        makeHolders();
        ASSERT_TRUE(run(holder->createGuestSilently()));
        ASSERT_TRUE(holder->isSignedIn());
    }

    void TearDown() override {
        // Destroying a flow with an unpaid order still sends a cancellation, so the flow goes
        // first and its requests settle before the base class takes down what it set up.
        flow.reset();
        spinUntil([this] { return networkSettled(&sim); });
        // The settings outlive the test, so the simulator's address must not stay behind for the
        // next one.
        BuildSettings::current().cardProviderUrl = BuildSettings::defaults().cardProviderUrl;
        AccountFixture::TearDown();
    }

    const AppLocalizations& l10n() const { return *AppLocalizations::current(); }

    // Returns the first guest in the service's account map by reference, so writing to it sets the
    // balance the service charges. After a sign-out and a new guest there can be several, and this
    // may not be the signed-in one.
    State::Account& account() {
        for (auto& [id, entry] : serviceState().accounts)
            if (entry.status == QStringLiteral("guest")) return entry;
        throw std::runtime_error("no guest account");
    }

    // The Monthly plan (999 cents) as the shop hands it on.
    static Json monthly() { return Json{{"id", "2"}, {"name", "Monthly"}, {"apple_sku", "HARBELLOWPLANMON"}}; }

    CheckoutFlow& openFlow(std::optional<double> balance = std::nullopt, int quantity = 1, Json plan = monthly(),
                           double unitPrice = 999) {
        CheckoutFlow::Ports ports;
        ports.holder = holder.get();
        ports.inApp = inApp;
        ports.mobilePlatform = mobile;
        // The total is in cents: three Monthly plans make 999 * 3 = 2997. A flow left from an
        // earlier call is destroyed by this assignment, before the new one opens.
        flow = std::make_unique<CheckoutFlow>(CheckoutFlow::Inputs{std::move(plan), unitPrice * quantity, balance, quantity},
                                              ports);
        QObject::connect(flow.get(), &CheckoutFlow::closeRequested, [this](const QVariant& value) {
            closed = true;
            result = value;
        });
        QObject::connect(flow.get(), &CheckoutFlow::methodUnavailable, [this] { comingSoon = true; });
        QObject::connect(flow.get(), &CheckoutFlow::errorToast, [this](const QString& text) { toasts << text; });
        flow->open();
        settleFlow();
        return *flow;
    }

    // The flow the test drives: its own, or the one a sheet made.
    CheckoutFlow* active() const { return flow ? flow.get() : watched.data(); }

    // Lets every request of the flow answer and the work it sets off run; moves the
    // clock over the short pauses of the request routine only.
    void settleFlow() {
        // The rounds are bounded because a held answer can keep the flow busy: a test that holds
        // the order request gets back from here with it still out. Running out of rounds reports
        // no failure.
        for (int round = 0; round < 200; ++round) {
            spinUntil([this] { return networkSettled(&sim); });
            drainEvents();
            CheckoutFlow* running = active();
            if ((!running || !running->busy()) && networkSettled(&sim)) {
                drainEvents();
                running = active();
                if ((!running || !running->busy()) && networkSettled(&sim)) return;
            }
            spinUntil([] { return false; }, 5);
        }
    }

    // Seconds of the manual clock, one tick at a time, the network answered between.
    void tick(int seconds) {
        // Settling on both sides of each second lets a check that falls due send its request and
        // get its answer before the next second starts.
        for (int i = 0; i < seconds; ++i) {
            settleFlow();
            time.clock.advance(1000);
            settleFlow();
        }
    }

    // For a card this goes as far as the card form; typeCard and a second primaryAction complete
    // the payment.
    void pay(const QString& method) {
        active()->selectMethod(method);
        active()->primaryAction();
        settleFlow();
    }

    // Types the card as the form passes it on.
    void typeCard(const QString& number, const QString& expiry = QStringLiteral("12/40"), const QString& cvc = QStringLiteral("123")) {
        active()->onCardNumberChanged(number);
        active()->onExpiryChanged(expiry);
        active()->onCvcChanged(cvc);
    }

    // Visits the payment page the service answered, as the payer's phone would.
    void openPaymentPage(const QString& query = {}) {
        ASSERT_TRUE(active() && active()->redirectUrl());
        visit(QUrl(*active()->redirectUrl() + query));
    }
    void visit(const QUrl& url) {
        sim::SimRequest visit;
        visit.method = QStringLiteral("GET");
        visit.path = url.path();
        visit.target = url.path() + (url.hasQuery() ? QStringLiteral("?") + url.query() : QString());
        visit.query = url.query();
        pageStatus = sim.answerInternally(visit).status;
    }

    int requests(const char* method, const QString& path) const { return sim.hits(QString::fromLatin1(method), path); }
    int paymentRequests() const { return hits("POST", "/payment"); }
    // Counts cancellation requests, refused ones included, not the orders that ended cancelled.
    int cancels() const {
        int count = 0;
        for (const sim::SimRequest& request : sim.requests(QStringLiteral("DELETE")))
            if (request.path.startsWith(sim::Simulator::api(QStringLiteral("/order/")))) ++count;
        return count;
    }
    int confirmations() const {
        int count = 0;
        for (const sim::SimRequest& request : sim.requests(QStringLiteral("PUT")))
            if (request.path.startsWith(sim::Simulator::api(QStringLiteral("/confirm/order/")))) ++count;
        return count;
    }
    const State::Order& order(const QString& id) { return serviceState().orders.at(id.toLongLong()); }
    QStringList ledgerProblems() { return sim.state<sim::PaymentLedger>().problems(serviceState()); }

    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    InAppPurchaseClient* inApp = nullptr;
    // Read when openFlow builds the ports, so it must be set before that call.
    bool mobile = false;
    std::unique_ptr<CheckoutFlow> flow;
    // Turns null by itself when the flow is destroyed elsewhere, so active() does not return a
    // dangling pointer.
    QPointer<CheckoutFlow> watched;
    bool closed = false;
    bool comingSoon = false;
    QVariant result;
    QStringList toasts;
    int pageStatus = 0;
};

// The store build buys through the host's storekit channel and its stand-in store.
class InAppFixture : public CheckoutFixture {
protected:
    void SetUp() override {
        CheckoutFixture::SetUp();
        setDirectDistribution(false);
        store = std::make_shared<storekit::Store>(storeDir.path() + "/store");
        bridge = std::make_unique<StoreKitBridge>(store);
        bridge->setup(engine.hostMessenger());
        storeClient = std::make_unique<InAppPurchaseClient>(engine.appMessenger());
        // Each flow opened from here on gets this client; the pointer does not own it.
        inApp = storeClient.get();
        sim.state<sim::PaymentLedger>().storeDirectory = storeDir.path() + "/store";
    }
    void TearDown() override {
        setDirectDistribution(true);
        CheckoutFixture::TearDown();
    }
    // Replaces the whole catalogue with one product, whose id is the apple_sku of monthly(), so a
    // test can change the outcome between purchases. The file is closed on return.
    void outcome(const char* kind) {
        QDir().mkpath(storeDir.path() + "/store");
        QFile file(storeDir.path() + "/store/catalogue.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(
            Json{{"products", {{{"id", "HARBELLOWPLANMON"}, {"displayName", "Monthly"}, {"outcome", kind}}}}}.dump()));
    }

    // Declared first and so destroyed last: the client, the bridge and the store are gone before
    // the directory is removed.
    QTemporaryDir storeDir;
    std::shared_ptr<storekit::Store> store;
    std::unique_ptr<StoreKitBridge> bridge;
    std::unique_ptr<InAppPurchaseClient> storeClient;
};

}  // namespace nimbara::test
