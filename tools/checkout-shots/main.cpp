// nimbara-checkout-shots DIR [--locale TAG] [--only NAME]: one PNG per checkout stage,
// theme and design size, named checkout-STATE-TAG-THEME-WxH.png. The sheet runs over
// a signed-in guest of an in-process simulator, its clock the manual one.
//
// Each state is a function of a stage (the window, the clock, the waits, the account
// holder and the simulator), as the scenes of the one screenshot program are.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shop/checkout/card_form.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/checkout/payment_methods_view.h"
#include "app/shop/checkout/promo_section.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "platform/seams/url_launcher.h"
#include "simulator/card_provider.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/support/sim_endpoint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace nimbara;

namespace {

// The window sizes to draw, in logical pixels. Each one sets both the window and the responsive
// metrics, and it ends up as the WxH of the file name. With the two themes, every state gives 2 x
// 3 = 6 pictures.
const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

class QuietHaptics final : public Haptics {
public:
    void play(HapticFeedback) override {}
};
class NoBrowser final : public UrlLauncher {
public:
    // Answers true without opening anything, so the caller sees a launch that worked while no
    // browser comes up over the run.
    QCoro::Task<bool> launch(const QUrl&) override { co_return true; }
};

// What a state works with.
class ShotStage {
public:
    // Holds references and owns nothing. The clock, simulator and holder are declared before the
    // stage in main, so they outlive it.
    ShotStage(ManualClock& clock, sim::Simulator& sim, ApiProvider& holder) : clock_(clock), sim_(sim), holder_(holder) {}

    QWidget* window() const { return window_; }
    ManualClock& clock() { return clock_; }
    sim::Simulator& sim() { return sim_; }
    ApiProvider& holder() { return holder_; }
    // Null until open() has run for the current picture. main uses that to tell whether there is a
    // flow to abandon.
    CheckoutScreen* screen() const { return screen_; }

