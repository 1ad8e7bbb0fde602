/*
 * Holds the table of payout currencies and the catalogue keys of the inputs each one needs.
 * buildTable() fills it through row(), which sets the common defaults, and then adjusts AUD and
 * CNY; table() keeps the one built copy. displayOrder() arranges a copy for the picker, while
 * instruction() and text() turn codes and keys into words from the catalogue.
 */
#include "app/shop/withdrawal/withdrawal_currency.h"

#include "app/catalogue/app_localizations.h"

#include <algorithm>

namespace nimbara {

namespace {

struct Bank {
    const char* field;
    const char* hint;
};

// Fills the bank slots from the first on without gaps, which bankFieldCount() relies on. `bank`
// may hold at most three entries, since a fourth would index past `targets`. The postal keys set
// here are defaults that a caller can replace.
WithdrawalCurrency row(const char* code, const char* name, std::initializer_list<Bank> bank) {
    WithdrawalCurrency c;
    c.code = QLatin1String(code);
    c.name = QLatin1String(name);
    QString* targets[3][2] = {{&c.firstFieldKey, &c.firstHintKey},
                            {&c.secondFieldKey, &c.secondHintKey},
                            {&c.thirdFieldKey, &c.thirdHintKey}};
    int i = 0;
    for (const Bank& b : bank) {
        *targets[i][0] = QLatin1String(b.field);
        *targets[i][1] = QLatin1String(b.hint);
        ++i;
    }
    c.postalKey = QStringLiteral("postalCode");
    c.postalHintKey = QStringLiteral("enterPostalCode");
    return c;
}

std::vector<WithdrawalCurrency> buildTable() {
    const Bank bankCode{"bankCode", "bankCodeHint"};
    const Bank branchCode{"branchCode", "branchCodeHint"};
    const Bank account{"accountNumber", "accountNumberHint"};
    const Bank iban{"iban", "ibanHint"};
    std::vector<WithdrawalCurrency> t;
    t.push_back(row("HKD", "Hong Kong Dollar", {bankCode, account}));
    WithdrawalCurrency aud = row("AUD", "Australian Dollar", {{"bsb", "bsbHint"}, {"accountNumber", "accountNumberHintAud"}});
    // AUD uses the postal slot for the state and adds a postcode, so hasPostcode() becomes true
    // and the form places the two side by side.
    aud.postalKey = QStringLiteral("stateProvince");
    aud.postalHintKey = QStringLiteral("stateHint");
    aud.postcodeKey = QStringLiteral("postcode");
    aud.postcodeHintKey = QStringLiteral("postcodeHint");
    t.push_back(aud);
    WithdrawalCurrency cny = row("CNY", "Chinese Yuan", {{"alipayAccount", "alipayAccountHint"}});
    // Without an address, the payment account and the name are the inputs left. The postal keys
    // are cleared as well, so no key remains for a field that is not shown.
    cny.needsStreetAddress = false;
    cny.needsCityAndPostal = false;
    cny.postalKey.clear();
    cny.postalHintKey.clear();
    t.push_back(cny);
    t.push_back(row("EUR", "Euro (SEPA)", {iban}));
    t.push_back(row("GBP", "British Pound", {{"sortCode", "sortCodeHint"}, account}));
    t.push_back(row("USD", "US Dollar", {{"abaRouting", "abaRoutingHint"}, account}));
    t.push_back(row("JPY", "Japanese Yen", {bankCode, branchCode, account}));
    t.push_back(row("INR", "Indian Rupee", {{"ifsc", "ifscHint"}, account}));
    t.push_back(row("IDR", "Indonesian Rupiah", {bankCode, account}));
    t.push_back(row("MYR", "Malaysian Ringgit", {{"swiftCode", "swiftCodeHint"}, account}));
    t.push_back(row("THB", "Thai Baht", {bankCode, account}));
    t.push_back(row("VND", "Vietnamese Dong", {bankCode, branchCode, account}));
    t.push_back(row("PHP", "Philippine Peso", {bankCode, account}));
    t.push_back(row("TRY", "Turkish Lira", {iban}));
    t.push_back(row("PKR", "Pakistani Rupee", {iban}));
    t.push_back(row("SGD", "Singapore Dollar", {bankCode, account}));
    t.push_back(row("AED", "UAE Dirham", {iban}));
    t.push_back(row("MXN", "Mexican Peso", {{"clabe", "clabeHint"}}));
    t.push_back(row("CAD", "Canadian Dollar",
                    {{"institutionNumber", "institutionNumberHint"}, {"transitNumber", "transitNumberHint"}, account}));
    t.push_back(row("NZD", "New Zealand Dollar", {account}));
    t.push_back(row("BDT", "Bangladeshi Taka", {bankCode, branchCode, account}));
    return t;
}

}  // namespace

// Tests from the last slot down, because a filled third slot implies the two before it. The result
// is never below 1, even for a row without bank keys.
int WithdrawalCurrency::bankFieldCount() const {
    if (!thirdFieldKey.isEmpty()) return 3;
    if (!secondFieldKey.isEmpty()) return 2;
    return 1;
}

QString WithdrawalCurrency::title() const { return code + QStringLiteral(" - ") + name; }

const std::vector<WithdrawalCurrency>& WithdrawalCurrency::table() {
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static const std::vector<WithdrawalCurrency> rows = buildTable();
    return rows;
}

std::vector<WithdrawalCurrency> WithdrawalCurrency::displayOrder(std::vector<WithdrawalCurrency> rows) {
    // Works on the by-value parameter, so the shared table keeps its declared order. Equal codes
    // would stay in the order they came.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const WithdrawalCurrency& a, const WithdrawalCurrency& b) { return a.code < b.code; });
    const auto cny = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.code == u"CNY"; });
    if (cny == rows.end()) return rows;
    // Taken out before the erase, which shifts the later rows. USD is searched for afterwards
    // because the erase invalidates iterators behind the removed row. The full table then ends in
    // TRY, USD, CNY, VND.
    WithdrawalCurrency moved = std::move(*cny);
    rows.erase(cny);
    const auto usd = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.code == u"USD"; });
    rows.insert(usd == rows.end() ? rows.end() : usd + 1, std::move(moved));
    return rows;
}

QString WithdrawalCurrency::instruction(const AppLocalizations& texts, const QString& code) {
    if (code == u"HKD") return texts.withdrawalInstructionsHkd();
    if (code == u"AUD") return texts.withdrawalInstructionsAud();
    if (code == u"CNY") return texts.withdrawalInstructionsCny();
    // The others are one text in every language, kept under "withdrawalNote<Code>".
    if (code.size() != 3) return {};
    // Builds the key with one capital: "EUR" looks up "withdrawalNoteEur".
    const QString key = QStringLiteral("withdrawalNote") + code.left(1).toUpper() + code.mid(1).toLower();
    return texts.byName(key).value_or(QString());
}

QString WithdrawalCurrency::text(const AppLocalizations& texts, const QString& key) {
    if (key.isEmpty()) return {};
    // Falls back to the key, so an input whose text is absent from the catalogue still has a
    // visible label.
    return texts.byName(key).value_or(key);
}

}  // namespace nimbara
