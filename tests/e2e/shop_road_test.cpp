// End to end, the shop road as new users take it: App's root view in this process on
// the offscreen platform, driven only through its widgets (clicks, typing), against
// nimbara-sim as a child process over real TLS. A guest opens the shop, is led to
// register from the purchase and buys a plan by card; the membership card turns
// active and the orders page shows the order completed. A second account registers
// with the first one's referral code and buys; the first one's referral page shows
// the new member and the commission. It then sees the commission in its wallet, is
// told the balance is under the payout minimum, and once topped up withdraws in AUD and
// in JPY (three bank fields), each sent once.
//
// The app's clock is the manual clock; it moves only while no request of the app is
// on the wire, so no time limit fires while the simulator is still answering.
#include "app/account/state/stored_session.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/transport/network_watcher.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/selection/node_selector.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shell/settings/preference_store.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shop/screen/membership_card.h"
#include "app/shop/screen/membership_figures.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "platform/seams/url_launcher.h"
#include "platform/secretstore/memory_secret_store.h"
#include "platform/toolkit/engine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include "backend/support/sim_fixture.h"
#include "support/fakes_device_identity.h"
#include "support/fakes_dns_lookup.h"
#include "support/fakes_haptics.h"
#include "support/fakes_package_info.h"
#include "support/fakes_platform_brightness.h"
#include "support/fakes_system_locale.h"
#include "support/test_support.h"

using namespace nimbara;

namespace {

class OnWifi final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::wifi}; }
};

class QuietLifecycle final : public AppLifecycle {};

// Nothing leaves for a browser; what the app would open is kept.
class KeptUrls final : public UrlLauncher {
public:
    QCoro::Task<bool> launch(const QUrl& url) override {
        opened << url;
        co_return true;
    }
    QList<QUrl> opened;
};

// nimbara-sim, a child of this test: its port and CA as it prints them.
class SimulatorProcess {
public:
    bool start() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that aborts (a sanitizer's report) takes its simulator with it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(QStringLiteral(NIMBARA_SIM_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
        if (!process.waitForStarted(10'000)) return false;
        QByteArray out;
        test::spinUntil(
            [&] {
                out += process.readAllStandardOutput();
                return (out.contains("ca=") && out.endsWith('\n')) || process.state() == QProcess::NotRunning;
            });
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("port=")) port = line.mid(5).toInt();
            if (line.startsWith("ca=")) caFile = QString::fromLocal8Bit(line.mid(3));
        }
        return port > 0 && !caFile.isEmpty();
    }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();  // removes its CA file on the way out
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished(5'000);
        }
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    // A request to the simulator's control endpoint (or any other), over HTTPS with its
    // CA; the answer's JSON, or null.
    Json control(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(base() + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        const QByteArray answer = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return Json::parse(answer.toStdString(), nullptr, false);
    }
    // The requests the simulator received for that method and path.
    Json requests(const QString& method, const QString& path) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("method"), method);
        query.addQueryItem(QStringLiteral("path"), path);
        const Json answer = control("GET", QStringLiteral("/_sim/requests?") + query.toString(QUrl::FullyEncoded));
        return answer.is_object() && answer.contains("requests") ? answer["requests"] : Json();
    }

    QProcess process;
    QNetworkAccessManager manager;
    int port = 0;
    QString caFile;
};

