#pragma once

#include <QString>

#include <map>
#include <optional>

namespace nimbara::sim {

class Simulator;

// The card provider beside the service: its token request, POST
// "<prefix>/v1/tokens" with the form fields card[number], card[exp_month],
// card[exp_year] and card[cvc] and "Authorization: Bearer <publishable key>", as the
// app sends it straight from the card form. It answers 200 {"id": "tok_...", ...},
// 402 {"error": {"message"}} for a card it refuses, 401 for a key it does not know.
// Other answers (500 without JSON, 200 without an id, silence) are scripted with
// Simulator::script on tokenPath().
//
// Cards (any future expiry and a CVC of the brand's length):
//   kDeclinedCard        refused at the token request: "Your card was declined."
//   kChargeFailsCard     a token, but the service's charge fails (payment "failed")
//   kChargeRedirectsCard a token; the charge waits for the card holder's bank page
//   any other Luhn-valid number: a token the service charges at once.
struct CardProvider {
    static constexpr const char* kPrefix = "/card-provider";
    static constexpr const char* kDeclinedCard = "4100000000000019";
    static constexpr const char* kChargeFailsCard = "4100000000000027";
    static constexpr const char* kChargeRedirectsCard = "4100000000000035";
    // The key the service hands out with every order (Base64 of it in "pk").
    static constexpr const char* kPublishableKey = "pk_test_nimbara_simulated";

    enum class Charge { succeeds, fails, redirects };
    struct Token {
        Charge charge = Charge::succeeds;
        QString last4;
        bool used = false;
    };

    // "https://127.0.0.1:<port>/card-provider": the card provider address of the build.
    static QString baseUrl(const Simulator& simulator);
    static QString tokenPath() { return QString::fromLatin1(kPrefix) + QStringLiteral("/v1/tokens"); }

    // Takes a token once: its charge, or none for a token never issued or used before.
    std::optional<Charge> takeToken(const QString& id);

    std::map<QString, Token> tokens;
    int issued = 0;
};

void registerCardProviderRoutes(Simulator& simulator);

}  // namespace nimbara::sim
