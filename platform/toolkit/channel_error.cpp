/*
 * Builds channel errors, with a fixed kind and code for the failures that mean no method or no
 * handler, and formats them for logs.
 */
#include "platform/toolkit/channel_error.h"

namespace nimbara {

ChannelError ChannelError::error(QString code, QString message, EncodableValue details) {
    return ChannelError{Kind::Error, std::move(code), std::move(message), std::move(details)};
}

ChannelError ChannelError::notImplemented() {
    return ChannelError{Kind::NotImplemented, QString::fromLatin1(kNotImplemented), QStringLiteral("Method not implemented"), {}};
}

ChannelError ChannelError::missingHandler(const QString& channel) {
    return ChannelError{Kind::MissingHandler, QString::fromLatin1(kMissingHandler),
                        QStringLiteral("No handler for channel ") + channel, {}};
}

QString ChannelError::toString() const {
    // Without a message the code stands alone, with no trailing colon.
    return message.isEmpty() ? code : code + QStringLiteral(": ") + message;
}

}  // namespace nimbara