class ShopRoadTest : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "road-pass-2024";

    void SetUp() override {
        ASSERT_TRUE(sim.start()) << "nimbara-sim did not start";
        // A payout currency with three bank fields, listed before the app first reads
        // the rule (it reads it once).
        ASSERT_EQ(sim.control("POST", QStringLiteral("/_sim/rule"), R"({"supported_currencies":["HKD","AUD","CNY","JPY"]})")
                      .value("ok", false),
                  true);
        BuildSettings& s = BuildSettings::current();
        s.extraCaFile = sim.caFile;
        s.cardProviderUrl = sim.base() + QStringLiteral("/card-provider");
        resetSharedHttpClient();  // reads the trusted CAs when made
        setDirectDistribution(true);

        Preferences::resetForTesting(home.filePath(QStringLiteral("prefs")));
        prefs = test::await(Preferences::open());
        registerPlugin<Haptics>(std::make_shared<test::FakeHaptics>());
        registerPlugin<SystemLocale>(std::make_shared<test::FakeSystemLocale>());
        registerPlugin<PlatformBrightness>(std::make_shared<test::FakePlatformBrightness>());
        registerPlugin<Connectivity>(std::make_shared<OnWifi>());
        registerPlugin<DeviceIdentity>(std::make_shared<test::FakeDeviceIdentity>());
        registerPlugin<PackageInfo>(std::make_shared<test::FakePackageInfo>());
        registerPlugin<AppLifecycle>(std::make_shared<QuietLifecycle>());
        registerPlugin<UrlLauncher>(urls);
        // The dashboard probes the service's server names: none resolves here.
        auto dns = std::make_shared<test::FakeDnsLookup>();
        dns->failure = QStringLiteral("names are not resolved in this test");
        registerPlugin<DnsLookup>(dns);
        CurrentLocalizations::instance().clear();
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));

        client = std::make_unique<ApiClient>();
        client->setEndpointSource(std::make_shared<test::FixedEndpoint>(sim.base() + QStringLiteral("/v1")));
        client->applyRoomId();
        service = std::make_unique<ApiService>(*client);
        service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
        test::await(StoredSession::initializeStorage(*service, secrets));
        listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());

        // A first launch: the landing view makes the guest account and leaves for the dashboard.
        router = std::make_unique<AppRouter>();
        root = std::make_unique<AppRoot>(*service, *listener, &engine.appMessenger(), *router);
        root->resize(1440, 900);
        root->show();
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != root.get() && w->isVisible()) w->close();
        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
        root.reset();
        router.reset();
        // Requests still on the wire end before their client does.
        test::spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        test::drainEvents();
        listener.reset();
        service.reset();
        client.reset();
        resetSharedHttpClient();
        sim.stop();
        BuildSettings::current().extraCaFile.clear();
        BuildSettings::current().cardProviderUrl = BuildSettings::defaults().cardProviderUrl;
        Preferences::resetForTesting(QString());
    }

    // No request of the app on the wire (the child simulator holds none on purpose).
    static bool networkSettled() { return test::networkSettled(nullptr); }

    // Runs the app until `done`: the event loop turns, and while nothing of the app is
    // on the wire its clock moves to the next timer (at most a quarter second at a
    // time), as time passes for a person waiting. Real time bounds it only as a net.
    bool pump(const std::function<bool()>& done, int realMs = 3 * test::kPatienceMs) {
        QElapsedTimer net;
        net.start();
        while (net.elapsed() < realMs) {
            test::drainEvents();
            if (trail.isEmpty() || trail.back() != route()) trail << route();
            if (done()) return true;
            if (!networkSettled()) {
                test::spinUntil([&] { return networkSettled(); }, 50);
                continue;
            }
            test::drainEvents();
            if (done()) return true;
            if (!networkSettled()) continue;
            const qint64 next = time.clock.nextDueIn();
            time.clock.advance(next < 0 ? 50 : std::clamp<qint64>(next, 1, 250));
        }
        return done();
    }

    // Lets that much of the app's time pass, as a person pausing.
    bool linger(qint64 ms) {
        const qint64 until = time.clock.monotonicMs() + ms;
        return pump([&] { return time.clock.monotonicMs() >= until; });
    }

    // The visible widget of that name and class in any of the app's windows.
    template <typename T = QWidget>
    static T* shown(const QString& name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* self = qobject_cast<T*>(top); self && top->objectName() == name) return self;
            for (T* w : top->findChildren<T*>(name))
                if (w->isVisible()) return w;
        }
        return nullptr;
    }
    // The names of what the windows show, for a failure's message.
    static QStringList shownNames() {
        QStringList names;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QWidget* w : top->findChildren<QWidget*>())
                if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(u'q')) names << w->objectName();
        }
        names.removeDuplicates();
        return names;
    }
    // The visible button of that text or accessible name.
    static QAbstractButton* buttonWithText(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                if (b->isVisible() && (b->text() == text || b->accessibleName() == text)) return b;
        }
        return nullptr;
    }

    template <typename T = QWidget>
    T* waitFor(const QString& name) {
        T* found = nullptr;
        if (!pump([&] { return (found = shown<T>(name)) != nullptr; }))
            ADD_FAILURE() << "no " << name.toStdString() << " at " << route().toStdString() << "; shown: "
                          << shownNames().join(u' ').toStdString();
        return found;
    }

    // A person's click in the middle of the widget, once it takes one.
    bool click(QWidget* target) {
        if (!target) return false;
        const QPointer<QWidget> guard(target);
        if (!pump([&] { return !guard || (guard->isVisible() && guard->isEnabled()); })) return false;
        if (!guard) return false;
        const QPointF centre = QRectF(target->rect()).center();
        const QPointF global = target->mapToGlobal(centre);
        QMouseEvent down(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        if (!guard) return true;
        QMouseEvent up(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        return true;
    }
    bool click(const QString& name) { return click(waitFor(name)); }

    bool type(const QString& name, const QString& text) {
        auto* edit = waitFor<QLineEdit>(name);
        if (!edit) return false;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        return true;
    }

    // One of the shell's three destinations (dashboard, shop, profile), from the rail
    // or the bottom bar, whichever the window shows.
    bool openDestination(int index) {
        // The operator's notices pop up over the dashboard: read, then closed.
        if (QWidget* close = shown(QStringLiteral("notice-popup-close-button"))) click(close);
        QWidget* target = nullptr;
        pump([&] {
            target = shown(QStringLiteral("shell-destination-%1").arg(index));
            if (!target) target = shown(QStringLiteral("shell-bottom-destination-%1").arg(index));
            return target != nullptr;
        });
        return click(target);
    }

    QString route() const { return router->currentName(); }

    // Fills the username form of the register page and sends it.
    void registerWithUsername(const QString& name, const QString& referrer = {}) {
        ASSERT_TRUE(click(QStringLiteral("register-mode-username")));
        ASSERT_TRUE(type(QStringLiteral("register-username"), name));
        ASSERT_TRUE(type(QStringLiteral("register-password"), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(type(QStringLiteral("register-confirm-password"), QString::fromLatin1(kPassword)));
        if (!referrer.isEmpty()) {
            ASSERT_TRUE(type(QStringLiteral("register-referrer"), referrer));
        }
        ASSERT_TRUE(click(QStringLiteral("register-submit")));
    }

    // From the shop: the Monthly plan, one month, through the selector.
    void chooseMonthly() {
        ASSERT_TRUE(openDestination(1));
        QWidget* plan = waitFor(QStringLiteral("shop-product-2"));
        ASSERT_TRUE(plan) << "no Monthly plan in the shop";
        ASSERT_TRUE(click(plan->findChild<QWidget*>(QStringLiteral("plan-card-button"))));
        ASSERT_TRUE(click(QStringLiteral("plan-selector-purchase")));
    }

    // In the open checkout: the card method, a card the provider charges at once, pay;
    // the sheet closes itself after the success.
    void payByCard() {
        ASSERT_TRUE(waitFor(QStringLiteral("checkout"))) << "no checkout at " << route().toStdString();
        ASSERT_TRUE(click(QStringLiteral("payment-method-card")));
        ASSERT_TRUE(click(QStringLiteral("checkout-primary")));  // on to the card form
        ASSERT_TRUE(type(QStringLiteral("card-number"), QStringLiteral("4242424242424242")));
        ASSERT_TRUE(type(QStringLiteral("card-expiry"), QStringLiteral("1240")));
        ASSERT_TRUE(type(QStringLiteral("card-cvc"), QStringLiteral("123")));
        ASSERT_TRUE(click(QStringLiteral("checkout-primary")));
        ASSERT_TRUE(waitFor(QStringLiteral("checkout-success"))) << "the payment did not succeed";
        ASSERT_TRUE(pump([] { return !shown(QStringLiteral("checkout")); })) << "the checkout stayed open";
    }

    // The shop's membership card once it shows the membership as active.
    MembershipCard* activeCard() {
        MembershipCard* card = nullptr;
        pump([&] {
            card = shown<MembershipCard>(QStringLiteral("shop-membership-card"));
            return card && card->state() == MembershipFigures::Card::active;
        });
        if (card && card->state() == MembershipFigures::Card::active) return card;
        ADD_FAILURE() << "routes " << trail.join(u' ').toStdString() << "; membership card state " << (card ? int(card->state()) : -1) << "; shown: "
                      << shownNames().join(u' ').toStdString();
        return nullptr;
    }

    // The profile's sign-out, confirmed.
    void signOut() {
        ASSERT_TRUE(openDestination(2));
        ASSERT_TRUE(click(QStringLiteral("profile-logout-entry")));
        ASSERT_TRUE(click(QStringLiteral("profile-logout-confirm")));
        ASSERT_TRUE(pump([&] { return shown(QStringLiteral("profile-sign-in-card")) != nullptr; }))
            << "still signed in at " << route().toStdString();
    }

    void signIn(const QString& name) {
        ASSERT_TRUE(openDestination(2));
        ASSERT_TRUE(click(QStringLiteral("profile-sign-in-card")));
        ASSERT_TRUE(type(QStringLiteral("login-identifier"), name));
        ASSERT_TRUE(type(QStringLiteral("login-password"), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(click(QStringLiteral("login_button")));
        // A welcome, then the dashboard.
        ASSERT_TRUE(pump([&] { return route() == QLatin1String("dashboard"); })) << "at " << route().toStdString();
    }

    // The text a label of that name shows (a plain or an eliding one).
    static QString labelText(const QString& name) {
        if (auto* label = shown<QLabel>(name)) return label->text();
        if (auto* elided = shown<ElidedLabel>(name)) return elided->text();
        return {};
    }


    // The texts of the visible labels of that name, in any of the app's windows.
    static QStringList labelTexts(const QString& name) {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QLabel* label : top->findChildren<QLabel*>(name))
                if (label->isVisible()) texts << label->text();
        }
        return texts;
    }

    // The message the main window shows, if any.
    QString message() const {
        const MessageStrip* strip = ZizMessenger::visibleMessage(root.get());
        return strip ? strip->message() : QString();
    }

    // Sets the account's wallet balance (in cents) through the simulator, then refreshes
    // the open wallet until it shows the amount.
    void topUp(const QString& username, qint64 cents, const QString& shown) {
        const Json body{{"username", username.toStdString()}, {"balance", cents}};
        ASSERT_EQ(sim.control("POST", QStringLiteral("/_sim/shop/seed"), QByteArray::fromStdString(body.dump())).value("ok", false),
                  true);
        ASSERT_TRUE(click(QStringLiteral("wallet-refresh")));
        ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("wallet-balance")) == shown; }))
            << "balance: " << labelText(QStringLiteral("wallet-balance")).toStdString();
    }

    // The withdrawal form's address, as the chosen currency asks for it.
    void typeAddress() {
        ASSERT_TRUE(type(QStringLiteral("withdrawal-address"), QStringLiteral("1 Harbour Street")));
        ASSERT_TRUE(type(QStringLiteral("withdrawal-city"), QStringLiteral("Sydney")));
        ASSERT_TRUE(type(QStringLiteral("withdrawal-postal"), QStringLiteral("NSW")));
    }

    // What the withdrawal form's checks say under its fields.
    static QStringList fieldErrors() {
        QStringList errors;
        for (const char* field : {"name", "bank1", "bank2", "bank3", "address", "city", "postal", "postcode"})
            for (const QString& text : labelTexts(QStringLiteral("withdrawal-%1-error").arg(QLatin1String(field))))
                errors << QLatin1String(field) + u'=' + text;
        return errors;
    }

    // Sends the open withdrawal form with one press; the wallet closes it once the
    // request went through and shows the emptied balance.
    void submitWithdrawal() {
        // A person looks the form over before pressing: a second withdrawal's press
        // is no double tap of the first one's.
        ASSERT_TRUE(linger(2'000));
        ASSERT_TRUE(click(QStringLiteral("withdrawal-submit")));
        ASSERT_TRUE(pump([&] { return !shown(QStringLiteral("wallet-withdrawal-form")); }))
            << "the form stayed open; message: " << message().toStdString() << "; field errors: "
            << fieldErrors().join(u'|').toStdString();
        // The closed sheet is deleted with its form, as the app's running event loop
        // would do (the test turns the loop without one); until then the wallet holds
        // the form as open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("wallet-balance")) == QLatin1String("A$0.00"); }))
            << "balance: " << labelText(QStringLiteral("wallet-balance")).toStdString();
    }

    const AppLocalizations& t() const { return *AppLocalizations::current(); }

    ScopedManualClock time{QDateTime::currentMSecsSinceEpoch()};  // the simulator's wall time
    SimulatorProcess sim;
    QTemporaryDir home;
    Preferences* prefs = nullptr;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<KeptUrls> urls = std::make_shared<KeptUrls>();
    Engine engine;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ApiService> service;
    std::unique_ptr<TunnelStatusListener> listener;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<AppRoot> root;
    QStringList trail;  // the routes shown, in turn
};

}  // namespace

