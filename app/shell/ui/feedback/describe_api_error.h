#pragma once

#include <QString>

#include <exception>

namespace nimbara {

// The short fixed English text a user sees when an operation fails with an
// error. Chosen by case-sensitive phrase matching on the error's text form,
// first match wins ("SocketException", "TimeoutException", "FormatException",
// "401"/"Unauthorized", "403"/"Forbidden", "404"/"Not Found",
// "500"/"Internal Server Error", "insufficient balance", "Exception:" (the text
// with every "Exception:" removed, trimmed), else the text itself when at most
// 100 characters, else a generic text).
QString describeApiError(const QString& errorText);

// Same on the text form of a caught exception: errorTextForm(error).
QString describeApiError(const std::exception& error);

// Text form of a caught exception: a timestamp or JSON format error gives
// "FormatException: <what>", any other "Exception: <what>" (a generic error
// raised with a message).
QString errorTextForm(const std::exception& error);

}  // namespace nimbara
