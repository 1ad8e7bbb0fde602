// The checkout sheet in each of its stages, over the simulator's guest.
#include "app/shell/settings/distribution_channel.h"
#include "app/shop/checkout/card_form.h"
#include "app/shop/checkout/checkout_screen.h"
#include "simulator/card_provider.h"
#include "simulator/simulator.h"
#include "tools/screens/scene.h"
#include "tools/screens/scenes/shop/checkout_fixture.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

// A card number that the card-filled and success states share. The states that need another
// outcome take their numbers from sim::CardProvider instead.
const QString kCard = QStringLiteral("4242424242424242");

// States that call this more than once rely on getting the same fixture each time, since choose()
// and applyPromo() act on the sheet that open() made.
CheckoutFixture& checkout(Stage& stage) { return stage.fixture<CheckoutFixture>(); }

// Built through Simulator::api(), so that a held or scripted answer is matched against the
// simulator's own form of the path.
QString paymentPath() { return sim::Simulator::api(QStringLiteral("/payment")); }

// The card form of a new order.
CheckoutFixture& cardForm(Stage& stage) {
    // The order of the steps matters: open() waits for the order, the method is chosen on that
    // order, and the first pay() leads to the card form. A state that submits a card therefore
    // fills the form and calls pay() a second time.
    CheckoutFixture& c = checkout(stage);
    c.open();
    c.choose(QStringLiteral("card"));
    c.pay();
    return c;
}

// Each state is a name and a function that brings the stage to it. The names end up in picture
// file names, so they must be unique within the scene and keep to lower case letters, digits and
// hyphens.
const SceneRegistration checkoutScene{
    {QStringLiteral("checkout"),
     {
         {QStringLiteral("select-method"), [](Stage& stage) { checkout(stage).open(500); }},
         {QStringLiteral("select-method-chosen"),
          [](Stage& stage) {
              // 500 cents against the plan's 999 (A$9.99): the wallet holds something, but less
              // than the undiscounted price.
              checkout(stage).open(500);
              checkout(stage).choose(QStringLiteral("card"));
          }},
         {QStringLiteral("promo-applied"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              // The promo code goes in before the method is chosen, so the choice is made on the
              // order as the code left it.
              c.open(500);
              c.applyPromo(QStringLiteral("HALFHALF"));
              c.choose(QStringLiteral("balance"));
          }},
         {QStringLiteral("promo-error"),
          [](Stage& stage) {
              checkout(stage).open();
              checkout(stage).applyPromo(QStringLiteral("ab12"));
          }},
         {QStringLiteral("store-build"),
          [](Stage& stage) {
              // Set before open(), so that the sheet is built as in a store build. The 2000 cents
              // in the wallet are more than the plan's 999.
              setDirectDistribution(false);
              checkout(stage).open(2000);
              checkout(stage).choose(QStringLiteral("apple"));
          }},
         {QStringLiteral("processing"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              c.open();
              c.choose(QStringLiteral("alipay"));
              // Must come before the button is pressed, because the hold catches the next matching
              // request.
              c.holdAnswer(QStringLiteral("POST"), paymentPath());
              // Presses the button through the flow and not through pay(): pay() also waits for
              // what it sent, and here the answer is held back on purpose.
              c.flow().primaryAction();
              // The request has to reach the simulator first; one held answer shows that the
              // payment is under way and can't finish before the picture.
              stage.waitUntil([&c] { return c.simulator().heldAnswers() == 1; }, QStringLiteral("the held payment"));
          }},
         {QStringLiteral("card-input"), [](Stage& stage) { cardForm(stage); }},
         {QStringLiteral("card-typing"),
          [](Stage& stage) { CheckoutFixture::type(cardForm(stage).screen().cardForm()->numberField(), QStringLiteral("4")); }},
         {QStringLiteral("card-filled"),
          [](Stage& stage) { cardForm(stage).typeCard(kCard, QStringLiteral("1240"), QStringLiteral("123")); }},
         {QStringLiteral("card-amex"),
          [](Stage& stage) { cardForm(stage).typeCard(QStringLiteral("378282246310005"), QStringLiteral("08"), QString()); }},
         {QStringLiteral("qr-code"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              c.open();
              c.applyPromo(QStringLiteral("SPRING10"));
              c.choose(QStringLiteral("alipay"));
              c.pay();
              // Lets 3'000 pass on the stage's clock, so the picture shows the code some way into
              // its wait and not at its first moment.
              stage.advance(3'000);
          }},
         {QStringLiteral("qr-code-wechat"),
          [](Stage& stage) {
              checkout(stage).open();
              checkout(stage).choose(QStringLiteral("wechat_pay"));
              checkout(stage).pay();
          }},
         {QStringLiteral("redirecting"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              // The wallet is left at its default and the `phone` flag is set; this is the one
              // checkout state here that passes it.
              c.open(std::nullopt, true);
              c.choose(QStringLiteral("klarna"));
              c.pay();
              stage.advance(4'000);
          }},
         {QStringLiteral("polling"),
          [](Stage& stage) {
              // cardForm() has already used the first pay() to reach the form, so the pay() below
              // is the one that submits the card.
              CheckoutFixture& c = cardForm(stage);
              c.typeCard(QString::fromLatin1(sim::CardProvider::kChargeFailsCard), QStringLiteral("1240"), QStringLiteral("123"));
              c.pay();
              stage.advance(5'000);
          }},
         {QStringLiteral("success"),
          [](Stage& stage) {
              CheckoutFixture& c = cardForm(stage);
              c.typeCard(kCard, QStringLiteral("1240"), QStringLiteral("123"));
              c.pay();
              // The sheet closes itself a moment after the success.
              stage.advance(300);
              // The runner still calls settle() after this function returns. Holding the clock at
              // 300 past the payment keeps that from running on to the moment when the sheet
              // closes.
              stage.holdClock();
          }},
         {QStringLiteral("error"),
          [](Stage& stage) {
              CheckoutFixture& c = cardForm(stage);
              c.typeCard(QString::fromLatin1(sim::CardProvider::kDeclinedCard), QStringLiteral("1240"), QStringLiteral("123"));
              c.pay();
          }},
         {QStringLiteral("leaving"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              c.open();
              // The path contains the order's id, which exists because open() waits for the order;
              // without that wait, orderId() could be empty when it is dereferenced. The hold must
              // also be in place before leave() sends the cancellation.
              c.holdAnswer(QStringLiteral("DELETE"), sim::Simulator::api(QStringLiteral("/order/") + *c.flow().orderId()));
              c.screen().leave();
              stage.waitUntil([&c] { return c.simulator().heldAnswers() == 1; }, QStringLiteral("the held cancellation"));
          }},
         {QStringLiteral("coming-soon"),
          [](Stage& stage) {
              CheckoutFixture& c = checkout(stage);
              c.open();
              // Scripted before pay(), so that the payment gets this refusal in place of the
              // simulator's own answer. Its message names card as the one accepted method, while
              // the state chooses alipay.
              c.simulator().script(QStringLiteral("POST"), paymentPath(),
                                   sim::ScriptedAnswer::envelope(400, QStringLiteral("Invalid payment_method: must be one of card"),
                                                                 std::nullopt, 400));
              c.choose(QStringLiteral("alipay"));
              c.pay();
              stage.advance(800);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
