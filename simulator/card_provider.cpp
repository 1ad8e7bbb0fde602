/*
 * Turns a card form into a single-use token and later gives that token up to whoever charges it. A
 * token request is checked in a fixed order: key, number, expiry, security code, then the declined
 * test card; the first failure decides the answer. A card that passes is stored in the simulator's
 * `CardProvider` state with the charge outcome its number stands for. `takeToken` reads that same
 * state, so the outcome is settled when the token is issued and only revealed when it is spent.
 */
#include "simulator/card_provider.h"

#include "simulator/simulator.h"

#include <QDate>
#include <QRegularExpression>
#include <QMap>
#include <QUrl>

namespace nimbara::sim {

namespace {

Json cardError(const char* message, const char* code) {
    Json error = Json::object();
    error["message"] = message;
    error["type"] = "card_error";
    error["code"] = code;
    Json body = Json::object();
    body["error"] = std::move(error);
    return body;
}

// Walks from the last digit and doubles every second one. For 4100000000000019 that gives 9 + 2 +
// 1 + 8 = 20, which passes.
bool luhn(const QString& digits) {
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int value = digits[i].unicode() - u'0';
        // A doubled value above 9 counts as its digit sum: 7 becomes 14, then 5.
        if (doubled && (value *= 2) > 9) value -= 9;
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

SimResponse createToken(const SimRequest& request, Simulator& sim) {
    CardProvider& provider = sim.state<CardProvider>();
    // A request without a bearer token compares unequal as well, so it gets the same 401.
    if (request.bearerToken() != QString::fromLatin1(CardProvider::kPublishableKey)) {
        Json body = Json::object();
        body["error"] = Json::object({{"message", "Invalid API Key provided"}, {"type", "invalid_request_error"}});
        return SimResponse::json(401, body);
    }
    // application/x-www-form-urlencoded: name=value pairs, percent-encoded, "+" for a blank.
    QMap<QString, QString> form;
    for (const QByteArray& pair : request.body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // A skipped or absent field later reads as empty text, which fails the check for that
        // field.
        if (equals < 0) continue;
        // "+" is replaced before percent-decoding; the other way round, a "%2B" sent for a real
        // plus would become a blank.
        const auto decode = [](QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); };
        form.insert(decode(pair.left(equals)), decode(pair.mid(equals + 1)));
    }
    const auto field = [&form](const char* name) { return form.value(QString::fromLatin1(name)); };
    const QString number = field("card[number]");
    const QString cvc = field("card[cvc]");
    bool monthOk = false;
    bool yearOk = false;
    const int month = field("card[exp_month]").toInt(&monthOk);
    const int year = field("card[exp_year]").toInt(&yearOk);
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]{12,19}$"));
    // The pattern goes first because an empty number has the sum 0 and would pass `luhn`.
    if (!digitsOnly.match(number).hasMatch() || !luhn(number))
        return SimResponse::json(402, cardError("Your card number is incorrect.", "incorrect_number"));
    const QDate today = QDate::currentDate();
    // A card is good through its expiry month. The year needs four digits: 30 is below the current
    // year and is refused.
    if (!monthOk || !yearOk || month < 1 || month > 12 || year < today.year() ||
        (year == today.year() && month < today.month()))
        return SimResponse::json(402, cardError("Your card's expiration date is invalid.", "invalid_expiry"));
    const int cvcLength = (number.startsWith(QStringLiteral("34")) || number.startsWith(QStringLiteral("37"))) ? 4 : 3;
    if (cvc.size() != cvcLength) return SimResponse::json(402, cardError("Your card's security code is invalid.", "invalid_cvc"));
    if (number == QLatin1String(CardProvider::kDeclinedCard))
        return SimResponse::json(402, cardError("Your card was declined.", "card_declined"));

    CardProvider::Token token;
    if (number == QLatin1String(CardProvider::kChargeFailsCard)) token.charge = CardProvider::Charge::fails;
    if (number == QLatin1String(CardProvider::kChargeRedirectsCard)) token.charge = CardProvider::Charge::redirects;
    token.last4 = number.right(4);
    // Counts up before use, so the first id is tok_sim000001.
    const QString id = QStringLiteral("tok_sim%1").arg(++provider.issued, 6, 10, QLatin1Char('0'));
    provider.tokens[id] = token;
    Json card = Json::object();
    card["last4"] = stdString(token.last4);
    card["exp_month"] = month;
    card["exp_year"] = year;
    Json body = Json::object();
    body["id"] = stdString(id);
    body["object"] = "token";
    body["card"] = std::move(card);
    body["used"] = false;
    return SimResponse::json(200, body);
}

}  // namespace

QString CardProvider::baseUrl(const Simulator& simulator) { return simulator.baseUrl() + QString::fromLatin1(kPrefix); }

std::optional<CardProvider::Charge> CardProvider::takeToken(const QString& id) {
    const auto found = tokens.find(id);
    if (found == tokens.end() || found->second.used) return std::nullopt;
    // Marked before the outcome is known to the caller, so a token whose charge fails is spent
    // too.
    found->second.used = true;
    return found->second.charge;
}

void registerCardProviderRoutes(Simulator& simulator) {
    simulator.route(QStringLiteral("POST"), CardProvider::tokenPath(), createToken);
}

}  // namespace nimbara::sim
