/*
 * Turns an error, given as text or as an exception, into the sentence shown to the user. An
 * exception is first put into a text form with a leading marker. The text then runs through the
 * phrase table, the removal of the generic marker and the length limit, in this order, and the
 * first step that applies decides.
 */
#include "app/shell/ui/feedback/describe_api_error.h"

#include "app/shell/settings/date_helpers.h"

#include <nlohmann/json.hpp>

#include <array>

namespace nimbara {

namespace {

struct Row {
    const char* phrase;
    const char* text;
};

// Order matters: the first phrase contained decides.
constexpr std::array<Row, 12> kRows{{
    {"SocketException", "Network connection error. Please check your internet connection."},
    {"TimeoutException", "Request timed out. Please try again."},
    {"FormatException", "Invalid data format received from server."},
    {"401", "Authentication failed. Please login again."},
    {"Unauthorized", "Authentication failed. Please login again."},
    {"403", "You do not have permission to perform this action."},
    {"Forbidden", "You do not have permission to perform this action."},
    {"404", "The requested resource was not found."},
    {"Not Found", "The requested resource was not found."},
    {"500", "Server error occurred. Please try again later."},
    {"Internal Server Error", "Server error occurred. Please try again later."},
    {"insufficient balance", "Insufficient balance to complete this transaction."},
}};

constexpr qsizetype kLongestShownAsIs = 100;

}  // namespace

QString describeApiError(const QString& errorText) {
    for (const Row& row : kRows) {
        // Table order outranks position in the text: "404 Unauthorized" gives the authentication
        // text, as the "Unauthorized" row stands before "404".
        if (errorText.contains(QLatin1String(row.phrase)))
            return QString::fromLatin1(row.text);
    }
    // A generic error raised with a message: show the operation's own message.
    const QLatin1String generic("Exception:");
    // Text from errorTextForm() ends here at the latest, since both of its prefixes contain this
    // marker.
    if (errorText.contains(generic))
        return QString(errorText).remove(generic).trimmed();
    // Counted in UTF-16 units: 100 pass unchanged, 101 do not.
    if (errorText.size() <= kLongestShownAsIs)
        return errorText;
    return QStringLiteral("An error occurred. Please try again.");
}

QString describeApiError(const std::exception& error) { return describeApiError(errorTextForm(error)); }

QString errorTextForm(const std::exception& error) {
    const QString what = QString::fromUtf8(error.what());
    // Other JSON errors, such as a type error, take the generic prefix and so show their own
    // message unless a phrase matches.
    if (dynamic_cast<const TimestampFormatError*>(&error) || dynamic_cast<const nlohmann::json::parse_error*>(&error))
        return QStringLiteral("FormatException: ") + what;
    return QStringLiteral("Exception: ") + what;
}

}  // namespace nimbara