    // Runs the event loop (requests take real time) and moves the clock over the
    // sheet's moves and the request routine's short pauses, until `done`.
    void waitUntil(const std::function<bool()>& done, const char* what) {
        // The limit below is measured in real time, because the manual clock may stand still for
        // the whole wait.
        QElapsedTimer spent;
        spent.start();
        QEventLoop loop;
        while (!done() && spent.elapsed() < 15'000) {
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            // With more requests in flight than the simulator is holding back, an answer is still
            // on its way in real time, and moving the clock now could run a timer ahead of it.
            // Example: 2 in flight and 1 held keeps the clock still, while 1 in flight and 1 held
            // lets it move.
            if (done() || sharedHttpClient()->inFlight() > sim_.heldRequests()) continue;
            const qint64 next = clock_.nextDueIn();
            // Only short waits are skipped over. A timer due in 200 ms is run at once, one due in
            // 3000 ms is left alone, so a longer wait in the flow has to be passed with advance().
            if (next >= 0 && next <= 250) clock_.advance(next);
        }
        // Running out of time only prints a line; nothing is thrown. The caller carries on and the
        // picture shows whatever has been reached.
        if (!done()) std::fprintf(stderr, "never reached: %s\n", what);
    }
    // Moves the clock a frame at a time.
    void advance(qint64 ms) {
        // Whole frames are used, so the time is rounded up to a multiple of 16: 400 is exactly 25
        // frames, but 3000 takes 188 frames and moves the clock by 3008.
        for (qint64 moved = 0; moved < ms; moved += 16) {
            clock_.advance(16);
            // Several passes for each frame, since handling one event can post another, such as a
            // layout request or a repaint.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        }
    }

    // Opens the checkout of the Monthly plan (A$9.99) and waits for its order.
    CheckoutScreen& open(std::optional<double> balance = std::nullopt, bool phone = false) {
        CheckoutFlow::Ports ports;
        ports.holder = &holder_;
        ports.mobilePlatform = phone;
        const Json plan{{"id", "2"}, {"name", "Monthly"}, {"apple_sku", "HARBELLOWPLANMON"}};
        // The price is 999, so a balance of 500 falls short of it and one of 2000 covers it.
        // Without a balance the flow gets an empty optional rather than zero.
        CheckoutScreen::open(window_, CheckoutFlow::Inputs{plan, 999, balance, 1}, ports);
        ModalSheet* sheet = ModalSheet::top(window_);
        // The sheet is looked up on the window instead of being taken from the call above. A
        // missing sheet or other content gives null here and ends the state with the exception
        // below, which main catches.
        screen_ = sheet ? qobject_cast<CheckoutScreen*>(sheet->content()) : nullptr;
        if (!screen_) throw std::runtime_error("no checkout sheet");
        // Both conditions matter: later steps act on the order, and the "leaving" state reads its
        // id directly.
        waitUntil([this] { return screen_->flow().orderId().has_value() && !screen_->flow().busy(); }, "the order");
        advance(400);
        return *screen_;
    }
    void choose(const QString& method) { screen_->flow().selectMethod(method); }
    void pay() {
        // What this does depends on where the flow stands. With "card" chosen the first pay()
        // leads to the card form, and a second one after typeCard() submits it.
        screen_->flow().primaryAction();
        // Waits for the flow to stop being busy. A state that wants the busy look must call
        // primaryAction() itself, or it would sit here until the time limit.
        waitUntil([this] { return !screen_->flow().busy(); }, "the payment");
    }
    // Types into a field key by key, through its formatters.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        // insert() adds at the cursor, so a field that already holds text is added to and not
        // replaced. An empty text types nothing but still moves the focus to the field.
        for (const QChar c : text) field->insert(QString(c));
    }
    void applyPromo(const QString& code) {
        type(screen_->methodsView()->promo()->field(), code);
        screen_->flow().applyPromoCode();
        // Ends when the check is over, whether the code was taken or refused, so the applied and
        // the error state share this step.
        waitUntil([this] { return !screen_->flow().promoBusy(); }, "the promo check");
    }
    // Needs the card form on screen, so choose("card") and pay() come first. The focus ends on the
    // CVC field, even when `cvc` is empty.
    void typeCard(const QString& number, const QString& expiry, const QString& cvc) {
        type(screen_->cardForm()->numberField(), number);
        type(screen_->cardForm()->expiryField(), expiry);
        type(screen_->cardForm()->cvcField(), cvc);
    }

