#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace nimbara {

// How the account details page writes identifiers and dates.
class AccountDetailsFormat {
public:
    AccountDetailsFormat() = delete;

    // Five or more "-" groups: the first, "-****-" and the fifth; anything else whole.
    static QString maskedUserId(const QString& id);
    // The registration date in the words of the catalogue's locale (`localeName`, as
    // "zh_SG"): the UTC calendar day of the service's timestamp, month named, digits
    // ASCII ("January 2, 2026", "2. Januar 2026"). A text that reads as no timestamp:
    // at most its first 20 characters; "-" when there is none.
    static QString registeredText(const std::optional<QString>& date, QStringView localeName);
};

}  // namespace nimbara
