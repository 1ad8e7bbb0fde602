// nimbara-checkout-try --api https://127.0.0.1:18443/v1 --ca sim-ca.pem --card-provider https://127.0.0.1:18443/card-provider
//     [--size 390x844] [--dark]
// A stand-in for the shop page: signs in a new guest, shows its membership and wallet,
// and opens the checkout sheet for a plan when its "Buy" button is pressed. Each
// outcome is printed on stdout ("result: ..."), with the membership after it.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shell/settings/preference_store.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/plans/format_money.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/device_identity.h"
#include "platform/seams/haptics.h"
#include "platform/seams/package_info.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/url_launcher.h"
#include "tools/support/sim_endpoint.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace nimbara;

namespace {

// Shows what the holder knows and starts purchases. It refers to the holder without owning it, so
// the holder must outlive the page.
class Page : public QWidget {
public:
    explicit Page(ApiProvider& holder) : holder_(holder) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("try-status"));
        status_->setWordWrap(true);
        column->addWidget(status_);
        plans_ = new QVBoxLayout;
        column->addLayout(plans_);
        column->addStretch(1);
        // With the page as context the connection ends when the page is destroyed.
        connect(&holder_, &ApiProvider::changed, this, [this] { show(); });
    }

    // Refreshes the texts and, once, makes the buttons. It hides QWidget::show(), so calling it on
    // a Page does not make the widget visible; that happens through the window around it.
    void show() {
        // The membership may be absent, not an object, or without a text as its date. In each of
        // these cases "-" is shown.
        const std::optional<Json>& membership = holder_.membership();
        const QString until = membership && membership->is_object() && membership->contains("expired_at") &&
                                      (*membership)["expired_at"].is_string()
                                  ? QString::fromStdString((*membership)["expired_at"].get<std::string>())
                                  : QStringLiteral("-");
        status_->setText(QStringLiteral("Membership until: %1\nWallet: %2")
                             .arg(until, formatMoney(double(holder_.availableBalance()))));
        // The buttons are built from the first product list that yields one. Later calls stop
        // here, so a changed list does not alter buttons already on the page.
        if (plans_->count() > 0 || !holder_.products().is_array()) return;
        for (const Json& plan : holder_.products()) {
            if (!plan.is_object()) continue;
            const double price = plan.value("price", 0.0);
            auto* buy = new QPushButton(QStringLiteral("Buy %1 (%2)")
                                            .arg(QString::fromStdString(plan.value("name", std::string())), formatMoney(price)),
                                        this);
            // dump() writes the id as JSON, so the kind of id shows in the name: the number 2
            // gives buy-2, the string "2" gives buy-"2" with its quotes.
            buy->setObjectName(QStringLiteral("buy-") + QString::fromStdString(plan.value("id", Json("")).dump()));
            buy->setMinimumHeight(40);
            // Plan and price are captured by value, because the holder's product list may be
            // replaced before the button is pressed.
            connect(buy, &QPushButton::clicked, this, [this, plan, price] { purchase(plan, price); });
            plans_->addWidget(buy);
        }
    }