    void begin(QWidget* window) {
        window_ = window;
        // Forgets the previous picture's screen, which went with its window, so screen() cannot
        // hand out a stale pointer before open() sets the new one.
        screen_ = nullptr;
    }

private:
    ManualClock& clock_;
    sim::Simulator& sim_;
    ApiProvider& holder_;
    QWidget* window_ = nullptr;
    CheckoutScreen* screen_ = nullptr;
};

// One picture subject. The name goes into the file name and is what --only is compared with;
// `enter` takes a fresh stage and returns once the wanted state is on screen.
struct SceneState {
    QString name;
    std::function<void(ShotStage&)> enter;
};

const QString kPaymentPath = sim::Simulator::api(QStringLiteral("/payment"));

// Each state opens its own checkout, because main gives it a new window every time. main also
// resets the distribution channel and the simulator's control before each picture, so a state may
// change either without putting it back.
std::vector<SceneState> checkoutStates() {
    return {
        {QStringLiteral("select-method"), [](ShotStage& s) { s.open(500); }},
        {QStringLiteral("select-method-chosen"),
         [](ShotStage& s) {
             s.open(500);
             s.choose(QStringLiteral("card"));
         }},
        {QStringLiteral("promo-applied"),
         [](ShotStage& s) {
             s.open(500);
             s.applyPromo(QStringLiteral("HALFHALF"));
             s.choose(QStringLiteral("balance"));
         }},
        {QStringLiteral("promo-error"),
         [](ShotStage& s) {
             s.open();
             s.applyPromo(QStringLiteral("ab12"));
         }},
        {QStringLiteral("store-build"),
         [](ShotStage& s) {
             // Set before the sheet opens, so the checkout is built under this setting from the
             // start.
             setDirectDistribution(false);
             s.open(2000);
             s.choose(QStringLiteral("apple"));
         }},
        {QStringLiteral("processing"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("alipay"));
             // The hold has to be in place before the payment is sent, otherwise the answer could
             // come through and end the busy stage.
             s.sim().hold(QStringLiteral("POST"), kPaymentPath);
             s.screen()->flow().primaryAction();
             // Waits until the simulator really holds the answer, so the picture is taken with the
             // request sent and unanswered.
             s.waitUntil([&s] { return s.sim().heldAnswers() == 1; }, "the held payment");
         }},
        {QStringLiteral("card-input"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
         }},
        {QStringLiteral("card-typing"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             ShotStage::type(s.screen()->cardForm()->numberField(), QStringLiteral("4"));
         }},
        {QStringLiteral("card-filled"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             s.typeCard(QStringLiteral("4242424242424242"), QStringLiteral("1240"), QStringLiteral("123"));
         }},
        {QStringLiteral("card-amex"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             // The expiry stops after two digits and the CVC stays empty, which leaves a
             // half-filled form with the focus on its last field.
             s.typeCard(QStringLiteral("378282246310005"), QStringLiteral("08"), QString());
         }},
        {QStringLiteral("qr-code"),
         [](ShotStage& s) {
             s.open();
             s.applyPromo(QStringLiteral("SPRING10"));
             s.choose(QStringLiteral("alipay"));
             s.pay();
             // Time on this page is given by hand, since waitUntil() does not step over waits
             // longer than 250 ms.
             s.advance(3'000);
         }},
        {QStringLiteral("qr-code-wechat"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("wechat_pay"));
             s.pay();
         }},
        {QStringLiteral("redirecting"),
         [](ShotStage& s) {
             // The empty balance is passed only to reach the second argument, which marks the
             // platform as a mobile one.
             s.open(std::nullopt, true);
             s.choose(QStringLiteral("klarna"));
             s.pay();
             s.advance(4'000);
         }},
        {QStringLiteral("polling"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             s.typeCard(QString::fromLatin1(sim::CardProvider::kChargeFailsCard), QStringLiteral("1240"), QStringLiteral("123"));
             s.pay();
             s.advance(5'000);
         }},
        {QStringLiteral("success"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             s.typeCard(QStringLiteral("4242424242424242"), QStringLiteral("1240"), QStringLiteral("123"));
             s.pay();
         }},
        {QStringLiteral("error"),
         [](ShotStage& s) {
             s.open();
             s.choose(QStringLiteral("card"));
             s.pay();
             s.typeCard(QString::fromLatin1(sim::CardProvider::kDeclinedCard), QStringLiteral("1240"), QStringLiteral("123"));
             s.pay();
         }},
        {QStringLiteral("leaving"),
         [](ShotStage& s) {
             s.open();
             // The path contains the order's id, so this can only follow open(). It comes before
             // leave(), whose request it has to catch.
             s.sim().hold(QStringLiteral("DELETE"), sim::Simulator::api(QStringLiteral("/order/") + *s.screen()->flow().orderId()));
             s.screen()->leave();
             s.waitUntil([&s] { return s.sim().heldAnswers() == 1; }, "the held cancellation");
         }},
        {QStringLiteral("coming-soon"),
         [](ShotStage& s) {
             s.open();
             // Scripted after open() and before pay(): the order is already made, and the payment
             // request is the one that gets this answer.
             s.sim().script(QStringLiteral("POST"), kPaymentPath,
                            sim::ScriptedAnswer::envelope(400, QStringLiteral("Invalid payment_method: must be one of card"),
                                                          std::nullopt, 400));
             s.choose(QStringLiteral("alipay"));
             s.pay();
             s.advance(800);
         }},
    };
}

}  // namespace

// Returns 2 when DIR is missing, 0 when at least one picture was saved and 1 when none was. A name
// for --only that matches no state therefore ends with 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: nimbara-checkout-shots DIR [--locale TAG] [--only NAME]\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int at = args.indexOf(QStringLiteral("--locale"));
    // A missing option gives -1, and an option in last place has no value; both fall back to "en".
    // In "DIR --locale ar" the option is at 2 of 4 arguments, so the tag is read at 3.
    const QString tag = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("en");
    const int onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt > 0 && onlyAt + 1 < args.size() ? args.at(onlyAt + 1) : QString();
    AppLocalizations::setCurrent(LocaleId::fromTag(tag));
    // A right-to-left tag mirrors every window made after this.
    QApplication::setLayoutDirection(QLocale(tag).textDirection());
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    QDir().mkpath(dir);

