#pragma once

// The outcome of a method call as the caller sees it: a success value, or a
// ChannelError of one of its kinds (error, not implemented, missing handler).
//
//   MethodResult r = co_await channel.invokeMethod("getZizStatus");
//   if (auto status = r.value().asString()) use(*status);      // value() is null on failure
//   else if (r.isMissingHandler()) ...;
//   else if (const ChannelError* e = r.failure()) qWarning() << e->toString();

#include "platform/toolkit/channel_error.h"
#include "platform/toolkit/encodable_value.h"

#include <QString>

#include <optional>

namespace nimbara {

class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented, MissingHandler };

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(QString code, QString message = {}, EncodableValue details = {});
    static MethodResult notImplemented();
    static MethodResult missingHandler(const QString& channel);
    static MethodResult fromError(ChannelError error);

    Kind kind() const;
    bool isSuccess() const { return !error_; }
    bool isError() const { return kind() == Kind::Error; }
    bool isNotImplemented() const { return kind() == Kind::NotImplemented; }
    bool isMissingHandler() const { return kind() == Kind::MissingHandler; }

    // The answer; null on failure.
    const EncodableValue& value() const { return value_; }
    // The failure; nullptr on success.
    const ChannelError* failure() const { return error_ ? &*error_ : nullptr; }

    bool operator==(const MethodResult&) const = default;

private:
    EncodableValue value_;
    std::optional<ChannelError> error_;
};

void PrintTo(const MethodResult& result, std::ostream* os);

}  // namespace nimbara