TEST_F(ShopRoadTest, GuestRegistersFromThePurchaseBuysByCardAndAReferralEarnsTheCommission) {
    const QString first = QStringLiteral("roadfirst");
    const QString second = QStringLiteral("roadsecond");
    ASSERT_TRUE(pump([&] { return route() == QLatin1String("dashboard"); })) << "at " << route().toStdString();

    // 1. The guest opens the shop and chooses a plan; the purchase leads to registration.
    ASSERT_NO_FATAL_FAILURE(chooseMonthly());
    QAbstractButton* create = nullptr;
    ASSERT_TRUE(pump([&] { return (create = buttonWithText(t().createAccountNow())) != nullptr; }))
        << "the guest was not asked to make an account";
    ASSERT_TRUE(click(create));
    ASSERT_TRUE(pump([&] { return route() == QLatin1String("register"); })) << "at " << route().toStdString();
    ASSERT_NO_FATAL_FAILURE(registerWithUsername(first));
    // The new member comes back to the purchase and pays by card.
    ASSERT_NO_FATAL_FAILURE(payByCard());
    ASSERT_TRUE(activeCard()) << "the membership card did not turn active";
    EXPECT_FALSE(labelText(QStringLiteral("shop-membership-time-left")).isEmpty());

    ASSERT_TRUE(openDestination(2));
    ASSERT_TRUE(click(QStringLiteral("profile-orders-entry")));
    ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("order-card-status")) == t().orderStatusCompleted(); }))
        << "order status: " << labelText(QStringLiteral("order-card-status")).toStdString();

    // The member's referral code, as the profile shows it.
    ASSERT_TRUE(openDestination(2));
    QString code;
    ASSERT_TRUE(pump([&] {
        code = labelText(QStringLiteral("profile-referral-entry-subtitle"));
        return !code.isEmpty() && code != t().referralTitle();
    }));

    // 2. A second account registers with that code and buys.
    ASSERT_NO_FATAL_FAILURE(signOut());
    ASSERT_TRUE(click(QStringLiteral("profile-sign-in-card")));
    ASSERT_TRUE(click(QStringLiteral("login-create-account")));
    ASSERT_TRUE(pump([&] { return route() == QLatin1String("register"); })) << "at " << route().toStdString();
    ASSERT_NO_FATAL_FAILURE(registerWithUsername(second, code));
    // Not from a purchase: on to the dashboard once the success is shown.
    ASSERT_TRUE(pump([&] { return route() == QLatin1String("dashboard"); })) << "at " << route().toStdString();
    ASSERT_NO_FATAL_FAILURE(chooseMonthly());
    ASSERT_NO_FATAL_FAILURE(payByCard());
    ASSERT_TRUE(activeCard()) << "the second membership card did not turn active";

    // The first account sees the new member and the commission on its referral page.
    ASSERT_NO_FATAL_FAILURE(signOut());
    ASSERT_NO_FATAL_FAILURE(signIn(first));
    ASSERT_TRUE(openDestination(2));
    ASSERT_TRUE(click(QStringLiteral("profile-referral-entry")));
    ASSERT_TRUE(click(QStringLiteral("referral-tab-2")));
    // One row: the new member (who has referred nobody yet).
    ASSERT_TRUE(pump([&] { return shown(QStringLiteral("referral-network-rank")) != nullptr; }))
        << "no referral in the network; shown " << shownNames().join(u' ').toStdString();
    EXPECT_EQ(root->findChildren<QWidget*>(QStringLiteral("referral-network-rank")).size(), 1);
    EXPECT_EQ(labelText(QStringLiteral("referral-network-count")), QStringLiteral("0"));
    // A tenth of the 9.99 plan.
    ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("referral-network-commission")).contains(QStringLiteral("1.00")); }))
        << "commission: " << labelText(QStringLiteral("referral-network-commission")).toStdString();
    // The earnings tab: the month's total and the one commission in the history.
    ASSERT_TRUE(click(QStringLiteral("referral-tab-3")));
    ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("referral-earnings-amount")).contains(QStringLiteral("1.00")); }))
        << "earnings: " << labelText(QStringLiteral("referral-earnings-amount")).toStdString();
    EXPECT_TRUE(labelText(QStringLiteral("referral-history-amount")).contains(QStringLiteral("1.00")))
        << labelText(QStringLiteral("referral-history-amount")).toStdString();

    // 3. The wallet, from the profile: the commission in the balance and in the list.
    ASSERT_TRUE(openDestination(2));
    ASSERT_TRUE(click(QStringLiteral("profile-wallet-entry")));
    ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("wallet-balance")) == QLatin1String("A$1.00"); }))
        << "balance: " << labelText(QStringLiteral("wallet-balance")).toStdString();
    ASSERT_TRUE(pump([&] { return labelTexts(QStringLiteral("wallet-row-title")).contains(t().walletReasonCommission()); }))
        << "rows: " << labelTexts(QStringLiteral("wallet-row-title")).join(u'|').toStdString();
    auto withdrawals = [&] { return labelTexts(QStringLiteral("wallet-row-title")).count(t().walletReasonWithdrawal()); };
    EXPECT_EQ(withdrawals(), 0);

    // Under the payout minimum (A$500.00): the button says so and opens no form.
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    ASSERT_TRUE(pump([&] { return message().startsWith(t().minimumWithdrawalBalance()); }))
        << "message: " << message().toStdString();
    EXPECT_TRUE(message().endsWith(QStringLiteral("A$500.00"))) << message().toStdString();
    EXPECT_FALSE(shown(QStringLiteral("wallet-withdrawal-form")));
    const QString wallet = QStringLiteral("/v1/wallet");
    EXPECT_EQ(sim.requests(QStringLiteral("PUT"), wallet).size(), 0u);

    // 4. Topped up, a withdrawal in AUD, the currency the form starts with.
    ASSERT_NO_FATAL_FAILURE(topUp(first, 60'000, QStringLiteral("A$600.00")));
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    ASSERT_TRUE(waitFor(QStringLiteral("wallet-withdrawal-form")));
    ASSERT_TRUE(labelText(QStringLiteral("withdrawal-currency-text")).startsWith(QStringLiteral("AUD")))
        << labelText(QStringLiteral("withdrawal-currency-text")).toStdString();
    ASSERT_TRUE(type(QStringLiteral("withdrawal-name"), QStringLiteral("Road First")));
    ASSERT_TRUE(type(QStringLiteral("withdrawal-bank1"), QStringLiteral("062000")));  // BSB
    ASSERT_TRUE(type(QStringLiteral("withdrawal-bank2"), QStringLiteral("12345678")));
    ASSERT_NO_FATAL_FAILURE(typeAddress());
    ASSERT_TRUE(type(QStringLiteral("withdrawal-postcode"), QStringLiteral("2000")));
    ASSERT_NO_FATAL_FAILURE(submitWithdrawal());
    ASSERT_TRUE(pump([&] { return withdrawals() == 1; }))
        << "rows: " << labelTexts(QStringLiteral("wallet-row-title")).join(u'|').toStdString();
    Json sent = sim.requests(QStringLiteral("PUT"), wallet);
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    Json body = Json::parse(sent[0].value("body", ""), nullptr, false);
    EXPECT_EQ(body.value("target_currency", ""), "AUD") << body.dump();
    EXPECT_EQ(body.value("account", ""), "062000 12345678");
    EXPECT_EQ(body.value("post", ""), "NSW 2000");

    // 5. Topped up again, a withdrawal in JPY, chosen in the currency picker: bank code,
    // branch code and account number.
    ASSERT_NO_FATAL_FAILURE(topUp(first, 60'000, QStringLiteral("A$600.00")));
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    ASSERT_TRUE(waitFor(QStringLiteral("wallet-withdrawal-form")));
    ASSERT_TRUE(click(QStringLiteral("withdrawal-currency-box")));
    auto* picker = waitFor<QListWidget>(QStringLiteral("withdrawal-currency-list"));
    ASSERT_TRUE(picker);
    const QList<QListWidgetItem*> yen = picker->findItems(QStringLiteral("JPY"), Qt::MatchStartsWith);
    ASSERT_EQ(yen.size(), 1);
    picker->scrollToItem(yen[0]);  // as a person scrolls the list to it
    test::drainEvents();
    const QPoint at = picker->visualItemRect(yen[0]).center();
    ASSERT_TRUE(picker->viewport()->rect().contains(at));
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(pump([&] { return labelText(QStringLiteral("withdrawal-currency-text")).startsWith(QStringLiteral("JPY")); }))
        << labelText(QStringLiteral("withdrawal-currency-text")).toStdString();
    ASSERT_TRUE(type(QStringLiteral("withdrawal-name"), QStringLiteral("Road First")));
    ASSERT_TRUE(type(QStringLiteral("withdrawal-bank1"), QStringLiteral("0001")));  // bank code
    ASSERT_TRUE(type(QStringLiteral("withdrawal-bank2"), QStringLiteral("001")));   // branch code
    ASSERT_TRUE(type(QStringLiteral("withdrawal-bank3"), QStringLiteral("1234567")));
    ASSERT_NO_FATAL_FAILURE(typeAddress());
    ASSERT_NO_FATAL_FAILURE(submitWithdrawal());
    ASSERT_TRUE(pump([&] { return withdrawals() == 2; }))
        << "rows: " << labelTexts(QStringLiteral("wallet-row-title")).join(u'|').toStdString();
    sent = sim.requests(QStringLiteral("PUT"), wallet);
    ASSERT_EQ(sent.size(), 2u) << sent.dump();
    body = Json::parse(sent[1].value("body", ""), nullptr, false);
    EXPECT_EQ(body.value("target_currency", ""), "JPY") << body.dump();
    EXPECT_EQ(body.value("account", ""), "0001 001 1234567");
    EXPECT_EQ(body.value("name", ""), "Road First");
}
