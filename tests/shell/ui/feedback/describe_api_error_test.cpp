/*
 * Checks how an error becomes a sentence for the user, first from plain text and then from C++
 * exceptions. Text is searched for known fragments in a fixed order, and the first hit gives the
 * sentence; otherwise the error's own message is shown if it qualifies, or a general sentence
 * takes its place. Exceptions go through the same phrases, with their type also counting.
 */
#include "app/shell/ui/feedback/describe_api_error.h"

#include "app/shell/settings/date_helpers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace nimbara;

TEST(DescribeApiError, PhraseTableFirstMatchWins) {
    struct Case {
        QString text;
        // Null means that the text is expected to come through whole and is worked out in the
        // loop; an empty string is a real expectation.
        const char* expected;
    };
    // Matching looks for fragments anywhere, so the order number 240412 counts as a 404. Length
    // matters only for text without the exception prefix: 100 characters are kept and 101 are
    // replaced, while 150 after the prefix are shown in full.
    const Case cases[] = {
        {"SocketException: Connection refused", "Network connection error. Please check your internet connection."},
        {"TimeoutException after 0:00:30", "Request timed out. Please try again."},
        {"FormatException: Unexpected character", "Invalid data format received from server."},
        {"Exception: HTTP 401", "Authentication failed. Please login again."},
        {"Unauthorized", "Authentication failed. Please login again."},
        {"Exception: 403", "You do not have permission to perform this action."},
        {"Forbidden", "You do not have permission to perform this action."},
        {"status 404", "The requested resource was not found."},
        {"Not Found", "The requested resource was not found."},
        {"500", "Server error occurred. Please try again later."},
        {"Internal Server Error", "Server error occurred. Please try again later."},
        {"Exception: insufficient balance", "Insufficient balance to complete this transaction."},
        // Earlier rows first; matching is case-sensitive and on the whole text.
        {"TimeoutException 401", "Request timed out. Please try again."},
        {"SocketException 500", "Network connection error. Please check your internet connection."},
        {"Exception: Order ORD-240412 failed", "The requested resource was not found."},
        {"Insufficient Balance", "Insufficient Balance"},
        {"not found", "not found"},
        // A generic error raised with a message shows the message, trimmed.
        {"Exception:   Code expired  ", "Code expired"},
        {"Exception: Exception: nested", "nested"},
        {"Exception: " + QString(150, 'x'), nullptr},
        {"plain message", "plain message"},
        {"", ""},
        {QString(100, 'y'), nullptr},
        {QString(101, 'y'), "An error occurred. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Of the null rows, the one of exactly 100 characters expects itself, and the other
        // expects its 150 letters with the prefix removed.
        const QString expected = c.expected        ? QString::fromLatin1(c.expected)
                                 : c.text.size() == 100 ? c.text
                                                        : QString(150, 'x');
        EXPECT_EQ(describeApiError(c.text), expected);
    }
}

TEST(DescribeApiError, TextFormOfExceptions) {
    EXPECT_EQ(describeApiError(std::runtime_error("  Failed to remove device ")), "Failed to remove device");
    // 40412 contains 404, so the phrase table wins over the message.
    EXPECT_EQ(describeApiError(std::runtime_error("Order 40412 rejected")), "The requested resource was not found.");
    // The message alone has no fragment from the table's format row; the type of the exception
    // leads to this sentence.
    EXPECT_EQ(describeApiError(TimestampFormatError("Invalid date format: soon")),
              "Invalid data format received from server.");
    try {
        [[maybe_unused]] const auto parsed = nlohmann::json::parse("{not json");
        // Reached only if the parser accepts the malformed text, so the test cannot pass without
        // an exception.
        FAIL();
    } catch (const nlohmann::json::exception& e) {
        EXPECT_EQ(describeApiError(e), "Invalid data format received from server.");
    }
}
