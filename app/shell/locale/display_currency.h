#pragma once

#include <QString>

#include <optional>

namespace nimbara {

// The display-currency texts of the UI language, rewritten on every build of the
// routed content and read by the money formatters of the shop, wallet and referral
// screens. Until the first build: "AUD", "A$", "USD", "US$".
QString audCurrencyLabel();
QString audCurrencyPrefix();
QString usdCurrencyLabel();
QString usdCurrencyPrefix();

// Takes the catalogue's names of the two currencies (none without a catalogue). A
// name that is blank, or the plain code, keeps the symbol prefix ("A$", "US$");
// any other name becomes the prefix, trimmed, with one blank after it.
void updateDisplayCurrency(const std::optional<QString>& audName, const std::optional<QString>& usdName);

}  // namespace nimbara
