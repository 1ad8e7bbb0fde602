#pragma once

// Why a channel call or an event stream failed. Three kinds that callers can tell apart:
//   Error           the other side answered an error (code, message, details), or the
//                   answer could not be read (code "malformed_reply" / "malformed_event");
//   NotImplemented  the handler does not know the method;
//   MissingHandler  nobody handles the channel (yet): the host may still be setting up.
//
//   if (error.kind == ChannelError::Kind::MissingHandler) retryLater();
//   qWarning() << error.code << error.message;

#include "platform/toolkit/encodable_value.h"

#include <QString>

namespace nimbara {

struct ChannelError {
    enum class Kind { Error, NotImplemented, MissingHandler };

    // Codes the toolkit itself produces.
    static constexpr const char* kMalformedReply = "malformed_reply";  // client: reply unreadable
    static constexpr const char* kMalformedCall = "malformed_call";    // handler: call unreadable
    static constexpr const char* kMalformedEvent = "malformed_event";  // stream: event unreadable
    static constexpr const char* kHandlerFailed = "error";             // handler threw
    static constexpr const char* kNotImplemented = "not_implemented";
    static constexpr const char* kMissingHandler = "missing_handler";

    Kind kind = Kind::Error;
    QString code;
    QString message;
    EncodableValue details;

    static ChannelError error(QString code, QString message = {}, EncodableValue details = {});
    static ChannelError notImplemented();
    static ChannelError missingHandler(const QString& channel);

    bool isMissingHandler() const { return kind == Kind::MissingHandler; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    // "code: message", for logs.
    QString toString() const;

    bool operator==(const ChannelError&) const = default;
};

}  // namespace nimbara
