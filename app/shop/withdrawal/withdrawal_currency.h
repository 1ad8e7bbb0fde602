#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace nimbara {

class AppLocalizations;

// One payout currency and the bank details it needs. Keys name catalogue texts;
// an empty key means the field is absent.
struct WithdrawalCurrency {
    QString code;  // ISO 4217, upper case
    QString name;  // English, in every language
    bool needsStreetAddress = true;
    bool needsCityAndPostal = true;
    QString firstFieldKey;
    QString firstHintKey;
    QString secondFieldKey;
    QString secondHintKey;
    QString thirdFieldKey;
    QString thirdHintKey;
    QString postalKey;
    QString postalHintKey;
    QString postcodeKey;
    QString postcodeHintKey;

    int bankFieldCount() const;
    bool hasPostcode() const { return !postcodeKey.isEmpty(); }
    // "<code> - <name>", as the picker shows it.
    QString title() const;

    // The 21 rows in their declared order.
    static const std::vector<WithdrawalCurrency>& table();
    // The rows sorted by code, with CNY moved to just after USD (last without USD).
    static std::vector<WithdrawalCurrency> displayOrder(std::vector<WithdrawalCurrency> rows);
    static std::vector<WithdrawalCurrency> displayOrder() { return displayOrder(table()); }
    // What to enter for `code`; empty for a code without one.
    static QString instruction(const AppLocalizations& texts, const QString& code);
    // A label or hint key's text: the key itself when the catalogue has none, empty for an empty key.
    static QString text(const AppLocalizations& texts, const QString& key);
};

}  // namespace nimbara
