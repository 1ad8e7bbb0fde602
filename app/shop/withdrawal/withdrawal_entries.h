#pragma once

#include "app/backend/models/withdrawal_request.h"
#include "app/shop/withdrawal/withdrawal_currency.h"

#include <QString>

#include <array>
#include <optional>

namespace nimbara {

class AppLocalizations;

// The form's eight inputs as typed, their checks, and the request they join into.
// Holds bank details: nothing of it goes to a log or into an error text.
struct WithdrawalEntries {
    enum Field { name, bank1, bank2, bank3, address, city, postal, postcode, fieldCount };

    std::array<QString, fieldCount> values;

    QString& operator[](Field f) { return values[f]; }
    const QString& operator[](Field f) const { return values[f]; }

    // The inputs a currency shows.
    static bool shown(const WithdrawalCurrency& currency, Field field);

    // A failed check's text per shown input (none when it passes). Values are trimmed
    // first; lengths count characters, not UTF-16 units. Inputs whose texts are
    // joined with a blank (two or three bank fields, AUD's state and postcode) refuse
    // blanks inside, so that the joined text splits back into the same parts.
    using Errors = std::array<std::optional<QString>, fieldCount>;
    Errors validate(const WithdrawalCurrency& currency, const AppLocalizations& texts) const;
    static bool passes(const Errors& errors);

    // Every shown input holds non-blank text.
    bool complete(const WithdrawalCurrency& currency) const;

    // The six texts of the request for `currency`.
    WithdrawalRequest request(const WithdrawalCurrency& currency) const;

    // Characters of `text` (a pair of UTF-16 surrogates counts once).
    static qsizetype characters(const QString& text);
};

}  // namespace nimbara
