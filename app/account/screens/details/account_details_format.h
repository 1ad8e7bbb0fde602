#pragma once

#include <QString>

#include <optional>

namespace nimbara {

// How the account details page writes identifiers and dates.
class AccountDetailsFormat {
public:
    AccountDetailsFormat() = delete;

    // Five or more "-" groups: the first, "-****-" and the fifth; anything else whole.
    static QString maskedUserId(const QString& id);
    // At most the first 20 characters; "-" when there is none.
    static QString registeredText(const std::optional<QString>& date);
};

}  // namespace nimbara
