/*
 * Decides which inputs a currency shows, checks their texts and joins them into a request. shown()
 * is the common rule: validate() and complete() skip inputs it rejects, so leftovers in hidden
 * inputs can't block a withdrawal. request() does no checks itself, so validate() and passes()
 * come first.
 */
#include "app/shop/withdrawal/withdrawal_entries.h"

#include "app/catalogue/app_localizations.h"

#include <QStringList>

#include <algorithm>

namespace nimbara {

namespace {

// Expects trimmed text; only then is a blank found here an inner one. Tabs and other Unicode
// spaces count as well.
bool hasInnerBlank(const QString& trimmed) {
    return std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); });
}

bool joined(const WithdrawalCurrency& currency, WithdrawalEntries::Field field) {
    using F = WithdrawalEntries;
    switch (field) {
    case F::bank1:
    case F::bank2:
    case F::bank3:
        // A lone bank field is joined with nothing, so it may hold blanks, as in an IBAN typed in
        // groups of four.
        return currency.bankFieldCount() > 1;
    case F::postal:
    case F::postcode:
        return currency.hasPostcode();
    default:
        return false;
    }
}

}  // namespace

qsizetype WithdrawalEntries::characters(const QString& text) {
    // Converting to UCS-4 gives one unit per code point, so an emoji stored as two UTF-16 units
    // counts as 1 against the limits.
    return static_cast<qsizetype>(text.toUcs4().size());
}

bool WithdrawalEntries::shown(const WithdrawalCurrency& currency, Field field) {
    switch (field) {
    case name:
    case bank1:
        return true;
    case bank2:
        return currency.bankFieldCount() >= 2;
    case bank3:
        return currency.bankFieldCount() >= 3;
    case address:
        return currency.needsStreetAddress;
    case city:
        return currency.needsCityAndPostal;
    case postal:
        // The key is tested too, so a row can ask for a city and still go without a postal input.
        return currency.needsCityAndPostal && !currency.postalKey.isEmpty();
    case postcode:
        return currency.needsCityAndPostal && currency.hasPostcode();
    case fieldCount:
        break;
    }
    return false;
}

WithdrawalEntries::Errors WithdrawalEntries::validate(const WithdrawalCurrency& currency,
                                                      const AppLocalizations& texts) const {
    Errors errors;
    const bool oneBankField = currency.bankFieldCount() == 1;
    for (int i = 0; i < fieldCount; ++i) {
        // The loop index serves as enum value and array index alike, which needs fieldCount to
        // stay last in Field.
        const auto field = static_cast<Field>(i);
        // A hidden input keeps its empty optional, which passes() counts as no error.
        if (!shown(currency, field)) continue;
        const QString value = values[i].trimmed();
        const qsizetype length = characters(value);
        std::optional<QString> error;
        switch (field) {
        case name:
            if (value.isEmpty())
                error = currency.code == u"CNY" ? texts.enterNamePinyinHint() : texts.enterAccountHolderNameHint();
            else if (length > 100)
                error = texts.nameTooLong();
            break;
        case bank1:
        case bank2:
        case bank3:
            // A single field gets the account number texts and the limit: 100 characters pass, 101
            // fail. With several fields an empty one is reported as required.
            if (oneBankField) {
                if (value.isEmpty())
                    error = texts.enterAccountNumber();
                else if (length > 100)
                    error = texts.accountNumberTooLong();
            } else if (value.isEmpty()) {
                error = texts.requiredField();
            }
            break;
        case postcode:
            if (value.isEmpty()) error = texts.requiredField();
            break;
        case postal:
            if (value.isEmpty())
                error = currency.hasPostcode() ? texts.requiredField() : texts.enterPostalCode();
            else if (!currency.hasPostcode() && length > 20)
                error = texts.postalCodeTooLong();
            break;
        case address:
            if (value.isEmpty())
                error = texts.enterStreetAddressHint();
            else if (length > 200)
                error = texts.addressTooLong();
            break;
        case city:
            if (value.isEmpty())
                error = texts.enterCityHint();
            else if (length > 100)
                error = texts.cityNameTooLong();
            break;
        case fieldCount:
            break;
        }
        // Runs last and only without an earlier error, so an empty or overlong text keeps its own
        // message. A branch number typed as "062 000" for AUD is refused here.
        if (!error && joined(currency, field) && hasInnerBlank(value)) error = texts.withdrawalNoSpaces();
        errors[i] = error;
    }
    return errors;
}

bool WithdrawalEntries::passes(const Errors& errors) {
    return std::none_of(errors.begin(), errors.end(), [](const auto& e) { return e.has_value(); });
}

// Asks for text alone, not for valid text: a name of 101 characters is complete here but fails
// validate().
bool WithdrawalEntries::complete(const WithdrawalCurrency& currency) const {
    for (int i = 0; i < fieldCount; ++i)
        if (shown(currency, static_cast<Field>(i)) && values[i].trimmed().isEmpty()) return false;
    return true;
}

WithdrawalRequest WithdrawalEntries::request(const WithdrawalCurrency& currency) const {
    auto part = [this](Field f) { return values[f].trimmed(); };
    // The parts are joined with one blank in field order: "062000" and "12345678" become "062000
    // 12345678".
    QStringList account{part(bank1)};
    if (currency.bankFieldCount() >= 2) account << part(bank2);
    if (currency.bankFieldCount() >= 3) account << part(bank3);
    QString post = part(postal);
    // For AUD the state and the postcode share one text, such as "NSW 2000".
    if (currency.hasPostcode()) post += u' ' + part(postcode);
    WithdrawalRequest r;
    r.name = part(name);
    r.account = account.join(u' ');
    // Parts the currency doesn't ask for are sent empty, even if `values` still holds text for
    // them.
    r.address = currency.needsStreetAddress ? part(address) : QString();
    r.city = currency.needsCityAndPostal ? part(city) : QString();
    r.post = currency.needsCityAndPostal ? post : QString();
    r.targetCurrency = currency.code;
    return r;
}

}  // namespace nimbara