private:
    // Runs on after the click handler has returned, so the parameters are taken by value and live
    // in the coroutine's own frame.
    QCoro::Task<> purchase(Json plan, double price) {
        // Turns null if the page is destroyed during one of the waits. Every co_await is followed
        // by a check before a member is touched.
        const QPointer<Page> self(this);
        // The wallet as it is now, as the shop reads it when it opens the checkout.
        co_await holder_.loadWallet();
        if (!self) co_return;
        show();
        const std::optional<double> balance = double(holder_.availableBalance());
        auto opened = CheckoutScreen::open(this, CheckoutFlow::Inputs{plan, price, balance, 1});
        const std::optional<QVariantMap> result = co_await std::move(opened);
        if (!self) co_return;
        // An empty result prints "none". The byte array behind constData() lives until the end of
        // this statement, which is long enough for printf.
        std::printf("result: %s\n", result ? QJsonDocument::fromVariant(*result).toJson(QJsonDocument::Compact).constData()
                                           : "none");
        // Membership and wallet are both read again before the texts are refreshed, so the line
        // printed below shows the account after the checkout.
        co_await holder_.refreshMembership();
        if (!self) co_return;
        co_await holder_.loadWallet();
        if (!self) co_return;
        show();
        // The label has two lines; joining them with "; " keeps the output at one line for each
        // purchase.
        std::printf("membership: %s\n", qPrintable(status_->text().replace(u'\n', QStringLiteral("; "))));
        // Output into a pipe is buffered, so without the flush a program reading it would get the
        // lines late.
        std::fflush(stdout);
    }

    ApiProvider& holder_;
    QLabel* status_;
    QVBoxLayout* plans_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("api"), QStringLiteral("The service's API address."), QStringLiteral("url")});
    options.addOption({QStringLiteral("ca"), QStringLiteral("The simulator's CA (PEM)."), QStringLiteral("path")});
    options.addOption({QStringLiteral("card-provider"), QStringLiteral("The card provider's address."), QStringLiteral("url")});
    options.addOption({QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"), QStringLiteral("390x844")});
    options.addOption({QStringLiteral("dark"), QStringLiteral("Dark theme.")});
    options.process(app);
    // "390x844" becomes "390" and "844". A part that is missing or not a number counts as 0 where
    // the window is resized.
    const QStringList size = options.value(QStringLiteral("size")).split(u'x');

    // A new, empty place for the preferences on every start, removed at exit; the user's own are
    // not used.
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    Preferences* prefs = nullptr;
    // The coroutine fills `prefs` through its reference parameter. app.exec() has not started yet,
    // so the loop below runs the events until the pointer is set.
    [](Preferences*& out) -> QCoro::Task<> { out = co_await Preferences::open(); }(prefs);
    while (!prefs) QCoreApplication::processEvents();
    registerPlugin(DeviceIdentity::createDefault());
    registerPlugin(PackageInfo::createDefault());
    registerPlugin(Haptics::createDefault());
    registerPlugin(UrlLauncher::createDefault());
    setDirectDistribution(true);
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    // Both settings go in before the shared client is reset, so that the new client is made with
    // them.
    BuildSettings::current().extraCaFile = options.value(QStringLiteral("ca"));
    BuildSettings::current().cardProviderUrl = options.value(QStringLiteral("card-provider"));
    resetSharedHttpClient();

    ApiClient client;
    client.setEndpointSource(std::make_shared<tools::SimEndpoint>(options.value(QStringLiteral("api"))));
    client.applyRoomId();
    ApiService service(client);
    // `prefs` is not null here, because the loop above does not end before it is set.
    service.setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
    ApiProvider holder(service);

    const AppTheme& theme = options.isSet(QStringLiteral("dark")) ? AppTheme::dark() : AppTheme::light();
    AppTheme::setCurrent(theme);
    // Declared after the holder and so destroyed before it, together with the page, which the
    // layout makes its child.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Checkout try"));
    AppTheme::apply(&window, theme);
    window.setAutoFillBackground(true);
    ProviderScope::attach(&window, &holder);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new Page(holder);
    layout->addWidget(page);
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.move(0, 0);
    window.show();
    // Called once the window has its size, since the metrics are taken from the window itself.
    ResponsiveMetrics::init(&window);

    // Starts at once and continues inside app.exec() whenever it has to wait. It captures nothing,
    // as the lambda itself is gone after this statement. A failed sign-in is printed and the
    // loading is still tried.
    [](ApiProvider& h, Page* p) -> QCoro::Task<> {
        const bool guest = co_await h.createGuestSilently();
        std::printf("guest: %s\n", guest ? "signed in" : "failed");
        co_await h.loadProducts();
        co_await h.refreshMembership();
        co_await h.loadWallet();
        // Called before "ready" is printed, so a script that waits for that line finds the buttons
        // if products were loaded.
        p->show();
        std::printf("ready\n");
        std::fflush(stdout);
    }(holder, page);
    return app.exec();
}
