#pragma once

#include "app/shop/checkout/checkout_flow.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLineEdit;

namespace nimbara {
class CheckoutScreen;
}  // namespace nimbara

namespace nimbara::sim {
class Simulator;
}  // namespace nimbara::sim

namespace nimbara::screens {

class Stage;
class SimulatedService;

// A signed-in guest of the in-process simulator whose card payments go to the
// simulator's card provider stand-in and whose payment pages open nowhere. Each
// state opens the checkout afresh over it; what a state held or changed is undone
// when its picture is taken.
class CheckoutFixture {
public:
    explicit CheckoutFixture(Stage& stage);
    ~CheckoutFixture();
    CheckoutFixture(const CheckoutFixture&) = delete;
    CheckoutFixture& operator=(const CheckoutFixture&) = delete;

    sim::Simulator& simulator();

    // Opens the checkout of the Monthly plan (A$9.99) with `balance` cents in the
    // wallet and waits for its order.
    CheckoutScreen& open(std::optional<double> balance = std::nullopt, bool phone = false);
    CheckoutScreen& screen() const;
    CheckoutFlow& flow() const;

    void choose(const QString& method);
    // The primary button, and the wait for what it sent.
    void pay();
    void applyPromo(const QString& code);
    // Typed key by key, through the fields' formatters.
    void typeCard(const QString& number, const QString& expiry, const QString& cvc);
    static void type(QLineEdit* field, const QString& text);
    // Holds the simulator's answer to the next such request until the picture is
    // taken; the state waits until it arrived.
    void holdAnswer(const QString& method, const QString& path);

private:
    Stage& stage_;
    SimulatedService& service_;
    QPointer<CheckoutScreen> screen_;
};

}  // namespace nimbara::screens
