/*
 * Opens the checkout sheet on a simulated service and drives it the way a buyer would, by choosing
 * a method, typing, applying a code and paying. The constructor makes what the whole scene shares:
 * a guest account, silent plug-ins and the card provider's address. open() starts each state and
 * has to come before the other steps, which reach the flow through the sheet it found. The steps
 * that wait for the service move the stage's clock until the flow is no longer busy, while
 * holdAnswer() stops the clock to picture a request still out.
 */
#include "tools/screens/scenes/shop/checkout_fixture.h"

#include "app/shell/settings/distribution_channel.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shop/checkout/card_form.h"
#include "app/shop/checkout/checkout_screen.h"
#include "app/shop/checkout/payment_methods_view.h"
#include "app/shop/checkout/promo_section.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/url_launcher.h"
#include "simulator/card_provider.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/scratch_preferences.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QLineEdit>

#include <nlohmann/json.hpp>

namespace nimbara::screens {

namespace {

class QuietHaptics final : public Haptics {
public:
    void play(HapticFeedback) override {}
};

// A payment page opened from a picture goes nowhere.
class NoBrowser final : public UrlLauncher {
public:
    // Reports success, so the caller carries on as if the page had opened.
    QCoro::Task<bool> launch(const QUrl&) override { co_return true; }
};

// Ends what a state left going once its picture is taken: held answers go out (to a
// checkout that is gone) and the next state starts in the direct build.
class StateEnd {
public:
    // Keeps only a reference, so the simulator has to outlive the state.
    explicit StateEnd(sim::Simulator& simulator) : simulator_(simulator) {}
    ~StateEnd() {
        simulator_.release();
        setDirectDistribution(true);
    }
    StateEnd(const StateEnd&) = delete;
    StateEnd& operator=(const StateEnd&) = delete;

private:
    sim::Simulator& simulator_;
};

}  // namespace

CheckoutFixture::CheckoutFixture(Stage& stage) : stage_(stage), service_(stage.fixture<SimulatedService>()) {
    // The guest's tokens are kept for every state of the scene.
    stage.fixture<ScratchPreferences>();
    registerPlugin<Haptics>(std::make_shared<QuietHaptics>());
    registerPlugin<UrlLauncher>(std::make_shared<NoBrowser>());
    BuildSettings::current().cardProviderUrl = sim::CardProvider::baseUrl(simulator());
    setDirectDistribution(true);
    ApiProvider& holder = service_.holder();
    // An account already signed in is kept; only without one is a guest made, and a failure ends
    // the scene here.
    if (!holder.isSignedIn() && !stage.await(holder.createGuestSilently(), QStringLiteral("a guest account")))
        throw SceneFailure(QStringLiteral("the simulator made no guest account"));
}

// The address leads to this scene's simulator, so it is not left behind in the shared settings.
CheckoutFixture::~CheckoutFixture() { BuildSettings::current().cardProviderUrl.clear(); }

sim::Simulator& CheckoutFixture::simulator() { return service_.simulator(); }

// Without a balance the accounts on the service are set to 0, but the flow is handed the empty
// value itself, so it can tell an unknown balance from a zero one.
CheckoutScreen& CheckoutFixture::open(std::optional<double> balance, bool phone) {
    // Held answers and special behaviour set by an earlier state are dropped before this one sends
    // anything.
    simulator().release();
    simulator().resetControl();
    stage_.make<StateEnd>(simulator());
    for (auto& [id, account] : service_.state().accounts) account.balance = balance.value_or(0);
    stage_.provide(&service_.holder());
    QWidget* window = stage_.window();
    CheckoutFlow::Ports ports;
    ports.holder = &service_.holder();
    ports.mobilePlatform = phone;
    const Json plan{{"id", "2"}, {"name", "Monthly"}, {"apple_sku", "HARBELLOWPLANMON"}};
    CheckoutScreen::open(window, CheckoutFlow::Inputs{plan, 999, balance, 1}, ports);
    ModalSheet* sheet = ModalSheet::top(window);
    // Stays null when no sheet came up or the top one holds something else; both end in the
    // failure below.
    screen_ = sheet ? qobject_cast<CheckoutScreen*>(sheet->content()) : nullptr;
    if (!screen_) throw SceneFailure(QStringLiteral("no checkout sheet"));
    // The sheet shows before its order exists, so the state is ready only once there is an order
    // id and the flow is idle.
    stage_.advanceUntil([this] { return screen_ && flow().orderId().has_value() && !flow().busy(); },
                        QStringLiteral("the checkout's order"));
    stage_.advance(400);
    return *screen_;
}

// The other steps get at the sheet through here, so a step without an open one fails with a
// message instead of using a null pointer.
CheckoutScreen& CheckoutFixture::screen() const {
    if (!screen_) throw SceneFailure(QStringLiteral("the checkout sheet is gone"));
    return *screen_;
}

CheckoutFlow& CheckoutFixture::flow() const { return screen().flow(); }

void CheckoutFixture::choose(const QString& method) {
    flow().selectMethod(method);
    stage_.runEvents();
}

// Returns when the flow is idle again, whether the payment went through or was refused.
void CheckoutFixture::pay() {
    flow().primaryAction();
    stage_.advanceUntil([this] { return !flow().busy(); }, QStringLiteral("the payment"));
}

void CheckoutFixture::applyPromo(const QString& code) {
    type(screen().methodsView()->promo()->field(), code);
    flow().applyPromoCode();
    // The promo check has a busy flag of its own, apart from the one pay() waits on.
    stage_.advanceUntil([this] { return !flow().promoBusy(); }, QStringLiteral("the promo check"));
}

void CheckoutFixture::typeCard(const QString& number, const QString& expiry, const QString& cvc) {
    CardForm* form = screen().cardForm();
    // The sheet may have no card form at this moment, so the state has to bring it up before
    // typing.
    if (!form) throw SceneFailure(QStringLiteral("no card form"));
    type(form->numberField(), number);
    type(form->expiryField(), expiry);
    type(form->cvcField(), cvc);
}

void CheckoutFixture::type(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Inserted one character at a time, so the field's handlers see each step: "123" arrives as
    // "1", "12", "123". Text already in the field stays, unless it is selected.
    for (const QChar c : text) field->insert(QString(c));
}

// Call it before the step that sends the request, since the hold has to be in place when the
// request arrives. The next open() or the end of the state lets the answer go.
void CheckoutFixture::holdAnswer(const QString& method, const QString& path) {
    simulator().hold(method, path);
    // The clock stands while an answer is out, as it would for the request's time-out.
    stage_.awaitAnswers(1);
    stage_.holdClock();
}

}  // namespace nimbara::screens