    // Keeps the run's preferences apart from the user's own. The directory is deleted when this
    // object goes, so it has to live as long as main.
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    (void)Preferences::open();
    registerPlugin<Haptics>(std::make_shared<QuietHaptics>());
    registerPlugin<UrlLauncher>(std::make_shared<NoBrowser>());
    // Set up before the simulator and the client, so that the waits of both run on the manual
    // clock.
    ScopedManualClock clock;
    sim::Simulator sim;
    sim.start();
    BuildSettings::current().extraCaFile = sim.caFile();
    BuildSettings::current().cardProviderUrl = sim::CardProvider::baseUrl(sim);
    // Makes the shared client anew after the build settings have been filled in, so that it
    // accepts the simulator's certificate.
    resetSharedHttpClient();
    ApiClient client;
    client.setEndpointSource(std::make_shared<tools::SimEndpoint>(sim.apiBaseUrl()));
    client.applyRoomId();
    ApiService service(client);
    ApiProvider holder(service);
    ShotStage stage(clock.clock, sim, holder);
    bool signedIn = false;
    // The lambda captures nothing on purpose. It is a temporary that is gone after this statement
    // while its coroutine runs on, so the coroutine may only use its parameters, which refer to
    // variables of main.
    [](ApiProvider& h, bool& out) -> QCoro::Task<> { out = co_await h.createGuestSilently(); }(holder, signedIn);
    stage.waitUntil([&] { return signedIn; }, "a guest account");
    // Done after the sign-in, since the guest's account must exist first. The amount matches the
    // 500 that several states hand to open().
    for (auto& [id, account] : sim.state<sim::ServiceState>().accounts) account.balance = 500;

    int written = 0;
    for (const SceneState& state : checkoutStates()) {
        if (!only.isEmpty() && state.name != only) continue;
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            for (QSize size : kSizes) {
                // Undoes what the previous state may have changed: the "store-build" setting here,
                // holds and scripted answers on the next line.
                setDirectDistribution(true);
                sim.resetControl();
                AppTheme::setCurrent(*theme);
                // Theme and metrics are set before any widget is made, so that widgets which read
                // them while being built get the right values.
                ResponsiveMetrics::init(size.width(), size.height());
                auto window = std::make_unique<QWidget>();
                AppTheme::apply(window.get(), *theme);
                window->setAutoFillBackground(true);
                ProviderScope::attach(window.get(), &holder);
                window->resize(size);
                window->show();
                stage.begin(window.get());
                try {
                    state.enter(stage);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(state.name), e.what());
                    // Gives up this size only; the remaining sizes, themes and states are still
                    // drawn.
                    continue;
                }
                stage.advance(400);
                // For example DIR/checkout-success-en-dark-390x844.png.
                const QString file = QStringLiteral("%1/checkout-%2-%3-%4-%5x%6.png")
                                         .arg(dir, state.name, tag, theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                // The format follows from the .png suffix. A picture that could not be saved is
                // left out of the count.
                if (window->grab().save(file)) ++written;
                // The next picture starts afresh: whatever is open goes, its order with it.
                sim.release();
                if (CheckoutScreen* open = stage.screen()) open->flow().abandon();
                stage.advance(400);
                window.reset();
                // Answers of this picture must not arrive during the next one. The held ones were
                // released above, otherwise this wait could only run into its limit.
                stage.waitUntil([&] { return sharedHttpClient()->inFlight() == 0; }, "the requests' end");
            }
        }
    }
    std::printf("%d pictures in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
